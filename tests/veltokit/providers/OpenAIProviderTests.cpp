#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackServer.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto {
namespace {

using testing::LoopbackServer;
using testing::providerErrorOf;
using testing::ScriptedReply;
using Role = LLMMessage::Role;
using Kind = LLMProviderErrorKind;

constexpr const char* openAIOkReply =
    R"({"id":"chatcmpl-1","model":"gpt-4o-mini-2024","choices":[{"index":0,"message":{"role":"assistant","content":"Hi"}}]})";

class OpenAIProviderWire : public ::testing::Test {
protected:
    OpenAIProvider provider(const std::string& root, std::string key = "sk-test") {
        return OpenAIProvider(std::move(key), *Url::parse(root), client);
    }
    OpenAIProvider provider() { return provider(server.baseUrl()); }

    static LLMRequestOptions model(std::string name = "gpt-4o-mini") {
        LLMRequestOptions options;
        options.model = std::move(name);
        return options;
    }

    // Sends one user message answered by `openAIOkReply` and returns the body the server saw.
    json::Json sentBody(const LLMRequestOptions& options,
                        const std::vector<LLMMessage>& messages = {{Role::user, "Hello"}}) {
        server.enqueue(ScriptedReply::json(200, openAIOkReply));
        provider().run(messages, options);
        return json::parse(server.requests().back().body);
    }

    testing::ProxyVariablesCleared noProxies;
    LoopbackServer server;
    std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
};

TEST(OpenAIProvider, DefaultRootIsTheServiceHostWithoutPath) {
    EXPECT_EQ(OpenAIProvider::defaultBaseURL().text(), "https://api.openai.com");
    const OpenAIProvider provider("sk", OpenAIProvider::defaultBaseURL(), nullptr);
    EXPECT_EQ(provider.name(), "openai");
    EXPECT_EQ(OpenAIProvider("", *Url::parse("http://127.0.0.1:9"), nullptr).name(), "openai");
}

TEST_F(OpenAIProviderWire, PostsToTheChatPathBelowEachRootFormWithTheBearerKey) {
    struct Case {
        std::string root;
        const char* path;
    };
    for (const Case& c : std::vector<Case>{
             {server.baseUrl(), "/v1/chat/completions"},
             {server.baseUrl() + "/", "/v1/chat/completions"},
             {server.url("/proxy"), "/proxy/v1/chat/completions"},
             {server.url("/proxy/"), "/proxy/v1/chat/completions"},
             {server.url("/v1"), "/v1/v1/chat/completions"},
         }) {
        server.enqueue(ScriptedReply::json(200, openAIOkReply));
        provider(c.root).run({{Role::user, "Hello"}}, model());
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, c.path) << c.root;
        EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_FALSE(seen.header("x-api-key").has_value());
    }
}

TEST_F(OpenAIProviderWire, SendsEveryRoleInOrderAndOnlyTheOptionsThatAreSet) {
    const std::vector<LLMMessage> messages{
        {Role::system, "S"}, {Role::developer, "D"}, {Role::user, "Grüße / ü"}, {Role::assistant, ""}};
    EXPECT_EQ(sentBody(model(), messages), json::parse(R"({"model":"gpt-4o-mini","messages":[
        {"role":"system","content":"S"},{"role":"developer","content":"D"},
        {"role":"user","content":"Grüße / ü"},{"role":"assistant","content":""}]})"));

    LLMRequestOptions options = model("");
    options.temperature = 0.7;
    options.maxTokens = 256;
    EXPECT_EQ(sentBody(options, {}),
              json::parse(R"({"model":"","messages":[],"temperature":0.7,"max_tokens":256})"));
}

TEST_F(OpenAIProviderWire, EmptyKeyIsSentAsAnEmptyBearerCredential) {
    server.enqueue(ScriptedReply::json(200, openAIOkReply));
    provider(server.baseUrl(), "").run({{Role::user, "Hello"}}, model());
    const auto auth = server.requests().back().header("Authorization");
    ASSERT_TRUE(auth.has_value());
    EXPECT_EQ(text::trim(*auth), "Bearer");
}

TEST_F(OpenAIProviderWire, BuildsTheResponseFormat) {
    const std::string schema =
        R"({"type":"object","properties":{"n":{"type":"integer","minimum":1}},"additionalProperties":false})";

    LLMRequestOptions object = model();
    object.responseFormat = LLMResponseFormat::jsonObject();
    EXPECT_EQ(sentBody(object).at("response_format"), json::parse(R"({"type":"json_object"})"));

    // An unusable schema sends a free-text request and reports nothing.
    for (const char* unusable : {"{not json", R"("object")", "1", ""}) {
        LLMRequestOptions options = model();
        options.responseFormat = LLMResponseFormat::jsonSchema("plan", unusable, true);
        EXPECT_EQ(sentBody(options),
                  json::parse(R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"Hello"}]})"))
            << unusable;
    }

    struct Named {
        std::string name;
        bool strict;
        std::string sentName;
    };
    for (const Named& n : std::vector<Named>{{"", true, "velto_schema"},
                                             {"prompt_scaffold_plan", false, "prompt_scaffold_plan"},
                                             {"  ", true, "  "}}) {
        LLMRequestOptions options = model();
        options.responseFormat = LLMResponseFormat::jsonSchema(n.name, schema, n.strict);
        const json::Json body = sentBody(options);
        const json::Json expected = {
            {"type", "json_schema"},
            {"json_schema", {{"name", n.sentName}, {"strict", n.strict}, {"schema", json::parse(schema)}}}};
        EXPECT_EQ(body.at("response_format"), expected) << n.name;
        // Booleans stay booleans and whole numbers are written without a fraction.
        const std::string raw = server.requests().back().body;
        EXPECT_NE(raw.find(R"("additionalProperties":false)"), std::string::npos) << raw;
        EXPECT_NE(raw.find(R"("minimum":1,)"), std::string::npos) << raw;
        EXPECT_NE(raw.find(n.strict ? R"("strict":true)" : R"("strict":false)"), std::string::npos) << raw;
    }
}

