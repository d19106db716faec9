/*
 * Builds plain settings values from the provider settings state, adds the keyring's keys only for
 * a provider that needs one, and pairs the workspace path with the tribe history setting.
 */
#include "app/model/AppStateSettings.hpp"

#include "app/model/state/AppState.hpp"
#include "app/model/state/ProviderSettingsState.hpp"

namespace velto::app {

ProviderSettings providerSettingsOf(const ProviderSettingsState& state) {
    const ProviderSettingsSource source{
        .setting = [&state](std::string_view key) -> std::optional<std::string> {
            // The provider choice is held as a selection, not as text, so its key answers with the
            // selection's raw value.
            if (key == prefkey::provider) return std::string(rawValue(state.providerSelection()));
            return state.text(key);
        },
        .key = [&state](std::string_view account) {
            // Any account other than the Anthropic key's gets the OpenAI key.
            return account == keyringAccount::anthropicKey ? state.anthropicKey() : state.openAIKey();
        }};
    return readProviderSettings(source, ProviderSettingsRules{});
}

ProviderSettings withProviderKeys(ProviderSettings settings, const ProviderKeys& keys) {
    if (!needsProviderKey(settings.providerSelection)) return settings;
    // An empty answer leaves the keys and their locked flags as they came in.
    if (const auto known = keys.wait()) {
        settings.openAIKey = known->openAI;
        settings.anthropicKey = known->anthropic;
        settings.openAIKeyLocked = known->openAILocked;
        settings.anthropicKeyLocked = known->anthropicLocked;
    }
    return settings;
}

RunRecordingSettings recordingSettingsOf(const AppState& state) {
    return RunRecordingSettings{state.workspacePath(), state.allowTribeRunHistory()};
}

}  // namespace velto::app
