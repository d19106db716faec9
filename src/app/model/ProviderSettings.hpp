#pragma once

// The application's one set of provider rules: which settings a provider is built from,
// read how, and which model provider they choose, with which key, model name and service
// address. The run sheet, the new-prompt sheet and the run-prompt intent read their settings
// with readProviderSettings and build their provider here from that snapshot, so it is safe
// on any thread: no Qt, no shared state, nothing cached.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/state/AppPreferences.hpp"
#include "veltokit/foundation/Url.hpp"
#include "veltokit/providers/ConfiguredProvider.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"

namespace velto::app {

// The provider settings as they stand at one moment, copied out of the application state
// (or read from the preferences file and the keyring by the run-prompt intent). Texts are
// kept as read: the factory decides what is trimmed.
struct ProviderSettings {
    LLMProviderSelection providerSelection = LLMProviderSelection::openai;
    std::string openAIKey;
    std::string openAIModel{providerDefaults::openAIModel};
    std::string anthropicKey;
    std::string anthropicModel{providerDefaults::anthropicModel};
    std::string ollamaModel{providerDefaults::ollamaModel};
    // Empty means the Ollama default.
    std::string ollamaBaseURL;
    // The key's keyring item stayed locked when it was read (its unlock was refused): an
    // empty key is then one that could not be read, not one that is missing.
    bool openAIKeyLocked = false;
    bool anthropicKeyLocked = false;

    friend bool operator==(const ProviderSettings&, const ProviderSettings&) = default;
};

// Where the provider settings are read from: a setting's text by its preference key
// (nothing when there is none), and a key by its keyring account (empty when there is none).
struct ProviderSettingsSource {
    std::function<std::optional<std::string>(std::string_view preferenceKey)> setting;
    std::function<std::string(std::string_view account)> key;
};

// How a reader of the settings treats what it reads.
struct ProviderSettingsRules {
    // Model names are trimmed; otherwise they are kept as read (the Ollama address always is).
    bool trimModelNames = false;
    // Only the key the chosen provider needs is asked for (the other stays empty); otherwise both.
    bool onlyChosenKey = false;
};

// The one reading of the provider settings, for every run and new Promptfile of the
// application: the choice from "velto.provider" (absent or not exactly one of the raw
// values: openai), the model names and the Ollama address (absent: empty, which the
// factory reads as the default), and the keys, each by `rules`.
ProviderSettings readProviderSettings(const ProviderSettingsSource& source, ProviderSettingsRules rules);

// Whether the provider of this choice is built with a key (openai, anthropic and auto, which
// may take OpenAI).
bool needsProviderKey(LLMProviderSelection selection);

// Builds the provider the settings choose, with the model name alone as its request options,
// so that every provider keeps its own temperature, token limit and response format:
//   openai     OpenAI with its public root; the key trimmed (blank: "Missing API key. OpenAI
//              API key not set. Add it in Settings.", or KeychainError::locked when its item
//              stayed locked), the model as stored unless blank ("gpt-4o-mini");
//   anthropic  the same with the Anthropic key and "claude-3-5-sonnet-latest";
//   ollama     the address of resolveOllamaBaseURL, the model as stored unless blank ("llama3.2");
//   apple      the on-device model where the system offers one, else "Provider error: Velto
//              has no on-device model on Linux.";
//   auto       the on-device model when it can answer now in the current locale, else
//              exactly as openai.
// The key is checked before the model name is read. Network providers use the process's
// HTTP client. Throws LLMProviderError, or KeychainError for a key whose item stayed locked.
ConfiguredProvider makeProvider(const ProviderSettings& settings);

// The server a provider made from these settings sends its requests to (serverOf), the line
// its runs wait in; absent for the on-device model and for settings that make no provider (an
// unusable Ollama address), which fail before any request.
std::optional<std::string> providerServer(const ProviderSettings& settings);

// The Ollama service root for a stored address: trimmed; empty gives the default root; a
// text without "://" gets "http://" in front; the result must be a URL with a scheme and a
// host (any scheme, a path is kept), else "Provider error: Invalid Ollama base URL. Update
// it in Settings.".
Url resolveOllamaBaseURL(std::string_view address);

}  // namespace velto::app
