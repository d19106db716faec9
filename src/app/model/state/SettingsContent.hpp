#pragma once

// What the Settings window shows that follows from a rule rather than from a field: the
// providers it offers, the line under the provider picker, the model picker's rows,
// the hot-key choices, the fixed addresses of its links, and the desktop-search reindex.

#include <QFuture>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

class AppState;
enum class KeyringItemStatus;

// The providers the picker offers, in order. The on-device model does not exist on this
// system (AppState turns a saved "apple" into auto), so its entry is never offered; auto
// stays, and answers with OpenAI.
std::vector<LLMProviderSelection> settingsProviders();
// "OpenAI", "Anthropic", "Ollama (Local)", "Apple Intelligence (Local)" (never offered),
// "Auto (OpenAI)": with no on-device model, auto always answers with OpenAI.
std::string_view providerDisplayText(LLMProviderSelection selection);

// The line under the provider picker.
inline constexpr std::string_view onDeviceModelNote = "Velto has no on-device model on Linux.";

inline constexpr std::array<std::string_view, 10> openAIModels{
    "gpt-5.2", "gpt-5-mini", "gpt-5-nano", "gpt-4.1", "gpt-4.1-mini", "gpt-4.1-nano", "gpt-4o", "gpt-4o-mini",
    "o3", "o3-mini"};
inline constexpr std::array<std::string_view, 3> anthropicModels{
    "claude-3-5-sonnet-latest", "claude-3-5-haiku-latest", "claude-3-opus-latest"};

// One row of a model picker: what it shows and the model name it stands for.
struct ModelPickerRow {
    std::string title;
    std::string value;

    friend bool operator==(const ModelPickerRow&, const ModelPickerRow&) = default;
};

// The extra row after the built-in names ("Custom: " + current) when `current` is not
// exactly (case-sensitive, untrimmed) one of them; nothing otherwise.
std::optional<ModelPickerRow> customModelRow(std::span<const std::string_view> builtIns, const std::string& current);

// The keys the hot-key picker offers, in segment order, with their stored key codes.
struct ShortcutKeyChoice {
    std::string_view label;
    std::uint32_t keyCode;
};
inline constexpr std::array<ShortcutKeyChoice, 5> shortcutKeyChoices{
    {{"S", 1}, {"F", 3}, {"P", 35}, {"O", 31}, {"Space", 49}}};

// "Ctrl+Alt+Shift": the modifiers of the default hot key, which every key chosen in Settings
// goes with, in the same words as every other shortcut text.
std::string defaultHotKeyModifiersText();
// "Ctrl+Alt+Shift+S".
std::string defaultHotKeyText();

// Whether the desktop session is Wayland: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE says
// "wayland". Without arguments, both are read from the process environment.
bool isWaylandSession(std::string_view waylandDisplay, std::string_view sessionType);
bool isWaylandSession();

// Whether the user binds the palette command in the desktop's own keyboard settings: on a
// Wayland platform plugin, and in every Wayland session, whichever platform Qt chose. Through
// Xwayland ("xcb") the X11 grab holds only while a window of an X11 application has focus.
bool hotKeyNeedsDesktopBinding(std::string_view platformName, bool waylandSession);

// The line under a provider's key field (`token` false) or the GitHub token (`token` true)
// that says where the secret is or why it is not there: "API key is stored in the
// keyring." only for a stored key, the unreadable and missing keyring in words of their
// own; empty when there is nothing to say.
std::string_view keyringStatusLine(KeyringItemStatus status, bool token);

// A default-prompt installation status that reports a failure (shown in red).
bool isInstallFailure(std::string_view status);

// Pages the Settings window opens in the browser.
namespace settingsLink {
inline constexpr std::string_view openAIModels = "https://platform.openai.com/docs/models";
inline constexpr std::string_view anthropicModels = "https://docs.anthropic.com/en/docs/about-claude/models";
inline constexpr std::string_view ollamaDownload = "https://ollama.com/download";
// The escaped space stays as written: it is part of the address GitHub receives.
inline constexpr std::string_view gitHubNewToken =
    "https://github.com/settings/tokens/new?scopes=gist&description=Velto%20Prompt%20Sharing";
}  // namespace settingsLink

// Rebuilds the desktop search's entries from the loaded prompts. With none loaded, loads
// first, then hands over whatever the list holds after the load, even when it is still
// empty (which leaves the desktop search without prompts). The future ends once the list
// has been handed over.
QFuture<void> reindexDesktopSearch(AppState& state);

}  // namespace velto::app
