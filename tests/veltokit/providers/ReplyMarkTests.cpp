// What the three network providers make of the marks a service puts on a reply: a reply cut
// short (a token limit, a content filter, a refusal, one not finished), a reply with no text,
// token counts that cannot be read, and an error record sent with a success status.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeHttpClient.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/providers/AnthropicProvider.hpp"
#include "veltokit/providers/NetworkExchange.hpp"
#include "veltokit/providers/OllamaProvider.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto {
namespace {

using testing::FakeHttpClient;
using testing::providerErrorOf;
using CutKind = LLMCutReason::Kind;

// The three network providers the table-driven tests walk through; each case picks one, and both
// serviceName and markedReply switch on it.
enum class Service { openAI, anthropic, ollama };

// Gives the name put in each case's trace, so a failing case shows which service it ran against;
// the empty string after the switch is reached only for a value outside the three enumerators.
const char* serviceName(Service service) {
    switch (service) {
        case Service::openAI: return "openai";
        case Service::anthropic: return "anthropic";
        case Service::ollama: return "ollama";
    }
    return "";
}

// One call of `service` answered by `body` with `status`.
LLMResponse markedReply(Service service, const std::string& body, const std::string& key = "sk-test-key-0123",
                        int status = 200) {
    // A fresh fake client for each call, set to answer with the given status and body, so no case
    // sees another case's reply.
    auto client = std::make_shared<FakeHttpClient>();
    client->reply(status, body);
    // The result of Url::parse is dereferenced without a check, so this literal has to parse.
    const Url root = *Url::parse("http://127.0.0.1:9");
    LLMRequestOptions options;
    options.model = "asked";
    const std::vector<LLMMessage> messages{{LLMMessage::Role::user, "Q"}};
    // Ollama takes no key, so the key argument matters only for the other two services; the key
    // test passes its own key here so that the provider has something to take out of the mark.
    switch (service) {
        case Service::openAI: return OpenAIProvider(key, root, client).run(messages, options);
        case Service::anthropic: return AnthropicProvider(key, root, client).run(messages, options);
        case Service::ollama: return OllamaProvider(root, client).run(messages, options);
    }
    // Reached only for a value outside the enumerators, and then gives an empty response.
    return {};
}

// Builds an OpenAI-shaped reply with one choice whose message gets the given fields after its
// role. The finish value is spliced in as raw JSON, so callers quote strings themselves and may
// pass null. An empty finish leaves finish_reason out. Example: message "content":"Whole" with
// finish "stop" gives
// {"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Whole"},"finish_reason":"stop"}]}.
std::string openAIReplyWith(const std::string& message, const std::string& finish) {
    return R"({"model":"m","choices":[{"index":0,"message":{"role":"assistant",)" + message + "}" +
           (finish.empty() ? "" : R"(,"finish_reason":)" + finish) + "}]}";
}

// The blocks are raw JSON inside the content array, so an empty string gives an empty array; an
// empty stop leaves stop_reason out.
std::string anthropicReplyWith(const std::string& blocks, const std::string& stop) {
    return R"({"model":"m","content":[)" + blocks + "]" + (stop.empty() ? "" : R"(,"stop_reason":)" + stop) + "}";
}

// The content is a raw JSON value, and the marks are extra top-level fields joined after a comma;
// empty marks add none.
std::string ollamaReplyWith(const std::string& content, const std::string& marks) {
    return R"({"model":"m","message":{"role":"assistant","content":)" + content + "}" +
           (marks.empty() ? "" : "," + marks) + "}";
}

// Each case pairs a reply with the content and cut mark the provider should report. An absent or
// null mark, "stop", "end_turn", "stop_sequence" and an Ollama reply with no done field all leave
// the reply whole. A cut reply with empty content is returned, not refused as empty. The Anthropic
// max_tokens text loses its trailing space. An OpenAI refusal field outranks finish_reason "stop".
TEST(ReplyMarks, AReplyTheServiceMarksAsCutSaysWhy) {
    struct Case {
        Service service;
        std::string body;
        std::string content;
        std::optional<LLMCutReason> cut;
    };
    const std::vector<Case> cases{
        {Service::openAI, openAIReplyWith(R"("content":"Whole")", R"("stop")"), "Whole", std::nullopt},
        {Service::openAI, openAIReplyWith(R"("content":"Whole")", ""), "Whole", std::nullopt},
        {Service::openAI, openAIReplyWith(R"("content":"Whole")", "null"), "Whole", std::nullopt},
        {Service::openAI, openAIReplyWith(R"("content":"The first half")", R"("length")"), "The first half",
         LLMCutReason{CutKind::tokenLimit, R"(finish_reason "length")"}},
        {Service::openAI, openAIReplyWith(R"("content":"Some of it")", R"("content_filter")"), "Some of it",
         LLMCutReason{CutKind::contentFilter, R"(finish_reason "content_filter")"}},
        // Filtered before any text came: no content at all.
        {Service::openAI, openAIReplyWith(R"("content":null)", R"("content_filter")"), "",
         LLMCutReason{CutKind::contentFilter, R"(finish_reason "content_filter")"}},
        {Service::openAI, openAIReplyWith(R"("content":"")", R"("tool_calls")"), "",
         LLMCutReason{CutKind::unfinished, R"(finish_reason "tool_calls")"}},
        {Service::openAI, openAIReplyWith(R"("content":"Half")", R"("insufficient_system_resource")"), "Half",
         LLMCutReason{CutKind::unfinished, R"(finish_reason "insufficient_system_resource")"}},
        {Service::openAI, openAIReplyWith(R"("content":"I started, but","refusal":"I won't go on")", R"("stop")"),
         "I started, but", LLMCutReason{CutKind::refusal, "refusal"}},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":"Whole"})", R"("end_turn")"), "Whole",
         std::nullopt},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":"Whole"})", R"("stop_sequence")"), "Whole",
         std::nullopt},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":"Whole"})", ""), "Whole", std::nullopt},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":"The first half "})", R"("max_tokens")"),
         "The first half", LLMCutReason{CutKind::tokenLimit, R"(stop_reason "max_tokens")"}},
        {Service::anthropic, anthropicReplyWith("", R"("refusal")"), "",
         LLMCutReason{CutKind::refusal, R"(stop_reason "refusal")"}},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":"Let me look"})", R"("pause_turn")"),
         "Let me look", LLMCutReason{CutKind::unfinished, R"(stop_reason "pause_turn")"}},
        {Service::ollama, ollamaReplyWith(R"("Whole")", R"("done":true,"done_reason":"stop")"), "Whole", std::nullopt},
        {Service::ollama, ollamaReplyWith(R"("Whole")", ""), "Whole", std::nullopt},
        {Service::ollama, ollamaReplyWith(R"("The first half")", R"("done":true,"done_reason":"length")"),
         "The first half", LLMCutReason{CutKind::tokenLimit, R"(done_reason "length")"}},
        {Service::ollama, ollamaReplyWith(R"("The first")", R"("done":false)"), "The first",
         LLMCutReason{CutKind::unfinished, "done false"}},
        {Service::ollama, ollamaReplyWith(R"("")", R"("done":true,"done_reason":"load")"), "",
         LLMCutReason{CutKind::unfinished, R"(done_reason "load")"}},
    };
    for (const Case& c : cases) {
        // The cases share one loop, so the trace attaches the service and body to any expectation
        // that fails in this iteration.
        SCOPED_TRACE(std::string(serviceName(c.service)) + " " + c.body);
        const LLMResponse response = markedReply(c.service, c.body);
        EXPECT_EQ(response.content, c.content);
        EXPECT_EQ(response.cut, c.cut);
    }
}

