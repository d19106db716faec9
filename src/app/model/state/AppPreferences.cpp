/*
 * Turns stored preference values into typed settings and display text: provider selections to and
 * from their raw strings, key codes to names and characters, and the palette hot key with its
 * defaults. Key lookups all go through findKey over the fixed keyNames table, so a code missing
 * from it reads as "?" or as no character. Numeric reads go through unsigned32, which drops
 * out-of-range numbers before any default is applied.
 */
#include "app/model/state/AppPreferences.hpp"

#include <array>
#include <utility>

namespace velto::app {

namespace {

// One row of the key table: the stored code, the name shown, and the character the key types.
struct KeyName {
    std::uint32_t code;
    std::string_view name;
    char character;
};

constexpr std::array<KeyName, 42> keyNames{{
    {0, "A", 'a'},  {1, "S", 's'},  {2, "D", 'd'},  {3, "F", 'f'},  {4, "H", 'h'},  {5, "G", 'g'},
    {6, "Z", 'z'},  {7, "X", 'x'},  {8, "C", 'c'},  {9, "V", 'v'},  {11, "B", 'b'}, {12, "Q", 'q'},
    {13, "W", 'w'}, {14, "E", 'e'}, {15, "R", 'r'}, {16, "Y", 'y'}, {17, "T", 't'}, {18, "1", '1'},
    {19, "2", '2'}, {20, "3", '3'}, {21, "4", '4'}, {22, "6", '6'}, {23, "5", '5'}, {24, "=", '='},
    {25, "9", '9'}, {26, "7", '7'}, {27, "-", '-'}, {28, "8", '8'}, {29, "0", '0'}, {30, "]", ']'},
    {31, "O", 'o'}, {32, "U", 'u'}, {33, "[", '['}, {34, "I", 'i'}, {35, "P", 'p'}, {37, "L", 'l'},
    {38, "J", 'j'}, {40, "K", 'k'}, {44, "/", '/'}, {45, "N", 'n'}, {46, "M", 'm'}, {49, "Space", ' '},
}};

// Linear scan; returns the first row with this code, or nullptr, which callers turn into "?" or
// nullopt.
const KeyName* findKey(std::uint32_t code) {
    for (const KeyName& key : keyNames) {
        if (key.code == code) return &key;
    }
    return nullptr;
}

}  // namespace

std::optional<LLMProviderSelection> llmProviderSelection(std::string_view raw) {
    if (raw == "openai") return LLMProviderSelection::openai;
    if (raw == "anthropic") return LLMProviderSelection::anthropic;
    if (raw == "ollama") return LLMProviderSelection::ollama;
    if (raw == "apple") return LLMProviderSelection::apple;
    if (raw == "auto") return LLMProviderSelection::auto_;
    return std::nullopt;
}

std::string_view rawValue(LLMProviderSelection selection) {
    switch (selection) {
        case LLMProviderSelection::openai: return "openai";
        case LLMProviderSelection::anthropic: return "anthropic";
        case LLMProviderSelection::ollama: return "ollama";
        case LLMProviderSelection::apple: return "apple";
        case LLMProviderSelection::auto_: return "auto";
    }
    // Only reached for a value outside the enumerators; gives an empty view.
    return {};
}

// Prefixes always come in the order Ctrl, Alt, Shift, Meta, whatever the mask's bit order; with no
// modifiers the key stands alone, e.g. "Enter".
std::string shortcutText(ShortcutModifiers modifiers, std::string_view key) {
    std::string text;
    if (modifiers.ctrl) text += "Ctrl+";
    if (modifiers.alt) text += "Alt+";
    if (modifiers.shift) text += "Shift+";
    if (modifiers.meta) text += "Meta+";
    text += key;
    return text;
}

std::string keyCodeToString(std::uint32_t keyCode) {
    const KeyName* key = findKey(keyCode);
    return std::string(key ? key->name : "?");
}

std::optional<char> keyCodeCharacter(std::uint32_t keyCode) {
    const KeyName* key = findKey(keyCode);
    if (!key) return std::nullopt;
    return key->character;
}

AppPreferences::AppPreferences() : store_(std::string(Preferences::appDomain)) {}

AppPreferences::AppPreferences(std::filesystem::path folder)
    : store_(std::string(Preferences::appDomain), std::move(folder)) {}

std::optional<std::uint32_t> AppPreferences::unsigned32(std::string_view key) const {
    const auto value = store_.integer(key);
    // The stored integer is signed, so both -1 and 4294967296 read as absent and callers fall back
    // to their defaults.
    if (!value || *value < 0 || *value > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

void AppPreferences::setProviderSelection(LLMProviderSelection selection) {
    store_.set(prefkey::provider, rawValue(selection));
}

bool AppPreferences::defaultSecretGists() const {
    return store_.boolean(prefkey::defaultSecretGists).value_or(true);
}

std::uint32_t AppPreferences::openPaletteModifiers() const {
    return unsigned32(prefkey::openPaletteModifiers).value_or(hotkey::defaultModifiers);
}

std::uint32_t AppPreferences::openPaletteKeyCode() const {
    // A stored 0 and a missing value both end up as 0 here, so both give defaultKeyCode.
    const std::uint32_t code = unsigned32(prefkey::openPaletteKeyCode).value_or(0);
    return code == 0 ? hotkey::defaultKeyCode : code;
}

// With defaults, the mask yields ctrl, alt and shift and code 1 names "S", giving
// "Ctrl+Alt+Shift+S".
std::string AppPreferences::openPaletteShortcutDisplayString() const {
    return shortcutText(shortcutModifiers(openPaletteModifiers()), keyCodeToString(openPaletteKeyCode()));
}

}  // namespace velto::app
