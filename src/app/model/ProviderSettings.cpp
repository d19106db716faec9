/*
 * Turns stored preferences and keyring values into a ProviderSettings snapshot, and turns that
 * snapshot either into a provider with its model option or into the server its requests go to.
 * readProviderSettings reads only through the source's two callbacks. makeProvider switches on the
 * choice to one builder per provider, and each builder checks its key or address before
 * constructing anything. providerServer mirrors the same switch, so its answer matches the root
 * that the built provider uses. For auto, both functions query the on-device model at each call.
 */
#include "app/model/ProviderSettings.hpp"

#include "app/model/SecretStore.hpp"
#include "app/model/RequestServer.hpp"

#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/AnthropicProvider.hpp"
#include "veltokit/providers/FoundationModelsProvider.hpp"
#include "veltokit/providers/NetworkExchange.hpp"
#include "veltokit/providers/OllamaProvider.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto::app {

namespace {

// A stored name is passed on untrimmed; only a blank one gives way to the default.
LLMRequestOptions modelOptions(const std::string& stored, std::string_view fallback) {
    LLMRequestOptions options;
    // Trimming, where wanted, happens earlier in readProviderSettings through
    // rules.trimModelNames.
    options.model = text::isBlank(stored) ? std::string(fallback) : stored;
    return options;
}

// `name` is the key's in Settings ("OpenAI API key"): what the person mends a key that
// cannot be sent through, never the key itself. A key whose item stayed locked may well be
// stored: it is not said to be missing.
std::string requiredKey(const std::string& stored, bool locked, const char* missingMessage, std::string_view name) {
    std::string key = text::trim(stored);
    // The locked check comes first, so an empty key from a refused unlock raises KeychainError
    // rather than "missing API key". A non-empty key is used even when the locked flag is set.
    if (key.empty() && locked) throw KeychainError::locked(name);
    if (key.empty()) throw LLMProviderError::missingAPIKey(missingMessage);
    // checkHeaderSetting gets the key's label plus " in the keyring" and the suffix as the wording
    // for any complaint.
    checkHeaderSetting(key, std::string(name) + " in the keyring", ". Update it in Settings.");
    return key;
}

ConfiguredProvider openAI(const ProviderSettings& settings) {
    // The key is resolved before modelOptions runs, so a missing key fails without the model name
    // ever being read.
    std::string key = requiredKey(settings.openAIKey, settings.openAIKeyLocked,
                                  "OpenAI API key not set. Add it in Settings.", "OpenAI API key");
    return {std::make_shared<OpenAIProvider>(std::move(key), OpenAIProvider::defaultBaseURL(), defaultHttpClient()),
            modelOptions(settings.openAIModel, providerDefaults::openAIModel)};
}

ConfiguredProvider anthropic(const ProviderSettings& settings) {
    std::string key =
        requiredKey(settings.anthropicKey, settings.anthropicKeyLocked, "Anthropic API key not set. Add it in Settings.",
                    "Anthropic API key");
    return {std::make_shared<AnthropicProvider>(std::move(key), AnthropicProvider::defaultBaseURL(),
                                                defaultHttpClient()),
            modelOptions(settings.anthropicModel, providerDefaults::anthropicModel)};
}

ConfiguredProvider ollama(const ProviderSettings& settings) {
    // An unusable address throws here, before any provider object is made.
    Url root = resolveOllamaBaseURL(settings.ollamaBaseURL);
    return {std::make_shared<OllamaProvider>(std::move(root), defaultHttpClient()),
            modelOptions(settings.ollamaModel, providerDefaults::ollamaModel)};
}

// Availability and locale are the provider's to check when it is called.
ConfiguredProvider onDevice() {
    // Only platform support is checked here; whether the model can answer right now is asked only
    // by the auto case in makeProvider.
    if (!ondevice::onDeviceModelOSSupported()) {
        throw LLMProviderError::apiError("Velto has no on-device model on Linux.");
    }
    LLMRequestOptions options;
    options.model = std::string(providerDefaults::onDeviceModelName);
    return {std::make_shared<FoundationModelsProvider>(ondevice::UseCase::general, ondevice::Guardrails::default_),
            options};
}

}  // namespace

