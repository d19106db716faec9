// The application's provider rules: which provider the settings choose, what it is given,
// and the sentences of the settings it refuses.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/KeychainError.hpp"
#include "app/model/ProviderSettings.hpp"
#include "support/CannedReplies.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeOnDeviceModel.hpp"
#include "support/ProviderSettingsPrinter.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/OllamaProvider.hpp"

namespace velto::app {
namespace {

using velto::testing::FakeHttpClient;
using velto::testing::FakeSystemLanguageModel;

std::string failure(const ProviderSettings& settings) {
    try {
        makeProvider(settings);
    } catch (const LLMProviderError& error) {
        return error.what();
    } catch (const KeychainError& error) {
        return error.what();
    }
    return "(no error)";
}

ProviderSettings selecting(LLMProviderSelection selection) {
    ProviderSettings settings;
    settings.providerSelection = selection;
    return settings;
}

// Sends one message through the configured provider and returns the request that left.
class SentRequest : public ::testing::Test {
protected:
    HttpRequest send(const ConfiguredProvider& configured, std::string replyBody) {
        http_->reply(200, std::move(replyBody));
        configured.provider->run({{LLMMessage::Role::user, "Hi"}}, configured.options);
        return http_->lastRequest();
    }

    std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
    ScopedDefaultHttpClient scoped_{http_};
};

TEST_F(SentRequest, OpenAIGetsTheTrimmedKeyAndTheModelWithItsSpaces) {
    ProviderSettings settings = selecting(LLMProviderSelection::openai);
    settings.openAIKey = "  sk-test \n";
    settings.openAIModel = " gpt-4o ";

    const HttpRequest request = send(makeProvider(settings), velto::testing::openAICompletion("Hello"));

    EXPECT_EQ(request.url, "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const json::Json body = json::parse(request.body);
    EXPECT_EQ(body["model"], " gpt-4o ");
    // The model alone: every provider keeps its own defaults for the rest.
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_FALSE(body.contains("response_format"));
}

TEST_F(SentRequest, AnthropicGetsTheTrimmedKeyAndItsDefaultModelForABlankName) {
    ProviderSettings settings = selecting(LLMProviderSelection::anthropic);
    settings.anthropicKey = "\tsk-ant ";
    settings.anthropicModel = "   ";

    const HttpRequest request =
        send(makeProvider(settings), R"({"content":[{"type":"text","text":"Hello"}],"model":"claude"})");

    EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "sk-ant");
    EXPECT_EQ(json::parse(request.body)["model"], "claude-3-5-sonnet-latest");
}

TEST_F(SentRequest, OllamaUsesTheResolvedAddressAndTheStoredModel) {
    ProviderSettings settings = selecting(LLMProviderSelection::ollama);
    settings.ollamaBaseURL = " host:11434 ";
    settings.ollamaModel = " mistral";

    const HttpRequest request =
        send(makeProvider(settings), R"({"model":"mistral","message":{"role":"assistant","content":"Hello"}})");

    EXPECT_EQ(request.url, "http://host:11434/api/chat");
    EXPECT_EQ(json::parse(request.body)["model"], " mistral");
}

TEST(ProviderFromSettings, BlankModelNamesFallBackToTheDefaults) {
    ProviderSettings settings;
    settings.openAIKey = "sk";
    settings.openAIModel = " \n ";
    settings.ollamaModel = "";
    EXPECT_EQ(makeProvider(settings).options.model, "gpt-4o-mini");
    settings.providerSelection = LLMProviderSelection::ollama;
    EXPECT_EQ(makeProvider(settings).options.model, "llama3.2");
}

TEST(ProviderFromSettings, RefusedSettingsAndTheirSentences) {
    ProviderSettings blankOpenAI = selecting(LLMProviderSelection::openai);
    blankOpenAI.openAIKey = " \u00A0 ";
    EXPECT_EQ(failure(blankOpenAI), "Missing API key. OpenAI API key not set. Add it in Settings.");

    // Auto falls back to OpenAI here: this system has no on-device model.
    EXPECT_EQ(failure(selecting(LLMProviderSelection::auto_)),
              "Missing API key. OpenAI API key not set. Add it in Settings.");
    EXPECT_EQ(failure(selecting(LLMProviderSelection::anthropic)),
              "Missing API key. Anthropic API key not set. Add it in Settings.");
    EXPECT_EQ(failure(selecting(LLMProviderSelection::apple)),
              "Provider error: Velto has no on-device model on Linux.");

    // A key whose keyring item stayed locked (its unlock refused) may well be stored: it could
    // not be read, which is what is said. A key there, typed since, is used.
    for (const LLMProviderSelection selection : {LLMProviderSelection::openai, LLMProviderSelection::auto_}) {
        ProviderSettings locked = selecting(selection);
        locked.openAIKeyLocked = true;
        EXPECT_EQ(failure(locked),
                  "The keyring stayed locked, so the OpenAI API key could not be read. Unlock it and try again.");
        locked.openAIKey = "sk-typed";
        EXPECT_EQ(failure(locked), "(no error)");
    }
    ProviderSettings lockedAnthropic = selecting(LLMProviderSelection::anthropic);
    lockedAnthropic.anthropicKeyLocked = true;
    EXPECT_EQ(failure(lockedAnthropic),
              "The keyring stayed locked, so the Anthropic API key could not be read. Unlock it and try again.");
    // The other key's lock is not this provider's.
    lockedAnthropic.openAIKeyLocked = true;
    lockedAnthropic.anthropicKeyLocked = false;
    EXPECT_EQ(failure(lockedAnthropic), "Missing API key. Anthropic API key not set. Add it in Settings.");

    ProviderSettings badOllama = selecting(LLMProviderSelection::ollama);
    badOllama.ollamaBaseURL = "http://";
    EXPECT_EQ(failure(badOllama), "Provider error: Invalid Ollama base URL. Update it in Settings.");

    // A key that cannot go into a header names the keyring item to mend, never its value;
    // a line break at either end is trimmed away and does not count.
    ProviderSettings splitOpenAI = selecting(LLMProviderSelection::openai);
    splitOpenAI.openAIKey = "sk-SENTINEL\r\nX-Injected: 1";
    EXPECT_EQ(failure(splitOpenAI),
              "Provider error: The OpenAI API key in the keyring holds a line break or another control character, so "
              "no request was sent. Update it in Settings.");
    ProviderSettings escapedAnthropic = selecting(LLMProviderSelection::anthropic);
    escapedAnthropic.anthropicKey = "sk-\x1b[0mSENTINEL";
    EXPECT_EQ(failure(escapedAnthropic),
              "Provider error: The Anthropic API key in the keyring holds a line break or another control character, "
              "so no request was sent. Update it in Settings.");
    splitOpenAI.openAIKey = "sk-SENTINEL\n";
    EXPECT_EQ(failure(splitOpenAI), "(no error)");
}

TEST(ProviderFromSettings, AutoOnThisSystemIsOpenAI) {
    ProviderSettings settings = selecting(LLMProviderSelection::auto_);
    settings.openAIKey = "sk";
    const ConfiguredProvider configured = makeProvider(settings);
    EXPECT_EQ(configured.provider->name(), "openai");
    EXPECT_EQ(configured.options.model, "gpt-4o-mini");
}

TEST(ProviderFromSettings, OnDeviceModelWhereTheSystemOffersOne) {
    auto model = std::make_shared<FakeSystemLanguageModel>();
    ondevice::ScopedOnDevicePlatform platform(true, [model](auto, auto) { return model; });
    ProviderSettings settings = selecting(LLMProviderSelection::apple);
    settings.openAIKey = "sk";

    // Apple is built without asking whether the model can answer: the call reports that.
    model->scriptAvailability({ondevice::Availability::unavailable(ondevice::UnavailableReason::modelNotReady)});
    ConfiguredProvider configured = makeProvider(settings);
    EXPECT_EQ(configured.provider->name(), "apple-intelligence");
    LLMRequestOptions modelOnly;
    modelOnly.model = "apple-intelligence";
    EXPECT_EQ(configured.options, modelOnly);

    // Auto takes it only when it can answer now, in the current locale.
    settings.providerSelection = LLMProviderSelection::auto_;
    EXPECT_EQ(makeProvider(settings).provider->name(), "openai");
    model->scriptAvailability({ondevice::Availability::ready()});
    EXPECT_EQ(makeProvider(settings).provider->name(), "apple-intelligence");
    model->supportOnlyLocales({"xx_XX"});
    EXPECT_EQ(makeProvider(settings).provider->name(), "openai");
}

TEST(ProviderFromSettings, OllamaAddresses) {
    struct Case {
        const char* address;
        std::optional<std::string> resolved;  // nothing: refused
    };
    const std::string defaultRoot = OllamaProvider::defaultBaseURL().text();
    const std::vector<Case> cases = {
        {"", defaultRoot},
        {" \n\t", defaultRoot},
        {"host:11434", "http://host:11434"},
        {"  localhost:11434/ollama ", "http://localhost:11434/ollama"},
        {"https://ollama.example.com/base", "https://ollama.example.com/base"},
        {"ftp://box", "ftp://box"},  // any scheme is the user's choice
        {"http://", std::nullopt},
        {"http://:11434", std::nullopt},
        {"http://user@", std::nullopt},
        {"two words", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.resolved) {
            EXPECT_EQ(resolveOllamaBaseURL(c.address).text(), *c.resolved);
        } else {
            EXPECT_THROW(resolveOllamaBaseURL(c.address), LLMProviderError);
        }
    }
}

}  // namespace
}  // namespace velto::app

