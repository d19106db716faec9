#pragma once

// Runs a network provider against a canned reply made of the fuzz input: an optional
// first line holding a three-digit status (200 when absent), then the body. Whatever
// the reply, a run either answers or throws an LLMProviderError with a UTF-8 message;
// an answer writes as JSON that reads back as the same answer.

#include <memory>

#include "FuzzSupport.hpp"

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/LLMProviderCodec.hpp"

namespace velto::fuzz {

class CannedHttpClient : public HttpClient {
public:
    explicit CannedHttpClient(HttpReply reply) : reply_(std::move(reply)) {}
    HttpReply send(const HttpRequest&) override { return reply_; }

private:
    HttpReply reply_;
};

inline HttpReply replyFrom(std::string_view input) {
    HttpReply reply;
    reply.status = 200;
    if (input.size() >= 4 && input[3] == '\n' && input.substr(0, 3).find_first_not_of("0123456789") == std::string_view::npos) {
        reply.status = (input[0] - '0') * 100 + (input[1] - '0') * 10 + (input[2] - '0');
        input.remove_prefix(4);
    }
    reply.body = std::string(input);
    return reply;
}

template <typename MakeProvider>
void runAgainstReply(std::string_view input, MakeProvider makeProvider) {
    const std::shared_ptr<HttpClient> client = std::make_shared<CannedHttpClient>(replyFrom(input));
    const auto provider = makeProvider(client);
    const std::vector<LLMMessage> messages = {{LLMMessage::Role::system, "Be brief."},
                                              {LLMMessage::Role::user, "Hello"}};
    LLMRequestOptions options;
    options.model = "fuzz-model";
    LLMResponse response;
    try {
        response = provider.run(messages, options);
    } catch (const LLMProviderError& error) {
        // Messages are printed, also inside JSON, so they have to be UTF-8 text.
        check(text::isValidUtf8(error.message()), "the error message is UTF-8");
        return;
    }
    // An answer is something a caller can print and record, and read back.
    std::string written;
    try {
        written = json::write(json::toJson(response));
        check(json::fromJson<LLMResponse>(json::parse(written)) == response, "a recorded answer reads back unchanged");
    } catch (const VeltoError& error) {
        fail(error.message());
    }
}

}  // namespace velto::fuzz
