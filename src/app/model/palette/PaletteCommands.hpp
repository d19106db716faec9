#pragma once

// The palette's command table: each command the palette offers, written once with what
// every surface shows of it (the toolbar, the footer, a row's context menu, the palette's
// keys, the tray menu and the window shortcuts) and with what it does. A new command is its
// id below (named in isPaletteCommand() too) and its row in PaletteCommands.cpp, plus its
// operation; the table's check stops the build on a row or a key that could not work. Every
// surface carries a command out through performPaletteCommand(), the one place that reads a
// row's operation.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velto::app {

class PaletteModel;
struct AppContext;

// One byte, so that the table's check can ask every value whether it is a command (a number
// that does not fit stops the build).
enum class PaletteCommand : std::uint8_t { run, copy, edit, share, newPrompt, reload, settings, support };

// Whether `command` is one of the commands above, whatever its number. The switch names each
// of them, and the build stops when one is added above and not here; the table's check then
// wants its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool isPaletteCommand(PaletteCommand command) {
    switch (command) {
        case PaletteCommand::run:
        case PaletteCommand::copy:
        case PaletteCommand::edit:
        case PaletteCommand::share:
        case PaletteCommand::newPrompt:
        case PaletteCommand::reload:
        case PaletteCommand::settings:
        case PaletteCommand::support: return true;
    }
    return false;
}
#pragma GCC diagnostic pop

// When a command is enabled: always, while there is a prompt to act on, or while a
// workspace is set (an empty path counts as set).
enum class PaletteCommandNeed { nothing, prompt, workspace };

// Where the toolbar puts a command: before the search field, after it, or at its end.
enum class PaletteToolbarGroup { none, navigation, primaryAction, automatic };

// A key with the modifiers held with it; no key when `key` is empty.
struct PaletteShortcut {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::string_view key{};

    constexpr bool empty() const { return key.empty(); }
    // Ctrl and one letter or digit, nothing else held: the keys the palette's key table
    // matches to a command (PaletteInteractionModel::keyboardAction).
    constexpr bool isCtrlCharacter() const {
        if (!ctrl || alt || shift || key.size() != 1) return false;
        const char c = key.front();
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    }
    // Enter with nothing held: the list's Return, which the key table gives to Run.
    constexpr bool isPlainEnter() const { return !ctrl && !alt && !shift && key == "Enter"; }
    // Ctrl, perhaps with Alt and Shift, and one printable character: the keys a window key
    // may be. Without Ctrl a key types into a field or is the desktop's (Alt+F4, Alt+Tab);
    // a named key moves or deletes in a field (Ctrl+Left, Ctrl+Delete) or is the desktop's
    // (Ctrl+Alt+Delete, Ctrl+Alt+F1).
    constexpr bool isCtrlPrintable() const {
        return ctrl && key.size() == 1 && key.front() > ' ' && key.front() < 0x7f;
    }
    // "Enter", "Ctrl+C", "Ctrl+Alt+Shift+N", as shortcutText() shows it; empty for no key.
    std::string text() const;
};

// Quit Velto's key, in every Velto window and beside the tray's item.
inline constexpr PaletteShortcut quitKey{.ctrl = true, .key = "Q"};
// The key that closes the Velto window it is pressed in (the views' DesktopConventions).
inline constexpr PaletteShortcut closeWindowKey{.ctrl = true, .key = "W"};

// Where an application menu puts a command: its group (groups are parted by a separator in
// the tray menu; 0: not in that menu), then its order within the group. The application's
// own items (Open Palette, Set Workspace..., the prompt count, the taskbar toggle, Quit
// Velto) have places of their own among these, in views/shell/AppCommands.cpp. Orders go in
// tens, so that an item fits between two without renumbering them.
struct PaletteMenuPlace {
    int group = 0;
    int order = 0;

    constexpr bool inMenu() const { return group != 0; }
    friend constexpr auto operator<=>(const PaletteMenuPlace&, const PaletteMenuPlace&) = default;
};

struct PaletteCommandInfo {
    PaletteCommand id{};
    // On the toolbar (also its button's accessible name) and in a row's context menu.
    std::string_view title{};
    // A freedesktop icon name, and the QStyle standard pixmap ("SP_MediaPlay") shown when
    // neither the icon theme nor Velto's own drawing has the icon.
    std::string_view icon{};
    std::string_view fallbackIcon{};
    // The palette's key: Ctrl with a letter or digit, or Run's Enter (the table is checked
    // for it where it is written).
    PaletteShortcut key{};
    PaletteCommandNeed need = PaletteCommandNeed::nothing;

    PaletteToolbarGroup toolbarGroup = PaletteToolbarGroup::none;
    // The toolbar's tooltip, followed by " (<key>)" when the command has a key; empty for none.
    std::string_view toolbarToolTip{};
    // The footer's title; empty when the command is not in the footer.
    std::string_view footerTitle{};
    // The group of a row's context menu, groups parted by a separator; 0: not in the menu.
    int contextMenuGroup = 0;
    // A search field with selected text keeps the key (Ctrl+C copies the text).
    bool keyYieldsToSelectedText = false;

