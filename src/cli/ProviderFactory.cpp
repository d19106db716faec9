/*
 * Turns the provider options into a ready provider and the request settings sent with it.
 * makeProvider takes the provider name from the option, then VELTO_PROVIDER, then "openai", and
 * hands off to the OpenAI or on-device builder. Every setting follows the same order: the
 * command-line option, then its environment variable, then a built-in default. An unknown name, an
 * unsupported system or a bad base URL ends in a ValidationError (status 64).
 */
#include "cli/ProviderFactory.hpp"

#include <optional>
#include <string>

#include "cli/CommandErrors.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/FoundationModelsProvider.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/providers/OpenAIProvider.hpp"

namespace velto::cli {

namespace {

constexpr const char* defaultOpenAIModel = "gpt-4o-mini";
constexpr const char* onDeviceModelName = "apple-intelligence";

// The option when given, else the variable when set (even to the empty text).
std::optional<std::string> optionOrVariable(const std::optional<std::string>& option, const char* variable) {
    // Only an absent option falls through. An option given as empty text still wins over the
    // variable.
    return option ? option : env::value(variable);
}

// Temperature and token limit pass through unchanged for both providers; only the model name
// differs.
LLMRequestOptions requestOptions(std::string model, const ProviderOptions& options) {
    LLMRequestOptions request;
    request.model = std::move(model);
    request.temperature = options.temperature;
    request.maxTokens = options.maxTokens;
    return request;
}

// An absent option and unset variable give the provider's own default URL; anything given must
// parse as an http or https URL.
Url openAIBaseURL(const ProviderOptions& options) {
    auto text = optionOrVariable(options.baseURL, "VELTO_OPENAI_BASE_URL");
    if (!text) {
        return OpenAIProvider::defaultBaseURL();
    }
    auto url = Url::parse(*text);
    if (!url || !url->isHttp()) {
        throw ValidationError("Invalid base URL '" + *text + "'. Use an http or https URL with a host.");
    }
    return *url;
}

ConfiguredProvider openAIProvider(const ProviderOptions& options) {
    // The key search order is --api-key, then VELTO_OPENAI_API_KEY, then OPENAI_API_KEY. A
    // variable that is set but empty stops the search there, and the check below rejects it.
    std::optional<std::string> key = options.apiKey;
    if (!key) {
        key = env::value("VELTO_OPENAI_API_KEY");
    }
    if (!key) {
        key = env::value("OPENAI_API_KEY");
    }
    if (!key || key->empty()) {
        throw LLMProviderError::missingAPIKey("Set OPENAI_API_KEY or pass --api-key.");
    }
    std::string model = optionOrVariable(options.model, "VELTO_OPENAI_MODEL").value_or(defaultOpenAIModel);
    // The base URL is checked after the key, so a missing key is reported before a bad URL.
    Url baseURL = openAIBaseURL(options);
    return {std::make_shared<OpenAIProvider>(*key, std::move(baseURL), defaultHttpClient()),
            requestOptions(std::move(model), options)};
}

ConfiguredProvider onDeviceProvider(const ProviderOptions& options) {
    // No key or URL is involved here. The model option defaults to the on-device name, and
    // temperature and token limit still pass through.
    return {std::make_shared<FoundationModelsProvider>(ondevice::UseCase::general, ondevice::Guardrails::default_),
            requestOptions(options.model.value_or(onDeviceModelName), options)};
}

}  // namespace

ConfiguredProvider makeProvider(const ProviderOptions& options) {
    // Lowercasing makes "OpenAI" and "OPENAI" match "openai"; the error below quotes the
    // lowercased name.
    const std::string name =
        text::lowercased(optionOrVariable(options.provider, "VELTO_PROVIDER").value_or("openai"));
    if (name == "openai") {
        return openAIProvider(options);
    }
    if (name == "apple" || name == "apple-intelligence" || name == "foundation") {
        // The system check applies only when the on-device provider is named outright. "auto"
        // never fails it.
        if (!ondevice::onDeviceModelOSSupported()) {
            throw ValidationError("Apple Intelligence provider requires macOS 26.0 or newer.");
        }
        return onDeviceProvider(options);
    }
    if (name == "auto") {
        // "auto" asks whether the model is usable right now. When it is not, it builds the OpenAI
        // provider, which can still fail for a missing key.
        return ondevice::onDeviceModelUsableNow() ? onDeviceProvider(options) : openAIProvider(options);
    }
    throw ValidationError("Unknown provider '" + name + "'. Use openai, apple, or auto.");
}

}  // namespace velto::cli
