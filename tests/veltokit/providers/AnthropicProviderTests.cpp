#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackServer.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/AnthropicProvider.hpp"

namespace velto {
namespace {

using testing::LoopbackServer;
using testing::providerErrorOf;
using testing::RawLoopbackServer;
using testing::ScriptedReply;
using Role = LLMMessage::Role;
using Kind = LLMProviderErrorKind;

constexpr const char* anthropicOkReply =
    R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-3-5-sonnet-20241022",)"
    R"("content":[{"type":"text","text":"Hi"}],"stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":30}})";

class AnthropicProviderWire : public ::testing::Test {
protected:
    AnthropicProvider provider(const std::string& root, std::string key = "sk-ant-test") {
        return AnthropicProvider(std::move(key), *Url::parse(root), client);
    }
    AnthropicProvider provider() { return provider(server.baseUrl()); }

    static LLMRequestOptions model(std::string name = "claude-3-5-sonnet-latest") {
        LLMRequestOptions options;
        options.model = std::move(name);
        return options;
    }

    json::Json sentBody(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options = model()) {
        server.enqueue(ScriptedReply::json(200, anthropicOkReply));
        provider().run(messages, options);
        return json::parse(server.requests().back().body);
    }

    LLMResponse replyTo(const std::string& body) {
        server.enqueue(ScriptedReply::json(200, body));
        return provider().run({{Role::user, "Q"}}, model());
    }