    // The application menus' title; empty when the command is in neither.
    std::string_view menuTitle{};
    // The command's places in the tray menu (also the palette's toolbar menu button) and
    // among the window shortcuts every Velto window holds.
    PaletteMenuPlace trayMenu{};
    PaletteMenuPlace windowMenu{};
    // The shortcut of the command in Velto's windows, and whether the tray menu shows it.
    // Ctrl and a character, no other command's key (in the palette or the windows), and none
    // of reservedWindowKeys().
    PaletteShortcut windowKey{};
    bool trayShowsWindowKey = false;

    // What the command does: exactly one of the two.
    // - The palette's operation acts on the palette (its selection, its sheet). A menu
    //   reaches it by opening the palette and posting `request` 0.1 s later, which the palette
    //   answers while it is open; a command in a menu must have one.
    void (*paletteOperation)(PaletteModel& palette) = nullptr;
    std::string_view request{};
    // The application's operation needs no palette, and is the same whichever surface asks.
    void (*appOperation)(AppContext& context) = nullptr;
};

// Whether `table` holds only what the surfaces can carry out: one row for each command; each
// row has one operation; a command in a menu has a title there, and a request when the
// palette carries it out; each palette key is Run's Enter or one the key table matches
// (isCtrlCharacter(), whatever the letter's case), and no two commands share one; each window
// key is Ctrl and a character (isCtrlPrintable()), and is neither another window key, nor any
// command's palette key, nor one of `reservedKeys`. Keys compare ignoring a letter's case.
// The commands are the values `isCommand` accepts, each value of the enum's type asked. The
// command table is checked with it, with reservedWindowKeys() and isPaletteCommand(), at
// compile time.
constexpr bool paletteCommandsWellFormed(std::span<const PaletteCommandInfo> table,
                                         std::span<const PaletteShortcut> reservedKeys,
                                         bool (*isCommand)(PaletteCommand) = isPaletteCommand) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto sameKey = [&lower](const PaletteShortcut& a, const PaletteShortcut& b) {
        if (a.ctrl != b.ctrl || a.alt != b.alt || a.shift != b.shift || a.key.size() != b.key.size()) return false;
        for (std::size_t i = 0; i < a.key.size(); ++i) {
            if (lower(a.key[i]) != lower(b.key[i])) return false;
        }
        return true;
    };
    // A number given to one command out of turn leaves no gap unasked.
    using Number = std::underlying_type_t<PaletteCommand>;
    std::size_t commandCount = 0;
    for (std::size_t number = 0; number <= std::numeric_limits<Number>::max(); ++number) {
        const auto command = static_cast<PaletteCommand>(number);
        if (!isCommand(command)) continue;
        ++commandCount;
        std::size_t rows = 0;
        for (const PaletteCommandInfo& info : table) rows += info.id == command;
        if (rows != 1) return false;
    }
    if (table.size() != commandCount) return false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const PaletteCommandInfo& info = table[i];
        const bool inMenu = info.trayMenu.inMenu() || info.windowMenu.inMenu();
        if ((info.paletteOperation == nullptr) == (info.appOperation == nullptr)) return false;
        if (info.appOperation && !info.request.empty()) return false;
        if (inMenu == info.menuTitle.empty()) return false;
        if (inMenu && info.paletteOperation && info.request.empty()) return false;
        if (info.key.isPlainEnter() ? info.id != PaletteCommand::run
                                    : !info.key.empty() && !info.key.isCtrlCharacter()) {
            return false;
        }
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (!info.key.empty() && sameKey(info.key, table[j].key)) return false;
        }
        if (info.windowKey.empty()) continue;
        if (!info.windowKey.isCtrlPrintable()) return false;
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (sameKey(info.windowKey, table[j].key)) return false;
            if (j > i && sameKey(info.windowKey, table[j].windowKey)) return false;
        }
        for (const PaletteShortcut& reserved : reservedKeys) {
            if (sameKey(info.windowKey, reserved)) return false;
        }
    }
    return true;
}

// The keys no window key may take: Quit Velto's (quitKey) and the one that closes any Velto
// window (closeWindowKey); the Ctrl keys of text fields (select all, copy, paste, cut, undo, redo, delete to
// the line's end, delete the line); every hot key Settings offers, which Open Palette also
// takes in Velto's windows (Ctrl+Alt+Shift+S by default); the desktop's Ctrl+Alt+T (a
// terminal) and Ctrl+Alt+L (lock the screen).
std::span<const PaletteShortcut> reservedWindowKeys();

// Every command, in the toolbar's and the footer's order.
std::span<const PaletteCommandInfo> paletteCommands();
const PaletteCommandInfo& paletteCommand(PaletteCommand id);

// Whether the command is enabled, given whether there is a prompt to act on and whether a
// workspace is set.
bool paletteCommandEnabled(PaletteCommand command, bool hasPrompt, bool hasWorkspace);

// Carries `command` out, whichever surface asks. The application's commands run their
// operation. The palette's run on `palette`; without one (a menu asks), the palette is
// opened and the command's request follows 0.1 s later, for the palette to run it then.
void performPaletteCommand(PaletteCommand command, AppContext& context, PaletteModel* palette = nullptr);

}  // namespace velto::app
