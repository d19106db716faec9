#include "app/model/palette/PaletteCommands.hpp"

#include <algorithm>
#include <array>

#include "app/model/Notifications.hpp"
#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

namespace {

constexpr PaletteShortcut ctrl(std::string_view key) { return {.ctrl = true, .key = key}; }
constexpr PaletteShortcut ctrlAltShift(std::string_view key) {
    return {.ctrl = true, .alt = true, .shift = true, .key = key};
}

using enum PaletteCommand;
using enum PaletteCommandNeed;
using enum PaletteToolbarGroup;

constexpr std::array commands{
    PaletteCommandInfo{.id = run, .title = "Run", .icon = "media-playback-start", .fallbackIcon = "SP_MediaPlay",
                       .key = {.key = "Enter"}, .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Run selected prompt", .footerTitle = "Run",
                       .contextMenuGroup = 1,
                       .menuTitle = "Run Selected Prompt", .request = notification::requestRunSelectedPrompt},
    PaletteCommandInfo{.id = copy, .title = "Copy", .icon = "edit-copy", .fallbackIcon = "SP_FileDialogDetailedView",
                       .key = ctrl("C"), .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Copy selected prompt body", .footerTitle = "Copy",
                       .contextMenuGroup = 1, .keyYieldsToSelectedText = true,
                       .menuTitle = "Copy Selected Prompt", .request = notification::requestCopySelectedPrompt},
    PaletteCommandInfo{.id = edit, .title = "Edit", .icon = "document-edit",
                       .fallbackIcon = "SP_FileDialogContentsView", .key = ctrl("E"), .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Edit selected prompt", .footerTitle = "Edit",
                       .contextMenuGroup = 1,
                       .menuTitle = "Edit Selected Prompt", .request = notification::requestEditSelectedPrompt},
    PaletteCommandInfo{.id = share, .title = "Share...", .icon = "document-send", .fallbackIcon = "SP_ArrowRight",
                       .need = prompt, .contextMenuGroup = 2},
    PaletteCommandInfo{.id = newPrompt, .title = "New Prompt", .icon = "list-add",
                       .fallbackIcon = "SP_FileDialogNewFolder", .key = ctrl("N"), .need = nothing,
                       .toolbarGroup = primaryAction, .toolbarToolTip = "New Prompt", .footerTitle = "New",
                       .menuTitle = "New Prompt", .windowKey = ctrlAltShift("N"),
                       .request = notification::requestNewPrompt},
    PaletteCommandInfo{.id = reload, .title = "Reload", .icon = "view-refresh", .fallbackIcon = "SP_BrowserReload",
                       .key = ctrl("R"), .need = workspace,
                       .toolbarGroup = primaryAction, .toolbarToolTip = "Reload Prompts", .footerTitle = "Reload",
                       .menuTitle = "Reload Prompts", .windowKey = ctrlAltShift("R")},
    PaletteCommandInfo{.id = settings, .title = "Settings", .icon = "preferences-system",
                       .fallbackIcon = "SP_ComputerIcon", .need = nothing, .toolbarGroup = automatic,
                       .menuTitle = "Settings...", .windowKey = ctrl(","), .trayShowsWindowKey = true},
    PaletteCommandInfo{.id = support, .title = "Support", .icon = "help-browser", .fallbackIcon = "SP_DialogHelpButton",
                       .need = nothing, .toolbarGroup = automatic, .toolbarToolTip = "Open Support",
                       .menuTitle = "Support...", .windowKey = ctrl("?")},
};

}  // namespace

std::string PaletteShortcut::text() const {
    return key.empty() ? std::string() : shortcutText({.ctrl = ctrl, .alt = alt, .shift = shift}, key);
}

std::span<const PaletteCommandInfo> paletteCommands() { return commands; }

const PaletteCommandInfo& paletteCommand(PaletteCommand id) {
    // Every command has its row (the table's test says so).
    return *std::find_if(commands.begin(), commands.end(),
                         [id](const PaletteCommandInfo& info) { return info.id == id; });
}

std::string paletteShortcutText(PaletteCommand command) { return paletteCommand(command).key.text(); }

bool paletteCommandEnabled(PaletteCommand command, bool hasPrompt, bool hasWorkspace) {
    switch (paletteCommand(command).need) {
        case PaletteCommandNeed::nothing: return true;
        case PaletteCommandNeed::prompt: return hasPrompt;
        case PaletteCommandNeed::workspace: return hasWorkspace;
    }
    return false;
}

}  // namespace velto::app