// Each description puts the kind's sentence after one shared prefix, with the service's mark in
// parentheses at the end.
TEST(ReplyMarks, TheCutIsDescribedWithTheServicesMark) {
    EXPECT_EQ((LLMCutReason{CutKind::tokenLimit, R"(finish_reason "length")"}).description(),
              R"(The reply was cut short: the token limit was reached (finish_reason "length"))");
    EXPECT_EQ((LLMCutReason{CutKind::contentFilter, R"(finish_reason "content_filter")"}).description(),
              R"(The reply was cut short: the provider's content filter stopped it (finish_reason "content_filter"))");
    EXPECT_EQ((LLMCutReason{CutKind::refusal, R"(stop_reason "refusal")"}).description(),
              R"(The reply was cut short: the model refused to go on (stop_reason "refusal"))");
    EXPECT_EQ((LLMCutReason{CutKind::unfinished, "done false"}).description(),
              "The reply was cut short: the server did not finish it (done false)");
}

// The mark is the service's text: a key it quotes is taken out before the mark is cut short.
TEST(ReplyMarks, AMarkQuotesTheServiceShortAndWithoutTheKey) {
    // The key is "sk-", forty k's and "END", and the first reply sends all of it as its
    // finish_reason; the detail keeps the field name and quotes but shows "[redacted]" in the
    // key's place.
    const std::string key = "sk-" + std::string(40, 'k') + "END";
    const LLMResponse echoed =
        markedReply(Service::openAI, openAIReplyWith(R"("content":"x")", "\"" + key + "\""), key);
    ASSERT_TRUE(echoed.cut);
    EXPECT_EQ(echoed.cut->detail, R"(finish_reason "[redacted]")");

    // This mark is thirty w's followed by only the first thirty characters of the key; the check
    // asserts only that no run of eight k's remains in the detail.
    const LLMResponse tail = markedReply(Service::anthropic,
                                         anthropicReplyWith(R"({"type":"text","text":"x"})",
                                                            "\"" + std::string(30, 'w') + key.substr(0, 30) + "\""),
                                         key);
    ASSERT_TRUE(tail.cut);
    EXPECT_EQ(tail.cut->detail.find("kkkkkkkk"), std::string::npos) << tail.cut->detail;

    // An Ollama done_reason of 5000 r's, with no done field, still yields a cut, and its detail
    // keeps the first forty characters with an ellipsis before the closing quote.
    const LLMResponse longMark =
        markedReply(Service::ollama, ollamaReplyWith(R"("x")", R"("done_reason":")" + std::string(5000, 'r') + "\""));
    ASSERT_TRUE(longMark.cut);
    EXPECT_EQ(longMark.cut->detail, "done_reason \"" + std::string(40, 'r') + "\u2026\"");
}

