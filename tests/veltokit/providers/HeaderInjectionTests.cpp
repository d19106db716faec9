// A key pasted with a trailing newline, or crafted to smuggle a header, must never reach
// the wire: the run fails before anything is sent, naming the setting and not the value, as
// a setting to mend rather than a failure of the network.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackServer.hpp"
#include "support/ProviderErrors.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/AnthropicProvider.hpp"
#include "veltokit/providers/OllamaProvider.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto {
namespace {

using testing::LoopbackServer;
using testing::providerErrorOf;

struct KeyedProvider {
    const char* name;
    std::function<std::unique_ptr<LLMProvider>(std::string key, const Url&)> make;
    std::string keyHeader;
    std::string okReply;
};

void PrintTo(const KeyedProvider& p, std::ostream* out) { *out << p.name; }

std::vector<KeyedProvider> keyedProviders() {
    return {
        {"openai",
         [](std::string key, const Url& root) {
             return std::make_unique<OpenAIProvider>(std::move(key), root, std::make_shared<CurlHttpClient>());
         },
         "Authorization", R"({"model":"m","choices":[{"message":{"role":"assistant","content":"ok"}}]})"},
        {"anthropic",
         [](std::string key, const Url& root) {
             return std::make_unique<AnthropicProvider>(std::move(key), root, std::make_shared<CurlHttpClient>());
         },
         "x-api-key", R"({"model":"m","content":[{"type":"text","text":"ok"}]})"},
    };
}

// Each holds the sentinel "SENTINEL" so that an echo of the value is easy to spot.
const std::vector<std::string> kUnsendableKeys = {
    "sk-SENTINEL\n",                        // pasted with a trailing newline
    "sk-SENTINEL\r\nX-Injected: 1",         // a smuggled header
    "\nsk-SENTINEL",                        // a leading line break
    std::string("sk-SENTINEL\0tail", 16),   // NUL
    "sk-SENTINEL\t",                        // tab
    "sk-\x1b[0mSENTINEL",                   // escape sequence
    "sk-SENTINEL\x7f",                      // DEL
    "sk-SENTINEL\xc2\x85",                  // NEL, a C1 control and a line break
    "sk-SENTINEL\xe2\x80\xa8",              // line separator
};

class KeyHeaderInjection : public ::testing::TestWithParam<KeyedProvider> {};

TEST_P(KeyHeaderInjection, KeyWithAControlCharacterIsRefusedBeforeSending) {
    const KeyedProvider& p = GetParam();
    LoopbackServer server;
    const Url root = *Url::parse(server.baseUrl());
    const LLMRequestOptions options{"m", std::nullopt, std::nullopt, std::nullopt};
    const std::vector<LLMMessage> messages = {{LLMMessage::Role::user, "Hi"}};

    for (const std::string& key : kUnsendableKeys) {
        SCOPED_TRACE(::testing::PrintToString(key));
        const auto error = providerErrorOf([&] { p.make(key, root)->run(messages, options); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LLMProviderErrorKind::apiError);
        EXPECT_EQ(error->errorDescription(),
                  "Provider error: The API key holds a line break or another control character, so no request was "
                  "sent");
        EXPECT_EQ(error->errorDescription().find("SENTINEL"), std::string::npos);
    }
    EXPECT_EQ(server.requestCount(), 0u);

    // The same server takes a clean key, sent unchanged (inner spaces and non-ASCII are
    // not control characters).
    server.enqueue(testing::ScriptedReply::json(200, p.okReply));
    EXPECT_EQ(p.make("sk- SENTINEL é", root)->run(messages, options).content, "ok");
    ASSERT_EQ(server.requestCount(), 1u);
    const std::string sent = *server.requests()[0].header(p.keyHeader);
    EXPECT_NE(sent.find("sk- SENTINEL é"), std::string::npos) << sent;
}

INSTANTIATE_TEST_SUITE_P(Providers, KeyHeaderInjection, ::testing::ValuesIn(keyedProviders()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderInjection, ServiceRootWithALineBreakCannotBeBuilt) {
    // Every provider, Ollama included, takes its root as a Url, and no Url holds a
    // control character: the request line cannot be split through a configured root.
    const std::vector<std::string> roots = {"http://127.0.0.1:11434/\r\nX-Injected: 1", "http://127.0.0.1:11434\n",
                                            std::string("http://127.0.0.1\0:11434", 23), "http://127.0.0.1:11434/\t"};
    for (const std::string& text : roots) {
        EXPECT_FALSE(Url::parse(text)) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace velto