    testing::ProxyVariablesCleared noProxies;
    LoopbackServer server;
    std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
};

TEST(AnthropicProvider, DefaultRootAndName) {
    EXPECT_EQ(AnthropicProvider::defaultBaseURL().text(), "https://api.anthropic.com");
    EXPECT_EQ(AnthropicProvider("k", AnthropicProvider::defaultBaseURL(), nullptr).name(), "anthropic");
}

TEST_F(AnthropicProviderWire, PostsToTheMessagesPathWithKeyAndVersionHeaders) {
    struct Case {
        std::string root;
        const char* path;
    };
    for (const Case& c : std::vector<Case>{{server.baseUrl(), "/v1/messages"},
                                           {server.baseUrl() + "/", "/v1/messages"},
                                           {server.url("/proxy"), "/proxy/v1/messages"},
                                           {server.url("/v1/"), "/v1/v1/messages"}}) {
        server.enqueue(ScriptedReply::json(200, anthropicOkReply));
        provider(c.root).run({{Role::user, "Q"}}, model());
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, c.path) << c.root;
        EXPECT_EQ(seen.header("x-api-key"), "sk-ant-test");
        EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_FALSE(seen.header("Authorization").has_value());
    }
}

TEST_F(AnthropicProviderWire, EmptyKeyStillSendsTheKeyHeader) {
    const std::string body =
        R"({"model":"claude","content":[{"type":"text","text":"Hi"}]})";
    RawLoopbackServer raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    const LLMResponse response = provider(raw.baseUrl(), "").run({{Role::user, "Q"}}, model());
    EXPECT_EQ(response.content, "Hi");
    ASSERT_EQ(raw.requests().size(), 1u);
    const std::string head = raw.requests()[0];
    EXPECT_NE(head.find("\r\nx-api-key:\r\n"), std::string::npos) << head;
}

TEST_F(AnthropicProviderWire, SystemAndDeveloperContentsBecomeTheSystemText) {
    EXPECT_EQ(sentBody({{Role::system, "A"}, {Role::developer, "B"}, {Role::user, "Q"}}),
              json::parse(R"({"model":"claude-3-5-sonnet-latest","system":"A\n\nB",
                  "messages":[{"role":"user","content":"Q"}],"max_tokens":4096})"));

    // Nothing merged, dropped, trimmed or reordered; an empty system content counts.
    EXPECT_EQ(sentBody({{Role::assistant, " a "}, {Role::system, ""}, {Role::user, "u1"}, {Role::user, "u2"}}),
              json::parse(R"({"model":"claude-3-5-sonnet-latest","system":"",
                  "messages":[{"role":"assistant","content":" a "},{"role":"user","content":"u1"},
                              {"role":"user","content":"u2"}],"max_tokens":4096})"));

    const json::Json withoutSystem = sentBody({{Role::user, "Q"}});
    EXPECT_FALSE(withoutSystem.contains("system"));
}

TEST_F(AnthropicProviderWire, OptionsFillTheBodyAndTheResponseFormatIsIgnored) {
    LLMRequestOptions options = model("claude");
    options.temperature = 0.25;
    options.maxTokens = 0;
    options.responseFormat = LLMResponseFormat::jsonSchema("plan", R"({"type":"object"})", true);
    EXPECT_EQ(sentBody({{Role::user, "Q"}}, options),
              json::parse(R"({"model":"claude","messages":[{"role":"user","content":"Q"}],
                  "temperature":0.25,"max_tokens":0})"));
}

TEST_F(AnthropicProviderWire, WithoutUserOrAssistantMessageNothingIsSent) {
    for (const std::vector<LLMMessage>& messages :
         {std::vector<LLMMessage>{}, std::vector<LLMMessage>{{Role::system, "A"}, {Role::developer, "B"}}}) {
        auto error = providerErrorOf([&] { provider().run(messages, model()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, LLMProviderError::invalidResponse("Anthropic requires at least one user/assistant message"));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AnthropicProviderWire, JoinsTextBlocksThenTrimsTheEnds) {
    const LLMResponse joined = replyTo(R"({"model":"claude-x","content":[
        {"type":"text","text":" Hello "},{"type":"tool_use","id":"t","name":"n","input":{}},
        {"type":"Text","text":"skipped"},{"type":"text"},{"type":"text","text":"World\n"}]})");
    EXPECT_EQ(joined.content, "Hello \nWorld");
    EXPECT_EQ(joined.model, "claude-x");

    for (const char* body : {R"({"model":"m","content":[]})",
                             R"({"model":"m","content":[{"type":"tool_use","id":"t"}]})",
                             R"({"model":"m","content":[{"type":"text","text":" \n\t"},{"type":"text","text":"\u00a0"}]})"}) {
        auto error = providerErrorOf([&] { replyTo(body); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(*error, LLMProviderError::invalidResponse("The provider returned an empty reply")) << body;
    }
}

TEST_F(AnthropicProviderWire, UsageIsAlwaysPresentWithASumOnlyOfBothCounts) {
    EXPECT_EQ(replyTo(anthropicOkReply).usage, (LLMUsage{12, 30, 42}));
    EXPECT_EQ(replyTo(R"({"model":"m","content":[{"type":"text","text":"x"}],"usage":{"input_tokens":12}})").usage,
              (LLMUsage{12, std::nullopt, std::nullopt}));
    EXPECT_EQ(replyTo(R"({"model":"m","content":[{"type":"text","text":"x"}]})").usage, LLMUsage{});
    EXPECT_EQ(replyTo(R"({"model":"m","content":[{"type":"text","text":"x"}],)"
                      R"("usage":{"input_tokens":9223372036854775807,"output_tokens":1}})")
                  .usage,
              (LLMUsage{9223372036854775807, 1, std::nullopt}));
}

TEST_F(AnthropicProviderWire, RepliesThatDoNotDecodeAreInvalidResponses) {
    for (const char* body : {R"({"content":[{"type":"text","text":"x"}]})", R"({"model":"m"})",
                             R"({"model":"m","content":[{"text":"x"}]})",
                             R"({"model":"m","content":[{"type":"text","text":5}]})"}) {
        auto error = providerErrorOf([&] { replyTo(body); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), Kind::invalidResponse) << body;
    }
}

TEST_F(AnthropicProviderWire, ErrorStatusesCarryTheServiceMessageOrTheBody) {
    server.enqueue(ScriptedReply::json(
        401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"));
    auto unauthorised = providerErrorOf([&] { provider().run({{Role::user, "Q"}}, model()); });
    ASSERT_TRUE(unauthorised);
    EXPECT_EQ(*unauthorised, LLMProviderError::apiError("HTTP 401 Unauthorized: invalid x-api-key"));

    server.enqueue(ScriptedReply::json(529, R"({"error":"Overloaded"})"));
    auto other = providerErrorOf([&] { provider().run({{Role::user, "Q"}}, model()); });
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, LLMProviderError::apiError(R"(HTTP 529: {"error":"Overloaded"})"));
}

TEST_F(AnthropicProviderWire, NonFiniteTemperatureFailsBeforeSending) {
    LLMRequestOptions options = model();
    options.temperature = -INFINITY;
    EXPECT_THROW(provider().run({{Role::user, "Q"}}, options), json::EncodeError);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace velto
