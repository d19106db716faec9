#pragma once

// The application's one set of provider rules: which model provider the settings choose,
// with which key, model name and service address. The run sheet, the new-prompt sheet and
// the run-prompt intent build their provider here from a snapshot of the settings, so it
// is safe on any thread: no Qt, no shared state, nothing cached.

#include <memory>
#include <string>
#include <string_view>

#include "app/model/state/AppPreferences.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/LLMProvider.hpp"

namespace velto::app {

inline constexpr std::string_view defaultOpenAIModel = "gpt-4o-mini";
inline constexpr std::string_view defaultAnthropicModel = "claude-3-5-sonnet-latest";
inline constexpr std::string_view defaultOllamaModel = "llama3.2";
// The model name reported for the on-device model.
inline constexpr std::string_view onDeviceModelName = "apple-intelligence";

// The provider settings as they stand at one moment, copied out of the application state
// (or read from the preferences file and the keyring by the run-prompt intent). Texts are
// kept as stored: the factory decides what is trimmed.
struct ProviderSettings {
    LLMProviderSelection providerSelection = LLMProviderSelection::openai;
    std::string openAIKey;
    std::string openAIModel{defaultOpenAIModel};
    std::string anthropicKey;
    std::string anthropicModel{defaultAnthropicModel};
    std::string ollamaModel{defaultOllamaModel};
    // Empty means the Ollama default.
    std::string ollamaBaseURL;

    friend bool operator==(const ProviderSettings&, const ProviderSettings&) = default;
};

// A provider with the request options that go with it: the model name alone, so that
// every provider keeps its own temperature, token limit and response format.
struct ConfiguredProvider {
    std::shared_ptr<const LLMProvider> provider;
    LLMRequestOptions options;
};

// Builds the provider the settings choose:
//   openai     OpenAI with its public root; the key trimmed (blank: "Missing API key. OpenAI
//              API key not set. Add it in Settings."), the model as stored unless blank
//              ("gpt-4o-mini");
//   anthropic  the same with the Anthropic key and "claude-3-5-sonnet-latest";
//   ollama     the address of resolveOllamaBaseURL, the model as stored unless blank ("llama3.2");
//   apple      the on-device model where the system offers one, else "Provider error: Velto
//              has no on-device model on Linux.";
//   auto       the on-device model when it can answer now in the current locale, else
//              exactly as openai.
// The key is checked before the model name is read. Network providers use the process's
// HTTP client. Throws LLMProviderError.
ConfiguredProvider makeProvider(const ProviderSettings& settings);

// The Ollama service root for a stored address: trimmed; empty gives the default root; a
// text without "://" gets "http://" in front; the result must be a URL with a scheme and a
// host (any scheme, a path is kept), else "Provider error: Invalid Ollama base URL. Update
// it in Settings.".
Url resolveOllamaBaseURL(std::string_view address);

}  // namespace velto::app
