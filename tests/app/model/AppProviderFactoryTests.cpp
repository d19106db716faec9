// The application's provider rules: which provider the settings choose, what it is given,
// and the sentences of the settings it refuses.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ProviderFactory.hpp"
#include "support/CannedReplies.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeOnDeviceModel.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/OllamaProvider.hpp"

namespace velto::app {
namespace {

using velto::testing::FakeHttpClient;
using velto::testing::FakeSystemLanguageModel;

// Returns the refusal's sentence, or "(no error)" when makeProvider succeeds, so an unexpected
// success shows up as a mismatch in EXPECT_EQ. An exception of any other type is not caught and
// ends the test.
std::string failure(const ProviderSettings& settings) {
    try {
        makeProvider(settings);
    } catch (const LLMProviderError& error) {
        return error.what();
    }
    return "(no error)";
}

// Everything but the selection keeps its default. The refusal test relies on this: with the keys
// left at their defaults, the key-based providers are refused.
ProviderSettings selecting(LLMProviderSelection selection) {
    ProviderSettings settings;
    settings.providerSelection = selection;
    return settings;
}

// Sends one message through the configured provider and returns the request that left.
class SentRequest : public ::testing::Test {
protected:
    // Queues one 200 reply with the given body, runs a single user message "Hi" with the options
    // makeProvider chose, then returns the request the fake recorded last.
    HttpRequest send(const ConfiguredProvider& configured, std::string replyBody) {
        http_->reply(200, std::move(replyBody));
        configured.provider->run({{LLMMessage::Role::user, "Hi"}}, configured.options);
        return http_->lastRequest();
    }

