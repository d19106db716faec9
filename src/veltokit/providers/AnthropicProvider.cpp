/*
 * Sends a chat to the Anthropic messages service and turns its JSON reply into an LLMResponse. run
 * checks the key, folds the messages with prepareMessages and builds the request body. It then
 * hands a NetworkCall to performNetworkExchange, carrying the decoder, the error reader and the
 * reply and error shapes. decodeAnthropicReply joins the reply's text blocks, reads the token
 * usage and asks cutReason why the reply stopped. anthropicReplyShape describes the reply that is
 * passed along with the call.
 */
#include "veltokit/providers/AnthropicProvider.hpp"

#include "veltokit/providers/ProviderDefaults.hpp"

#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/NetworkExchange.hpp"

namespace velto {

namespace {

// run always sends "max_tokens", so this value fills in when the options leave maxTokens unset.
constexpr std::int64_t defaultMaxTokens = 4096;

struct PreparedMessages {
    // Stays nullopt when no system or developer message exists, so run leaves "system" out of the
    // body; a single empty system content still makes it present, as "".
    std::optional<std::string> system;
    json::Json messages = json::Json::array();
};

// User and assistant messages keep their order; system and developer contents are
// joined into the top-level system text (empty contents count).
PreparedMessages prepareMessages(const std::vector<LLMMessage>& messages) {
    PreparedMessages prepared;
    for (const LLMMessage& message : messages) {
        switch (message.role) {
            case LLMMessage::Role::user:
            case LLMMessage::Role::assistant:
                prepared.messages.push_back(json::Json::object(
                    {{"role", std::string(LLMMessage::rawValue(message.role))}, {"content", message.content}}));
                break;
            case LLMMessage::Role::system:
            case LLMMessage::Role::developer:
                // Later system or developer contents are appended after a blank line, e.g. system
                // "A" then developer "B" gives "A\n\nB".
                if (prepared.system) {
                    *prepared.system += "\n\n";
                    *prepared.system += message.content;
                } else {
                    prepared.system = message.content;
                }
                break;
        }
    }
    return prepared;
}

// Why the reply ended before it was whole, by its "stop_reason"; none for one that ended as
// the model meant ("end_turn", "stop_sequence") or gives no reason of text. "pause_turn",
// "tool_use" and reasons this reader does not know leave it unfinished.
std::optional<LLMCutReason> cutReason(const json::ObjectReader& reader, std::string_view apiKey) {
    using Kind = LLMCutReason::Kind;
    // The first list names the reasons that count as a whole reply; the second maps each known cut
    // reason to its kind.
    return cutByReason(reader, "stop_reason", apiKey, {"end_turn", "stop_sequence"},
                       {{"max_tokens", Kind::tokenLimit},
                        {"model_context_window_exceeded", Kind::tokenLimit},
                        {"refusal", Kind::refusal}});
}

// The reply is taken non-const because the first text block's string is moved out of it. Blocks of
// another type, or without "text", are skipped. For example, blocks text "a", tool_use and text "
// b " give "a\n b " before trimming, and "a\n b" after it.
LLMResponse decodeAnthropicReply(json::Json& reply, std::string_view apiKey) {
    json::ObjectReader reader(reply);
    std::string model = reader.string("model");
    reader.array("content");
    json::Json& blocks = reply["content"];
    const std::string blocksPath = reader.pathOf("content");
    std::string content;
    bool any = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        json::ObjectReader block(blocks[i], json::pathAppending(blocksPath, i));
        const std::string type = block.string("type");
        const json::Json* text = block.find("text");
        // This runs before the type filter, so a block of any type whose "text" is not a string
        // fails the whole decode.
        if (text && !text->is_string()) throw json::DecodeError::typeMismatch(block.pathOf("text"), "a string");
        if (type != "text" || !text) continue;
        // Each later text block is copied and joined to the earlier ones with a single line feed.
        if (any) {
            content += "\n";
            content += text->get_ref<const std::string&>();
        } else {
            // The answer of one block, as a reply usually has it, is taken out of the reply.
            content = json::takeString(blocks[i], "text", block.path());
        }
        any = true;
    }
    const json::Json* counts = reader.find("usage");
    // totalTokens is computed from the two counts, not read from the reply.
    LLMUsage usage{tokenCount(counts, "input_tokens"), tokenCount(counts, "output_tokens"), std::nullopt};
    usage.totalTokens = checkedSum(usage.promptTokens, usage.completionTokens);
    // Trimming happens once on the joined text, so only the outer white space goes; white space
    // between blocks stays.
    text::trimInPlace(content);
    return LLMResponse{std::move(content), std::move(model), usage, cutReason(reader, apiKey)};
}

const json::Shape& anthropicReplyShape() {
    using json::Shape;
    // Built once, on the first call, as a function-local static.
    static const Shape shape = Shape::object({
        Shape::required("model", Shape::string()),
        Shape::required("content", Shape::array(Shape::object({Shape::required("type", Shape::string()),
                                                               Shape::optional("text", Shape::string())}))),
        Shape::optional("stop_reason", Shape::string()),
        Shape::optional("usage", Shape::object({Shape::optional("input_tokens", Shape::integer()),
                                                Shape::optional("output_tokens", Shape::integer())})),
        nestedErrorMember(),
    });
    return shape;
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::string apiKey, Url baseURL, std::shared_ptr<HttpClient> session,
                                     std::chrono::milliseconds idleTimeout)
    : apiKey_(std::move(apiKey)), endpoint_{std::move(baseURL), std::move(session), idleTimeout} {}

const Url& AnthropicProvider::defaultBaseURL() {
    // Parsed once, on the first call, from the provider default.
    static const Url url = *Url::parse(providerDefaults::anthropicBaseURL);
    return url;
}

LLMResponse AnthropicProvider::run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                                   std::stop_token cancellation) const {
    // The key is checked before any message is prepared or sent.
    checkHeaderSetting(apiKey_, "API key");
    PreparedMessages prepared = prepareMessages(messages);
    // A chat made only of system or developer messages leaves this empty and is refused before any
    // request.
    if (prepared.messages.empty()) {
        throw LLMProviderError::invalidResponse("Anthropic requires at least one user/assistant message");
    }
    json::Json body = json::Json::object();
    body["model"] = options.model;
    if (prepared.system) body["system"] = std::move(*prepared.system);
    body["messages"] = std::move(prepared.messages);
    if (options.temperature) body["temperature"] = *options.temperature;
    body["max_tokens"] = options.maxTokens.value_or(defaultMaxTokens);

    // The path is relative to the endpoint's base URL. The decoder captures this, so it reads
    // apiKey_ from the provider on each reply.
    NetworkCall call{"v1/messages",
                     {{"x-api-key", apiKey_}, {"anthropic-version", "2023-06-01"}},
                     std::move(body),
                     [this](json::Json& reply) { return decodeAnthropicReply(reply, apiKey_); },
                     nestedErrorMessage,
                     apiKey_,
                     anthropicReplyShape(),
                     nestedErrorShape()};
    return performNetworkExchange(endpoint_, call, std::move(cancellation));
}

}  // namespace velto
