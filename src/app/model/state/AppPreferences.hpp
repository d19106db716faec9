#pragma once

// The application's settings that are not secrets, in the preferences file it shares with
// the command line ($XDG_CONFIG_HOME/velto/com.velto.app.json). Every read looks at the
// file at that moment (and parses it again only when it changed), so workers (the run
// intent, the prompt query) may read at any time.
// A value of the wrong type, or a number out of its range, reads as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Preferences.hpp"

namespace velto::app {

enum class LLMProviderSelection { openai, anthropic, ollama, apple, auto_ };

// Exact, case-sensitive raw values: "openai", "anthropic", "ollama", "apple", "auto".
std::optional<LLMProviderSelection> llmProviderSelection(std::string_view raw);
std::string_view rawValue(LLMProviderSelection selection);

namespace prefkey {
inline constexpr std::string_view workspacePath = "velto.workspacePath";
inline constexpr std::string_view provider = "velto.provider";
inline constexpr std::string_view openaiModel = "velto.openaiModel";
inline constexpr std::string_view anthropicModel = "velto.anthropicModel";
inline constexpr std::string_view ollamaModel = "velto.ollamaModel";
inline constexpr std::string_view ollamaBaseURL = "velto.ollamaBaseURL";
inline constexpr std::string_view allowTribeRunHistory = "velto.allowTribeRunHistory";
inline constexpr std::string_view showDockIcon = "velto.showDockIcon";
inline constexpr std::string_view defaultSecretGists = "velto.defaultSecretGists";
inline constexpr std::string_view allowHighConfidentialitySharing = "velto.allowHighConfidentialitySharing";
inline constexpr std::string_view openPaletteKeyCode = "velto.openPaletteKeyCode";
inline constexpr std::string_view openPaletteModifiers = "velto.openPaletteModifiers";
}  // namespace prefkey

// Stored hot keys keep the macOS modifier bits and virtual key codes; each bit is named after
// the Linux key it stands for (the Command bit is Ctrl, Option Alt, Control Super).
namespace hotkey {
inline constexpr std::uint32_t ctrlBit = 0x0100;
inline constexpr std::uint32_t shiftBit = 0x0200;
inline constexpr std::uint32_t capsLockBit = 0x0400;  // ignored
inline constexpr std::uint32_t altBit = 0x0800;
inline constexpr std::uint32_t metaBit = 0x1000;  // Super, shown "Meta"
inline constexpr std::uint32_t defaultModifiers = altBit | shiftBit | ctrlBit;
inline constexpr std::uint32_t defaultKeyCode = 1;  // S
}  // namespace hotkey

// Linux modifiers of a shortcut, in the order Qt shows them.
struct ShortcutModifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;

    bool any() const { return ctrl || alt || shift || meta; }
    friend bool operator==(const ShortcutModifiers&, const ShortcutModifiers&) = default;
};

// The keys of a stored mask; Caps Lock and the other bits are ignored.
constexpr ShortcutModifiers shortcutModifiers(std::uint32_t mask) {
    return ShortcutModifiers{.ctrl = (mask & hotkey::ctrlBit) != 0,
                             .alt = (mask & hotkey::altBit) != 0,
                             .shift = (mask & hotkey::shiftBit) != 0,
                             .meta = (mask & hotkey::metaBit) != 0};
}

// Every shortcut shown to a person: "Ctrl+Alt+Shift+S", "Ctrl+,", "Enter".
std::string shortcutText(ShortcutModifiers modifiers, std::string_view key);

// The key's name ("S", "5", "=", "Space"), or "?" for a code with no name.
std::string keyCodeToString(std::uint32_t keyCode);
// The character the key types on a US layout (' ' for Space), or nothing for "?" codes.
std::optional<char> keyCodeCharacter(std::uint32_t keyCode);

class AppPreferences {
public:
    // The application's domain in the default folder, named at this call.
    AppPreferences();
    // The application's domain in `folder` (tests).
    explicit AppPreferences(std::filesystem::path folder);

    const Preferences& store() const { return store_; }
    Preferences& store() { return store_; }

    std::optional<std::string> string(std::string_view key) const { return store_.string(key); }
    // Absent (or not a Boolean) reads as false.
    bool boolean(std::string_view key) const { return store_.boolean(key).value_or(false); }
    // A whole number within 0 ... 4294967295, else absent.
    std::optional<std::uint32_t> unsigned32(std::string_view key) const;

    void setProviderSelection(LLMProviderSelection selection);
    // The stored Boolean; true when none is stored (a value of another type counts as none).
    bool defaultSecretGists() const;
    // The stored mask, or Ctrl+Alt+Shift (defaultModifiers) when absent. Nothing writes it.
    std::uint32_t openPaletteModifiers() const;
    // The stored key code; absent or 0 means 1 (S).
    std::uint32_t openPaletteKeyCode() const;
    // "Ctrl+Alt+Shift+S" for the default hot key.
    std::string openPaletteShortcutDisplayString() const;

private:
    Preferences store_;
};

}  // namespace velto::app