namespace velto::app {
namespace {

// The one reading of the settings, under the two sets of rules its callers use: the sheets'
// (names as they are, both keys) and the run-prompt intent's (names trimmed, only the key
// the choice needs). Keys asked for are recorded.
TEST(ReadProviderSettings, TheRulesDecideTrimmingAndWhichKeysAreAsked) {
    std::map<std::string, std::string, std::less<>> stored;
    std::vector<std::string> asked;
    const ProviderSettingsSource source{
        .setting = [&](std::string_view key) -> std::optional<std::string> {
            const auto found = stored.find(key);
            if (found == stored.end()) return std::nullopt;
            return found->second;
        },
        .key = [&](std::string_view account) {
            asked.emplace_back(account);
            return "key of " + std::string(account);
        }};
    const ProviderSettingsRules sheets{};
    const ProviderSettingsRules intent{.trimModelNames = true, .onlyChosenKey = true};

    // Nothing stored: OpenAI; absent texts are empty, which the factory reads as defaults.
    ProviderSettings read = readProviderSettings(source, sheets);
    EXPECT_EQ(read.providerSelection, LLMProviderSelection::openai);
    EXPECT_EQ(read.openAIModel, "");
    EXPECT_EQ(read.ollamaBaseURL, "");
    EXPECT_EQ(read.openAIKey, "key of openai_api_key");
    EXPECT_EQ(read.anthropicKey, "key of anthropic_api_key");
    EXPECT_EQ(asked, (std::vector<std::string>{"openai_api_key", "anthropic_api_key"}));

    stored = {{std::string(prefkey::provider), "anthropic"},
              {std::string(prefkey::openaiModel), " gpt-x "},
              {std::string(prefkey::anthropicModel), "\tclaude-x\n"},
              {std::string(prefkey::ollamaModel), " llama-x"},
              {std::string(prefkey::ollamaBaseURL), " host:1 "}};
    asked.clear();
    read = readProviderSettings(source, sheets);
    EXPECT_EQ(read.providerSelection, LLMProviderSelection::anthropic);
    EXPECT_EQ(read.openAIModel, " gpt-x ");
    EXPECT_EQ(read.anthropicModel, "\tclaude-x\n");
    EXPECT_EQ(read.ollamaModel, " llama-x");
    EXPECT_EQ(read.ollamaBaseURL, " host:1 ");
    EXPECT_EQ(asked.size(), 2u);

    asked.clear();
    read = readProviderSettings(source, intent);
    EXPECT_EQ(read.openAIModel, "gpt-x");
    EXPECT_EQ(read.anthropicModel, "claude-x");
    EXPECT_EQ(read.ollamaModel, "llama-x");
    EXPECT_EQ(read.ollamaBaseURL, " host:1 ");  // the factory trims the address
    EXPECT_EQ(read.anthropicKey, "key of anthropic_api_key");
    EXPECT_EQ(read.openAIKey, "");
    EXPECT_EQ(asked, std::vector<std::string>{"anthropic_api_key"});

    // Which key the intent asks for, per choice; a text that is no raw value is OpenAI.
    const std::pair<const char*, std::vector<std::string>> choices[] = {
        {"openai", {"openai_api_key"}}, {"auto", {"openai_api_key"}}, {"ollama", {}},
        {"apple", {}},                  {"Ollama", {"openai_api_key"}},
    };
    for (const auto& [choice, keys] : choices) {
        stored[std::string(prefkey::provider)] = choice;
        asked.clear();
        readProviderSettings(source, intent);
        EXPECT_EQ(asked, keys) << choice;
    }
}

// A comparison of whole settings that fails says which field differs.
TEST(ProviderSettingsPrinter, AFailureShowsEveryFieldByName) {
    const ProviderSettings settings{.providerSelection = LLMProviderSelection::ollama,
                                    .openAIKey = " sk-open ",
                                    .openAIModel = "gpt-x",
                                    .anthropicKey = "sk-ant",
                                    .anthropicModel = "claude-x",
                                    .ollamaModel = "llama-x",
                                    .ollamaBaseURL = "host:1\n",
                                    .openAIKeyLocked = true};
    EXPECT_EQ(::testing::PrintToString(settings),
              "{providerSelection ollama, openAIKey \" sk-open \", openAIModel \"gpt-x\", anthropicKey \"sk-ant\", "
              "anthropicModel \"claude-x\", ollamaModel \"llama-x\", ollamaBaseURL \"host:1\\n\", "
              "openAIKeyLocked true, anthropicKeyLocked false}");
}

}  // namespace
}  // namespace velto::app