// A reply with no text reads alike whichever provider gave it, unless the service marked it
// as cut (above).
TEST(ReplyMarks, AnEmptyReplyIsTheSameErrorForEveryProvider) {
    // Each body carries no usable text: it is empty, only whitespace (in the Ollama case a newline
    // and U+2028 among spaces), has no blocks, or has only a non-text block. None carries a cut
    // mark, so every one ends in the same invalid-response error rather than in empty content.
    struct Case {
        Service service;
        std::string body;
    };
    const std::vector<Case> cases{
        {Service::openAI, openAIReplyWith(R"("content":"")", R"("stop")")},
        {Service::openAI, openAIReplyWith(R"("content":" \n ")", "")},
        {Service::anthropic, anthropicReplyWith("", R"("end_turn")")},
        {Service::anthropic, anthropicReplyWith(R"({"type":"tool_use","id":"t"})", "")},
        {Service::anthropic, anthropicReplyWith(R"({"type":"text","text":" \n\t"})", "")},
        {Service::ollama, ollamaReplyWith(R"("")", R"("done":true,"done_reason":"stop")")},
        {Service::ollama, ollamaReplyWith(R"(" \n\u2028 ")", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serviceName(c.service)) + " " + c.body);
        auto error = providerErrorOf([&] { markedReply(c.service, c.body); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorDescription(), "Invalid provider response: The provider returned an empty reply");
    }
}

// Token counts are a by-product: one the reader cannot use leaves the reply whole.
TEST(ReplyMarks, TokenCountsThatCannotBeReadAreLeftOut) {
    // Each case lists which counts survive, filling the usage as prompt, completion and total. A
    // count given as a string or a fraction is dropped. So is the largest unsigned 64-bit value. A
    // usage that is not an object leaves every count empty. Ollama's total stays empty even when
    // its prompt count is read.
    struct Case {
        Service service;
        std::string body;
        LLMUsage usage;
    };
    const std::string openAIContent = R"({"model":"m","choices":[{"message":{"role":"assistant","content":"Hi"}}],)";
    const std::string anthropicContent = R"({"model":"m","content":[{"type":"text","text":"Hi"}],)";
    const std::string ollamaContent = R"({"model":"m","message":{"role":"assistant","content":"Hi"},)";
    const std::vector<Case> cases{
        {Service::openAI, openAIContent + R"("usage":{"prompt_tokens":"5","completion_tokens":3,"total_tokens":7}})",
         LLMUsage{std::nullopt, 3, 7}},
        {Service::openAI, openAIContent + R"("usage":"plenty"})", LLMUsage{}},
        {Service::openAI, openAIContent + R"("usage":{"total_tokens":1.5}})", LLMUsage{}},
        {Service::openAI, openAIContent + R"("usage":{"total_tokens":18446744073709551615}})", LLMUsage{}},
        {Service::anthropic, anthropicContent + R"("usage":{"input_tokens":1.5,"output_tokens":2}})",
         LLMUsage{std::nullopt, 2, std::nullopt}},
        {Service::anthropic, anthropicContent + R"("usage":[1,2]})", LLMUsage{}},
        {Service::ollama, ollamaContent + R"("prompt_eval_count":7,"eval_count":"5"})", LLMUsage{7, std::nullopt, std::nullopt}},
        {Service::ollama, ollamaContent + R"("eval_count":18446744073709551615})", LLMUsage{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serviceName(c.service)) + " " + c.body);
        const LLMResponse response = markedReply(c.service, c.body);
        // The content comes through as "Hi" whatever happens to the counts.
        EXPECT_EQ(response.content, "Hi");
        EXPECT_EQ(response.usage, c.usage);
    }
}

// A service that answers a success status with its error record is said in its own words.
TEST(ReplyMarks, AnErrorRecordSentWithASuccessStatusIsTheServicesError) {
    struct Case {
        Service service;
        int status;
        std::string body;
        std::string message;
    };
    // The key is passed to every call. It appears in the 202 case's message and comes back as
    // "[redacted]". Each message gets the status and its reason phrase in front, for example "HTTP
    // 202 Accepted".
    const std::string key = "sk-live-0123456789";
    // An error record wins even beside an otherwise readable field such as an empty choices array,
    // and Ollama's error is a plain string rather than an object.
    const std::vector<Case> cases{
        {Service::openAI, 200, R"({"error":{"message":"model overloaded","type":"server_error"}})",
         "HTTP 200 OK: model overloaded"},
        {Service::openAI, 200, R"({"model":"m","choices":[],"error":{"message":"no capacity"}})",
         "HTTP 200 OK: no capacity"},
        {Service::openAI, 202, R"({"error":{"message":"queued for sk-live-0123456789"}})",
         "HTTP 202 Accepted: queued for [redacted]"},
        {Service::anthropic, 200, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         "HTTP 200 OK: Overloaded"},
        {Service::ollama, 200, R"({"error":"model is still loading"})", "HTTP 200 OK: model is still loading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(serviceName(c.service)) + " " + c.body);
        auto error = providerErrorOf([&] { markedReply(c.service, c.body, key, c.status); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, LLMProviderError::apiError(c.message));
    }
    // Without an error record the reply's own fault is said, as before.
    auto error = providerErrorOf([&] { markedReply(Service::openAI, R"({"error":{"code":5}})"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LLMProviderError::invalidResponse("Missing key 'model' at the top level"));
}

}  // namespace
}  // namespace velto
