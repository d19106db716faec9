/*
 * Works out what the Settings window shows from fixed rules: the providers offered and their
 * names, the custom model row, the default hot-key texts, the Wayland tests, the keyring status
 * lines and the desktop-search reindex. Each function works only from its arguments, the
 * environment or fixed values, except the reindex, which goes through the application state and
 * loads the prompts first when none are loaded.
 */
#include "app/model/state/SettingsContent.hpp"

#include <QtGlobal>

#include "app/model/state/AppState.hpp"

namespace velto::app {

std::vector<LLMProviderSelection> settingsProviders() {
    // The apple entry is left out; auto comes last.
    return {LLMProviderSelection::openai, LLMProviderSelection::anthropic, LLMProviderSelection::ollama,
            LLMProviderSelection::auto_};
}

std::string_view providerDisplayText(LLMProviderSelection selection) {
    switch (selection) {
        case LLMProviderSelection::openai: return "OpenAI";
        case LLMProviderSelection::anthropic: return "Anthropic";
        case LLMProviderSelection::ollama: return "Ollama (Local)";
        case LLMProviderSelection::apple: return "Apple Intelligence (Local)";
        case LLMProviderSelection::auto_: return "Auto (OpenAI)";
    }
    // A value outside the enumerators falls out of the switch and gets an empty text.
    return {};
}

std::optional<ModelPickerRow> customModelRow(std::span<const std::string_view> builtIns, const std::string& current) {
    for (std::string_view name : builtIns) {
        // The comparison is exact: "gpt-4o" gives no row, while "gpt-4o " with a trailing space
        // gives "Custom: gpt-4o ", and an empty current gives a row titled "Custom: " with an
        // empty value.
        if (name == current) return std::nullopt;
    }
    return ModelPickerRow{"Custom: " + current, current};
}

std::string defaultHotKeyModifiersText() {
    // The shortcut text of the modifiers alone ends in the "+" that would join the key.
    std::string text = shortcutText(shortcutModifiers(hotkey::defaultModifiers), "");
    if (text.ends_with('+')) text.pop_back();
    return text;
}

std::string defaultHotKeyText() {
    // The same modifiers as the text above, joined to the default key's name by shortcutText.
    return shortcutText(shortcutModifiers(hotkey::defaultModifiers), keyCodeToString(hotkey::defaultKeyCode));
}

bool isWaylandSession(std::string_view waylandDisplay, std::string_view sessionType) {
    // A set WAYLAND_DISPLAY decides alone: it gives true even when the session type says "x11",
    // while an empty one with "x11" gives false.
    return !waylandDisplay.empty() || sessionType == "wayland";
}

bool isWaylandSession() {
    return isWaylandSession(qEnvironmentVariable("WAYLAND_DISPLAY").toStdString(),
                            qEnvironmentVariable("XDG_SESSION_TYPE").toStdString());
}

bool hotKeyNeedsDesktopBinding(std::string_view platformName, bool waylandSession) {
    // So "xcb" inside a Wayland session still needs the desktop binding, and a platform name such
    // as "wayland-egl" needs it outside one too.
    return waylandSession || platformName.starts_with("wayland");
}

std::string_view keyringStatusLine(KeyringItemStatus status, bool token) {
    switch (status) {
        // For the token, a stored item gets no line.
        case KeyringItemStatus::stored: return token ? "" : "API key is stored in the keyring.";
        case KeyringItemStatus::unreadable:
            return token ? "The token could not be read from the keyring."
                         : "The API key could not be read from the keyring.";
        case KeyringItemStatus::noKeyring:
            return token ? "No keyring is available: the token cannot be stored."
                         : "No keyring is available: API keys cannot be stored.";
        case KeyringItemStatus::unknown:
        // Nothing to report when the state is not yet known or no item is stored.
        case KeyringItemStatus::absent: return "";
    }
    return "";
}

// The prefix test is case-sensitive and must match at the very start.
bool isInstallFailure(std::string_view status) { return status.starts_with("Install failed:"); }

QFuture<void> reindexDesktopSearch(AppState& state) {
    // With prompts already loaded, the reindex happens at once and the future returned is already
    // finished.
    if (!state.prompts().empty()) {
        state.desktopSearch()->reindex(state.prompts());
        return QtFuture::makeReadyFuture();
    }
    // Runs on the state's thread, and never once the state is gone.
    return state.loadPrompts().then(&state, [&state] { state.desktopSearch()->reindex(state.prompts()); });
}

}  // namespace velto::app