TEST_F(OpenAIProviderWire, MapsTheReply) {
    server.enqueue(ScriptedReply::json(200, R"({"model":"gpt-4o-2024-08-06","choices":[
        {"message":{"role":"assistant","content":"\n\n  first  \n"}},
        {"message":{"role":"assistant","content":"second"}}],
        "usage":{"prompt_tokens":9,"completion_tokens":3,"total_tokens":99},"system_fingerprint":"x"})"));
    const LLMResponse full = provider().run({{Role::user, "Hello"}}, model("gpt-4o"));
    EXPECT_EQ(full.content, "\n\n  first  \n");
    EXPECT_EQ(full.model, "gpt-4o-2024-08-06");
    EXPECT_EQ(full.usage, (LLMUsage{9, 3, 99}));

    server.enqueue(ScriptedReply::json(200, openAIOkReply));
    const LLMResponse bare = provider().run({{Role::user, "Hello"}}, model());
    EXPECT_EQ(bare, (LLMResponse{"Hi", "gpt-4o-mini-2024", LLMUsage{}}));

    server.enqueue(ScriptedReply::json(200, R"({"model":"m","choices":[],"usage":{"prompt_tokens":1}})"));
    auto missing = providerErrorOf([&] { provider().run({{Role::user, "Hello"}}, model()); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorDescription(), "Invalid provider response: Missing choices");
}

TEST_F(OpenAIProviderWire, RepliesThatDoNotDecodeAreInvalidResponses) {
    for (const char* body : {
             R"({"choices":[{"message":{"role":"assistant","content":"Hi"}}]})",
             R"({"model":"m"})",
             R"({"model":"m","choices":[{"message":{"role":"assistant","content":null,"refusal":null}}]})",
             R"({"model":"m","choices":[{"message":{"role":"assistant","content":null,"refusal":1}}]})",
             R"({"model":"m","choices":[{"message":{"role":"assistant","content":"ok"}},{"message":{"role":"assistant","content":null}}]})",
             R"({"model":"m","choices":[{"message":{"content":"Hi"}}]})",
             "not json",
         }) {
        server.enqueue(ScriptedReply::json(200, body));
        auto error = providerErrorOf([&] { provider().run({{Role::user, "Hello"}}, model()); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), Kind::invalidResponse) << body;
    }
}

// A refusal comes as a message without content: the model's words say why, cut short as any
// quote of a service is, with the key taken out first.
TEST_F(OpenAIProviderWire, ARefusalSaysTheModelRefusedInItsWords) {
    const std::string key = "sk-" + std::string(40, 'k') + "END";
    const auto refusal = [](const std::string& words) {
        return R"({"model":"m","choices":[{"message":{"role":"assistant","content":null,"refusal":")" + words +
               R"("}}]})";
    };
    server.enqueue(ScriptedReply::json(200, refusal("I can't help with that.")));
    auto refused = providerErrorOf([&] { provider(server.baseUrl(), key).run({{Role::user, "Hello"}}, model()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorDescription(), "Provider error: The model refused to answer: I can't help with that.");

    server.enqueue(ScriptedReply::json(200, refusal(std::string(290, 'w') + key)));
    auto cut = providerErrorOf([&] { provider(server.baseUrl(), key).run({{Role::user, "Hello"}}, model()); });
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->detail(), "The model refused to answer: " + std::string(290, 'w') + "[redacted]");
}

TEST_F(OpenAIProviderWire, ErrorStatusesCarryTheServiceMessageOrTheBody) {
    server.enqueue(ScriptedReply::json(
        401, R"({"error":{"message":"Incorrect API key provided: sk-te***","type":"invalid_request_error","code":"invalid_api_key"}})"));
    auto unauthorised = providerErrorOf([&] { provider().run({{Role::user, "Hello"}}, model()); });
    ASSERT_TRUE(unauthorised);
    EXPECT_EQ(*unauthorised, LLMProviderError::apiError("HTTP 401 Unauthorized: Incorrect API key provided: sk-te***"));

    server.enqueue(ScriptedReply::text(500, "upstream exploded"));
    auto plain = providerErrorOf([&] { provider().run({{Role::user, "Hello"}}, model()); });
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, LLMProviderError::apiError("HTTP 500 Internal Server Error: upstream exploded"));
}

TEST_F(OpenAIProviderWire, NonFiniteTemperatureFailsBeforeSending) {
    LLMRequestOptions options = model();
    options.temperature = std::nan("");
    EXPECT_THROW(provider().run({{Role::user, "Hello"}}, options), json::EncodeError);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace velto
