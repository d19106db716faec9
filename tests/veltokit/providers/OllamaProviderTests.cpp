#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackServer.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/OllamaProvider.hpp"

namespace velto {
namespace {

using testing::LoopbackServer;
using testing::providerErrorOf;
using testing::ScriptedReply;
using Role = LLMMessage::Role;
using Kind = LLMProviderErrorKind;

constexpr const char* ollamaOkReply =
    R"({"model":"llama3.2","created_at":"2024-01-01T00:00:00Z","message":{"role":"assistant","content":"Hi"},)"
    R"("done":true,"total_duration":1,"prompt_eval_count":7,"eval_count":5})";

class OllamaProviderWire : public ::testing::Test {
protected:
    OllamaProvider provider(const std::string& root) { return OllamaProvider(*Url::parse(root), client); }
    OllamaProvider provider() { return provider(server.baseUrl()); }

    static LLMRequestOptions model(std::string name = "llama3.2") {
        LLMRequestOptions options;
        options.model = std::move(name);
        return options;
    }

    json::Json sentBody(const LLMRequestOptions& options, const std::vector<LLMMessage>& messages = {{Role::user, "U"}}) {
        server.enqueue(ScriptedReply::json(200, ollamaOkReply));
        provider().run(messages, options);
        return json::parse(server.requests().back().body);
    }

    LLMResponse replyTo(const std::string& body, const LLMRequestOptions& options = model()) {
        server.enqueue(ScriptedReply::json(200, body));
        return provider().run({{Role::user, "U"}}, options);
    }

