#pragma once

// The palette's command table: each command the palette offers, written once with what
// every surface shows of it: the toolbar, the footer, a row's context menu, the palette's
// keys and the application menu (the tray menu and the window shortcuts). The surfaces take
// their items, titles, icons, shortcuts and enabled rules from here and carry a command out
// by its id: the palette through PaletteModel::perform, the application menu by posting the
// command's request to the palette (or through its own operation where it has none).

#include <span>
#include <string>
#include <string_view>

namespace velto::app {

enum class PaletteCommand { run, copy, edit, share, newPrompt, reload, settings, support };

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

    bool empty() const { return key.empty(); }
    // Ctrl and a one-character key, nothing else held.
    bool isCtrlLetter() const { return ctrl && !alt && !shift && key.size() == 1; }
    // "Enter", "Ctrl+C", "Ctrl+Alt+Shift+N", as shortcutText() shows it; empty for no key.
    std::string text() const;
};

struct PaletteCommandInfo {
    PaletteCommand id{};
    // On the toolbar (also its button's accessible name) and in a row's context menu.
    std::string_view title{};
    // A freedesktop icon name, and the QStyle standard pixmap ("SP_MediaPlay") shown when
    // neither the icon theme nor Velto's own drawing has the icon.
    std::string_view icon{};
    std::string_view fallbackIcon{};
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

    // The application menu's title; empty when the command is not in the application menu.
    std::string_view menuTitle{};
    // The shortcut of the command in Velto's windows, and whether the tray menu shows it.
    PaletteShortcut windowKey{};
    bool trayShowsWindowKey = false;
    // What the application menu posts (after opening the palette) for the palette to carry
    // the command out; empty for a command the application carries out itself.
    std::string_view request{};
};

// Every command, in the toolbar's and the footer's order.
std::span<const PaletteCommandInfo> paletteCommands();
const PaletteCommandInfo& paletteCommand(PaletteCommand id);

// The shortcut of a command in the palette as a person reads it on Linux ("Enter",
// "Ctrl+C"); empty for a command with no key.
std::string paletteShortcutText(PaletteCommand command);

// Whether the command is enabled, given whether there is a prompt to act on and whether a
// workspace is set.
bool paletteCommandEnabled(PaletteCommand command, bool hasPrompt, bool hasWorkspace);

}  // namespace velto::app