ProviderSettings readProviderSettings(const ProviderSettingsSource& source, ProviderSettingsRules rules) {
    // An absent preference reads as the empty text. For example, a missing ollamaBaseURL becomes
    // "" and later resolves to the default Ollama root.
    const auto stored = [&](std::string_view key) { return source.setting(key).value_or(""); };
    const auto model = [&](std::string_view key) {
        return rules.trimModelNames ? text::trim(stored(key)) : stored(key);
    };

    ProviderSettings settings;
    // This fallback also decides which key is fetched below, so an unreadable choice asks for the
    // OpenAI key.
    settings.providerSelection = llmProviderSelection(stored(prefkey::provider)).value_or(LLMProviderSelection::openai);
    const bool openAIKeyNeeded = settings.providerSelection == LLMProviderSelection::openai ||
                                 settings.providerSelection == LLMProviderSelection::auto_;
    const bool anthropicKeyNeeded = settings.providerSelection == LLMProviderSelection::anthropic;
    // With onlyChosenKey and the choice ollama or apple, neither key callback runs and both keys
    // stay empty. Each key callback runs at most once.
    if (!rules.onlyChosenKey || openAIKeyNeeded) settings.openAIKey = source.key(keyringAccount::openAIKey);
    if (!rules.onlyChosenKey || anthropicKeyNeeded) settings.anthropicKey = source.key(keyringAccount::anthropicKey);
    settings.openAIModel = model(prefkey::openaiModel);
    settings.anthropicModel = model(prefkey::anthropicModel);
    settings.ollamaModel = model(prefkey::ollamaModel);
    // The address stays untrimmed because resolveOllamaBaseURL trims it when the provider or
    // server is derived.
    settings.ollamaBaseURL = stored(prefkey::ollamaBaseURL);
    return settings;
}

bool needsProviderKey(LLMProviderSelection selection) {
    switch (selection) {
        case LLMProviderSelection::openai:
        case LLMProviderSelection::anthropic:
        case LLMProviderSelection::auto_: return true;
        case LLMProviderSelection::ollama:
        case LLMProviderSelection::apple: return false;
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return false;
}

ConfiguredProvider makeProvider(const ProviderSettings& settings) {
    switch (settings.providerSelection) {
        case LLMProviderSelection::openai: return openAI(settings);
        case LLMProviderSelection::anthropic: return anthropic(settings);
        case LLMProviderSelection::ollama: return ollama(settings);
        case LLMProviderSelection::apple: return onDevice();
        // When the on-device model cannot answer now, the result is exactly openAI(settings),
        // including its missing-key or locked-key error.
        case LLMProviderSelection::auto_: return ondevice::onDeviceModelUsableNow() ? onDevice() : openAI(settings);
    }
    return openAI(settings);
}

// The roots are those makeProvider gives each provider.
std::optional<std::string> providerServer(const ProviderSettings& settings) {
    switch (settings.providerSelection) {
        case LLMProviderSelection::openai: return serverOf(OpenAIProvider::defaultBaseURL());
        case LLMProviderSelection::anthropic: return serverOf(AnthropicProvider::defaultBaseURL());
        case LLMProviderSelection::ollama:
            try {
                return serverOf(resolveOllamaBaseURL(settings.ollamaBaseURL));
            } catch (const LLMProviderError&) {
                return std::nullopt;
            }
        case LLMProviderSelection::apple: return std::nullopt;
        case LLMProviderSelection::auto_:
            // This must be the same check makeProvider uses, otherwise a run could wait in
            // OpenAI's line while using the on-device model.
            if (ondevice::onDeviceModelUsableNow()) return std::nullopt;
            return serverOf(OpenAIProvider::defaultBaseURL());
    }
    return serverOf(OpenAIProvider::defaultBaseURL());
}

Url resolveOllamaBaseURL(std::string_view address) {
    std::string text = velto::text::trim(address);
    if (text.empty()) return OllamaProvider::defaultBaseURL();
    if (text.find("://") == std::string::npos) text.insert(0, "http://");
    auto url = Url::parse(text);
    // The check comes after the insertion, so a bare text always has a scheme and fails only when
    // it does not parse or has no host.
    if (!url || !url->hasScheme() || !url->hasHost()) {
        throw LLMProviderError::apiError("Invalid Ollama base URL. Update it in Settings.");
    }
    return *url;
}

}  // namespace velto::app