    testing::ProxyVariablesCleared noProxies;
    LoopbackServer server;
    std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
};

TEST(OllamaProvider, DefaultRootIsTheLocalServer) {
    EXPECT_EQ(OllamaProvider::defaultBaseURL().text(), "http://127.0.0.1:11434");
    EXPECT_EQ(OllamaProvider(OllamaProvider::defaultBaseURL(), nullptr).name(), "ollama");
}

TEST_F(OllamaProviderWire, PostsToTheChatPathWithoutCredentials) {
    struct Case {
        std::string root;
        const char* path;
    };
    for (const Case& c : std::vector<Case>{{server.baseUrl(), "/api/chat"},
                                           {server.baseUrl() + "/", "/api/chat"},
                                           {server.url("/ollama"), "/ollama/api/chat"}}) {
        server.enqueue(ScriptedReply::json(200, ollamaOkReply));
        provider(c.root).run({{Role::user, "U"}}, model());
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, c.path) << c.root;
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_FALSE(seen.header("Authorization").has_value());
        EXPECT_FALSE(seen.header("x-api-key").has_value());
    }
}

TEST_F(OllamaProviderWire, LocalServerIsReachedDirectlyEvenWithAProxyConfigured) {
    LoopbackServer proxy;
    proxy.setFallback(ScriptedReply::json(502, "via proxy"));
    ::setenv("http_proxy", proxy.baseUrl().c_str(), 1);
    server.enqueue(ScriptedReply::json(200, ollamaOkReply));
    const LLMResponse response = provider("http://127.0.0.1:" + std::to_string(server.port())).run({{Role::user, "U"}}, model());
    EXPECT_EQ(response.content, "Hi");
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST_F(OllamaProviderWire, MapsRolesAndAlwaysSendsStreamFalse) {
    EXPECT_EQ(sentBody(model(), {{Role::developer, "D"}, {Role::user, "U"}, {Role::system, "S"}, {Role::assistant, "A"}}),
              json::parse(R"({"model":"llama3.2","stream":false,"messages":[
                  {"role":"system","content":"D"},{"role":"user","content":"U"},
                  {"role":"system","content":"S"},{"role":"assistant","content":"A"}]})"));
    EXPECT_EQ(sentBody(model(""), {}), json::parse(R"({"model":"","messages":[],"stream":false})"));
}

TEST_F(OllamaProviderWire, OptionsOnlyWhenTemperatureOrTokenLimitIsSet) {
    LLMRequestOptions tokens = model();
    tokens.maxTokens = 256;
    EXPECT_EQ(sentBody(tokens).at("options"), json::parse(R"({"num_predict":256})"));

    LLMRequestOptions both = model();
    both.temperature = 0.5;
    both.maxTokens = 0;
    EXPECT_EQ(sentBody(both).at("options"), json::parse(R"({"temperature":0.5,"num_predict":0})"));

    const json::Json plain = sentBody(model());
    EXPECT_FALSE(plain.contains("options"));
    EXPECT_FALSE(plain.contains("format"));
}

TEST_F(OllamaProviderWire, FormatIsTheSchemaValueOrJson) {
    struct Case {
        LLMResponseFormat format;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {LLMResponseFormat::jsonObject(), R"("json")"},
             {LLMResponseFormat::jsonSchema("plan", R"({"type":"object","additionalProperties":false,"maxItems":1})", true),
              R"({"type":"object","additionalProperties":false,"maxItems":1})"},
             {LLMResponseFormat::jsonSchema("", R"([{"type":"string"}])", false), R"([{"type":"string"}])"},
             {LLMResponseFormat::jsonSchema("plan", "{not json", true), R"("json")"},
             {LLMResponseFormat::jsonSchema("plan", R"("text")", true), R"("json")"},
             {LLMResponseFormat::jsonSchema("plan", "42", true), R"("json")"},
         }) {
        LLMRequestOptions options = model();
        options.responseFormat = c.format;
        const json::Json body = sentBody(options);
        EXPECT_EQ(body.at("format"), json::parse(c.expected)) << c.format.schema();
        const std::string raw = server.requests().back().body;
        EXPECT_EQ(raw.find("plan"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("strict"), std::string::npos) << raw;
    }
    EXPECT_NE(server.requests()[1].body.find(R"("maxItems":1,)"), std::string::npos) << server.requests()[1].body;
}

TEST_F(OllamaProviderWire, MapsTheReply) {
    const LLMResponse trimmed =
        replyTo(R"({"model":"llama3.2:latest","message":{"role":"assistant","content":"\nHi "},"prompt_eval_count":7,"eval_count":5})");
    EXPECT_EQ(trimmed, (LLMResponse{"Hi", "llama3.2:latest", LLMUsage{7, 5, 12}}));

    const LLMResponse fallback =
        replyTo(R"({"model":"","message":{"role":"assistant","content":"x"},"prompt_eval_count":7})", model("asked"));
    EXPECT_EQ(fallback.model, "asked");
    EXPECT_EQ(fallback.usage, (LLMUsage{7, std::nullopt, std::nullopt}));

    EXPECT_EQ(replyTo(R"({"model":"m","message":{"role":"assistant","content":"x"}})").usage, LLMUsage{});

    for (const char* empty : {R"({"model":"m","message":{"role":"assistant","content":""}})",
                              R"({"model":"m","message":{"role":"assistant","content":" \n\u2028 "}})"}) {
        auto error = providerErrorOf([&] { replyTo(empty); });
        ASSERT_TRUE(error) << empty;
        EXPECT_EQ(*error, LLMProviderError::invalidResponse("The provider returned an empty reply"));
    }
}

TEST_F(OllamaProviderWire, RepliesThatDoNotDecodeAreInvalidResponses) {
    for (const char* body : {R"({"message":{"role":"assistant","content":"x"}})", R"({"model":"m"})",
                             R"({"model":"m","message":{"content":"x"}})", R"({"model":"m","message":{"role":"assistant"}})"}) {
        auto error = providerErrorOf([&] { replyTo(body); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), Kind::invalidResponse) << body;
    }
}

TEST_F(OllamaProviderWire, ErrorStatusesCarryTheServerErrorTextOrTheBody) {
    server.enqueue(ScriptedReply::json(404, R"({"error":"model \"llama9\" not found, try pulling it first"})"));
    auto missing = providerErrorOf([&] { provider().run({{Role::user, "U"}}, model("llama9")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, LLMProviderError::apiError(R"(HTTP 404 Not Found: model "llama9" not found, try pulling it first)"));

    server.enqueue(ScriptedReply::json(500, R"({"error":{"message":"nested"}})"));
    auto other = providerErrorOf([&] { provider().run({{Role::user, "U"}}, model()); });
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, LLMProviderError::apiError(R"(HTTP 500 Internal Server Error: {"error":{"message":"nested"}})"));
}

TEST_F(OllamaProviderWire, NonFiniteTemperatureFailsBeforeSending) {
    LLMRequestOptions options = model();
    options.temperature = INFINITY;
    EXPECT_THROW(provider().run({{Role::user, "U"}}, options), json::EncodeError);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace velto
