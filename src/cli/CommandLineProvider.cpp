/*
 * Turns the provider settings of the command line into a configured provider and its request
 * options. Each setting comes from its option when given, else from its environment variable, else
 * from a default. makeProvider resolves the provider name and dispatches to the OpenAI or
 * on-device builder; "auto" picks on-device when it is usable now.
 */
#include "cli/CommandLineProvider.hpp"

#include <optional>
#include <string>

#include "cli/CommandErrors.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/FoundationModelsProvider.hpp"
#include "veltokit/providers/NetworkExchange.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"
#include "veltokit/providers/ProviderName.hpp"

namespace velto::cli {

namespace {

// The option when given, else the variable when set (even to the empty text).
std::optional<std::string> optionOrVariable(const std::optional<std::string>& option, const char* variable) {
    // An option given as the empty text still wins over the variable.
    return option ? option : env::value(variable);
}

LLMRequestOptions requestOptions(std::string model, const ProviderOptions& options) {
    LLMRequestOptions request;
    request.model = std::move(model);
    request.temperature = options.temperature;
    request.maxTokens = options.maxTokens;
    return request;
}

Url openAIBaseURL(const ProviderOptions& options) {
    auto text = optionOrVariable(options.baseURL, providerVariables::openAIBaseURL);
    // A variable set to the empty text counts as given and goes to serviceRoot instead of falling
    // back to the default URL.
    if (!text) {
        return OpenAIProvider::defaultBaseURL();
    }
    std::optional<Url> url = serviceRoot(*text);
    if (!url) throw ValidationError(invalidBaseURLMessage(*text));
    return *url;
}

ConfiguredProvider openAIProvider(const ProviderOptions& options) {
    std::optional<std::string> key = options.apiKey;
    std::string from = "given with --api-key";
    // The key comes from --api-key, then the primary variable, then the fallback one, and `from`
    // follows the source actually used. A primary variable set to the empty text stops the search,
    // so the fallback is never read and missingAPIKey is thrown.
    if (!key) {
        key = env::value(providerVariables::openAIKey);
        from = std::string("in ") + providerVariables::openAIKey;
    }
    if (!key) {
        key = env::value(providerVariables::openAIKeyFallback);
        from = std::string("in ") + providerVariables::openAIKeyFallback;
    }
    if (!key || key->empty()) {
        throw LLMProviderError::missingAPIKey("Set OPENAI_API_KEY or pass --api-key.");
    }
    // Where the key came from, so the person knows which to mend; never the key itself.
    checkHeaderSetting(*key, "API key " + from, ".");
    std::string model = optionOrVariable(options.model, providerVariables::openAIModel)
                            .value_or(std::string(providerDefaults::openAIModel));
    Url baseURL = openAIBaseURL(options);
    return {std::make_shared<OpenAIProvider>(*key, std::move(baseURL), defaultHttpClient()),
            requestOptions(std::move(model), options)};
}

ConfiguredProvider onDeviceProvider(const ProviderOptions& options) {
    // The on-device model name comes only from --model or the default; no environment variable is
    // read for it, unlike for OpenAI.
    return {std::make_shared<FoundationModelsProvider>(ondevice::UseCase::general, ondevice::Guardrails::default_),
            requestOptions(options.model.value_or(std::string(providerDefaults::onDeviceModelName)), options)};
}

}  // namespace

ConfiguredProvider makeProvider(const ProviderOptions& options) {
    const std::string name = optionOrVariable(options.provider, providerVariables::provider).value_or("openai");
    const std::optional<ProviderName> named = providerName(name);
    if (!named) {
        // The message shows the name in lower case, so "OpenAI" reads as "openai".
        throw ValidationError("Unknown provider '" + text::lowercased(name) + "'. Use openai, apple, or auto.");
    }
    switch (*named) {
        case ProviderName::openai: return openAIProvider(options);
        case ProviderName::apple:
            if (!ondevice::onDeviceModelOSSupported()) {
                throw ValidationError("Apple Intelligence provider requires macOS 26.0 or newer.");
            }
            return onDeviceProvider(options);
        case ProviderName::auto_:
            // "auto" checks usability at call time; when the device model is not usable, OpenAI is
            // chosen and all of its key checks apply.
            return ondevice::onDeviceModelUsableNow() ? onDeviceProvider(options) : openAIProvider(options);
    }
    // Reached only if named holds a value outside the three cases above.
    return openAIProvider(options);
}

}  // namespace velto::cli