    std::shared_ptr<FakeHttpClient> http_ = std::make_shared<FakeHttpClient>();
    // Makes the fake the default HTTP client for the fixture's life. Declared after http_, so it
    // is built after the fake and destroyed before it.
    ScopedDefaultHttpClient scoped_{http_};
};

TEST_F(SentRequest, OpenAIGetsTheTrimmedKeyAndTheModelWithItsSpaces) {
    ProviderSettings settings = selecting(LLMProviderSelection::openai);
    // Surrounding spaces and the newline are trimmed from the key, giving "sk-test". The model
    // name is sent exactly as typed.
    settings.openAIKey = "  sk-test \n";
    settings.openAIModel = " gpt-4o ";

    const HttpRequest request = send(makeProvider(settings), velto::testing::openAICompletion("Hello"));

    EXPECT_EQ(request.url, "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const json::Json body = json::parse(request.body);
    // Only a blank model name is replaced; a name with spaces around it is not trimmed.
    EXPECT_EQ(body["model"], " gpt-4o ");
    // The model alone: every provider keeps its own defaults for the rest.
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("max_tokens"));
    EXPECT_FALSE(body.contains("response_format"));
}

TEST_F(SentRequest, AnthropicGetsTheTrimmedKeyAndItsDefaultModelForABlankName) {
    ProviderSettings settings = selecting(LLMProviderSelection::anthropic);
    settings.anthropicKey = "\tsk-ant ";
    // A name made only of spaces counts as blank, so the provider's default model is used.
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

TEST(AppProviderFactory, BlankModelNamesFallBackToTheDefaults) {
    ProviderSettings settings;
    settings.openAIKey = "sk";
    settings.openAIModel = " \n ";
    settings.ollamaModel = "";
    // " \n " is blank, so the OpenAI default model comes back. The empty Ollama name gives
    // Ollama's default once that provider is selected.
    EXPECT_EQ(makeProvider(settings).options.model, "gpt-4o-mini");
    settings.providerSelection = LLMProviderSelection::ollama;
    EXPECT_EQ(makeProvider(settings).options.model, "llama3.2");
}

TEST(AppProviderFactory, RefusedSettingsAndTheirSentences) {
    ProviderSettings blankOpenAI = selecting(LLMProviderSelection::openai);
    // U+00A0, the no-break space, counts as white space, so this key is blank too.
    blankOpenAI.openAIKey = " \u00A0 ";
    EXPECT_EQ(failure(blankOpenAI), "Missing API key. OpenAI API key not set. Add it in Settings.");

    // Auto falls back to OpenAI here: this system has no on-device model.
    EXPECT_EQ(failure(selecting(LLMProviderSelection::auto_)),
              "Missing API key. OpenAI API key not set. Add it in Settings.");
    EXPECT_EQ(failure(selecting(LLMProviderSelection::anthropic)),
              "Missing API key. Anthropic API key not set. Add it in Settings.");
    EXPECT_EQ(failure(selecting(LLMProviderSelection::apple)),
              "Provider error: Velto has no on-device model on Linux.");

    ProviderSettings badOllama = selecting(LLMProviderSelection::ollama);
    // A scheme with no host is refused rather than given a default host.
    badOllama.ollamaBaseURL = "http://";
    EXPECT_EQ(failure(badOllama), "Provider error: Invalid Ollama base URL. Update it in Settings.");
}

TEST(AppProviderFactory, AutoOnThisSystemIsOpenAI) {
    ProviderSettings settings = selecting(LLMProviderSelection::auto_);
    settings.openAIKey = "sk";
    const ConfiguredProvider configured = makeProvider(settings);
    EXPECT_EQ(configured.provider->name(), "openai");
    EXPECT_EQ(configured.options.model, "gpt-4o-mini");
}

TEST(AppProviderFactory, OnDeviceModelWhereTheSystemOffersOne) {
    auto model = std::make_shared<FakeSystemLanguageModel>();
    // For this scope, every request for the on-device model returns the same fake, so the test can
    // script its availability and locales.
    ondevice::ScopedOnDevicePlatform platform(true, [model](auto, auto) { return model; });
    ProviderSettings settings = selecting(LLMProviderSelection::apple);
    settings.openAIKey = "sk";

    // Apple is built without asking whether the model can answer: the call reports that.
    model->scriptAvailability({ondevice::Availability::unavailable(ondevice::UnavailableReason::modelNotReady)});
    ConfiguredProvider configured = makeProvider(settings);
    EXPECT_EQ(configured.provider->name(), "apple-intelligence");
    LLMRequestOptions modelOnly;
    modelOnly.model = "apple-intelligence";
    // Only the model is set in the options; every other field keeps its default.
    EXPECT_EQ(configured.options, modelOnly);

    // Auto takes it only when it can answer now, in the current locale.
    settings.providerSelection = LLMProviderSelection::auto_;
    // The model is not ready, so auto takes OpenAI. That works only because a key was set above.
    EXPECT_EQ(makeProvider(settings).provider->name(), "openai");
    model->scriptAvailability({ondevice::Availability::ready()});
    EXPECT_EQ(makeProvider(settings).provider->name(), "apple-intelligence");
    // Ready, but the current locale is not among those the model supports, so auto takes OpenAI
    // again.
    model->supportOnlyLocales({"xx_XX"});
    EXPECT_EQ(makeProvider(settings).provider->name(), "openai");
}

TEST(AppProviderFactory, OllamaAddresses) {
    struct Case {
        const char* address;
        std::optional<std::string> resolved;  // nothing: refused
    };
    // Taken from OllamaProvider itself, so the blank cases follow whatever default it has.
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
        // Names the address in any failure, since every case runs in the same loop.
        SCOPED_TRACE(c.address);
        if (c.resolved) {
            EXPECT_EQ(resolveOllamaBaseURL(c.address).text(), *c.resolved);
        } else {
            // Each refused address must throw LLMProviderError, the same type failure() catches.
            EXPECT_THROW(resolveOllamaBaseURL(c.address), LLMProviderError);
        }
    }
}

}  // namespace
}  // namespace velto::app
