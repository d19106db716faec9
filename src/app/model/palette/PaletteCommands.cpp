/*
 * Holds the one constexpr table of palette commands, the reserved window keys built from fixed
 * keys and every hot-key choice Settings offers, and a compile-time check of the table against
 * those keys. The lookups and performPaletteCommand read only that table: a row's need decides
 * whether the command is enabled, and its operations decide whether it runs on the application, on
 * a given palette, or through a request for the palette to answer later.
 */
#include "app/model/palette/PaletteCommands.hpp"

#include <algorithm>
#include <array>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/Routing.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/SettingsContent.hpp"

namespace velto::app {

namespace {

// Designated initializers leave every modifier not named false, so ctrlKey("C") is Ctrl alone with
// C.
constexpr PaletteShortcut ctrlKey(std::string_view key) { return {.ctrl = true, .key = key}; }
constexpr PaletteShortcut ctrlShiftKey(std::string_view key) { return {.ctrl = true, .shift = true, .key = key}; }
constexpr PaletteShortcut ctrlAltKey(std::string_view key) { return {.ctrl = true, .alt = true, .key = key}; }
constexpr PaletteShortcut ctrlAltShiftKey(std::string_view key) {
    return {.ctrl = true, .alt = true, .shift = true, .key = key};
}

using enum PaletteCommand;
using enum PaletteCommandNeed;
using enum PaletteToolbarGroup;

// The row order is what paletteCommands() hands out, so moving a row moves the command on the
// toolbar and in the footer; the menus order by trayMenu and windowMenu instead.
constexpr std::array commands{
    PaletteCommandInfo{.id = run, .title = "Run", .icon = "media-playback-start", .fallbackIcon = "SP_MediaPlay",
                       .key = {.key = "Enter"}, .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Run selected prompt", .footerTitle = "Run",
                       .contextMenuGroup = 1,
                       .menuTitle = "Run Selected Prompt", .trayMenu = {1, 30}, .windowMenu = {3, 10},
                       .paletteOperation = [](PaletteModel& palette) { palette.runSelectedPrompt(); },
                       .request = "velto.requestRunSelectedPrompt"},
    PaletteCommandInfo{.id = copy, .title = "Copy", .icon = "edit-copy", .fallbackIcon = "SP_FileDialogDetailedView",
                       .key = ctrlKey("C"), .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Copy selected prompt body", .footerTitle = "Copy",
                       .contextMenuGroup = 1, .keyYieldsToSelectedText = true,
                       .menuTitle = "Copy Selected Prompt", .trayMenu = {1, 40}, .windowMenu = {4, 10},
                       .paletteOperation = [](PaletteModel& palette) { palette.copySelectedPrompt(); },
                       .request = "velto.requestCopySelectedPrompt"},
    PaletteCommandInfo{.id = edit, .title = "Edit", .icon = "document-edit",
                       .fallbackIcon = "SP_FileDialogContentsView", .key = ctrlKey("E"), .need = prompt,
                       .toolbarGroup = navigation, .toolbarToolTip = "Edit selected prompt", .footerTitle = "Edit",
                       .contextMenuGroup = 1,
                       .menuTitle = "Edit Selected Prompt", .trayMenu = {1, 50}, .windowMenu = {3, 20},
                       .paletteOperation = [](PaletteModel& palette) { palette.editSelectedPrompt(); },
                       .request = "velto.requestEditSelectedPrompt"},
    PaletteCommandInfo{.id = share, .title = "Share...", .icon = "document-send", .fallbackIcon = "SP_ArrowRight",
                       .need = prompt, .contextMenuGroup = 2,
                       .paletteOperation =
                           [](PaletteModel& palette) {
                               // With no prompt acted on, Share does nothing; having no menu place
                               // and no request, it runs only where a surface holds the palette.
                               if (const auto prompt = palette.actedOnPrompt()) palette.sharePrompt(*prompt);
                           }},
    PaletteCommandInfo{.id = newPrompt, .title = "New Prompt", .icon = "list-add",
                       .fallbackIcon = "SP_FileDialogNewFolder", .key = ctrlKey("N"), .need = nothing,
                       .toolbarGroup = primaryAction, .toolbarToolTip = "New Prompt", .footerTitle = "New",
                       .menuTitle = "New Prompt", .trayMenu = {1, 20}, .windowMenu = {1, 20},
                       .windowKey = ctrlAltShiftKey("N"),
                       .paletteOperation = [](PaletteModel& palette) { palette.newPrompt(); },
                       .request = "velto.requestNewPrompt"},
    PaletteCommandInfo{.id = reload, .title = "Reload", .icon = "view-refresh", .fallbackIcon = "SP_BrowserReload",
                       .key = ctrlKey("R"), .need = workspace,
                       .toolbarGroup = primaryAction, .toolbarToolTip = "Reload Prompts", .footerTitle = "Reload",
                       .menuTitle = "Reload Prompts", .trayMenu = {2, 20}, .windowMenu = {1, 40},
                       .windowKey = ctrlAltShiftKey("R"),
                       // Without a workspace the load ends at once.
                       .appOperation = [](AppContext& context) { context.state.loadPrompts(); }},
    PaletteCommandInfo{.id = settings, .title = "Settings", .icon = "preferences-system",
                       .fallbackIcon = "SP_ComputerIcon", .need = nothing, .toolbarGroup = automatic,
                       .menuTitle = "Settings...", .trayMenu = {4, 10}, .windowMenu = {1, 50},
                       .windowKey = ctrlKey(","), .trayShowsWindowKey = true,
                       .appOperation =
                           [](AppContext& context) {
                               // A missing settingsOpener leaves Settings without effect.
                               if (const auto& opener = context.state.services().settingsOpener) {
                                   opener->openSettings();
                               }
                           }},
    PaletteCommandInfo{.id = support, .title = "Support", .icon = "help-browser", .fallbackIcon = "SP_DialogHelpButton",
                       .need = nothing, .toolbarGroup = automatic, .toolbarToolTip = "Open Support",
                       .menuTitle = "Support...", .trayMenu = {4, 20}, .windowMenu = {2, 10},
                       .windowKey = ctrlKey("?"),
                       .appOperation =
                           [](AppContext& context) {
                               // Support opens nothing here; it only posts a notification through
                               // the context.
                               context.notifications.post(notification::requestOpenSupportWindow);
                           }},
};

// The keys no window key may take, as reservedWindowKeys() lists them.
constexpr PaletteShortcut fixedReservedKeys[] = {
    quitKey, closeWindowKey,
    // What Qt's text fields do with Ctrl on Linux (deleting to a line's end and the whole line
    // under GNOME's key bindings).
    ctrlKey("A"), ctrlKey("C"), ctrlKey("V"), ctrlKey("X"), ctrlKey("Z"), ctrlKey("Y"), ctrlShiftKey("Z"),
    ctrlKey("K"), ctrlKey("U"),
    // The desktop's.
    ctrlAltKey("T"), ctrlAltKey("L"),
};

// Every hot key Settings offers, the default among them; a hot key's modifiers hold no Super,
// which a window key never has.
constexpr ShortcutModifiers hotKeyModifiers = shortcutModifiers(hotkey::defaultModifiers);
// The reserved entries built below carry only Ctrl, Alt and Shift, so this keeps a hot key with
// Super from being reserved as a different key.
static_assert(!hotKeyModifiers.meta);
// Makes sure the default hot key is one of the choices, and so among the reserved keys added
// below.
static_assert(std::ranges::any_of(shortcutKeyChoices, [](const ShortcutKeyChoice& choice) {
    return choice.keyCode == hotkey::defaultKeyCode;
}));

constexpr auto reservedKeys = [] {
    // Sized to the fixed keys plus one entry per hot-key choice, so every slot is written and next
    // ends at the array's size.
    std::array<PaletteShortcut, std::size(fixedReservedKeys) + shortcutKeyChoices.size()> keys{};
    std::size_t next = 0;
    for (const PaletteShortcut& key : fixedReservedKeys) keys[next++] = key;
    for (const ShortcutKeyChoice& choice : shortcutKeyChoices) {
        // Every choice takes the default hot key's modifiers, with the choice's label as the key;
        // the check then compares labels ignoring a letter's case.
        keys[next++] = {.ctrl = hotKeyModifiers.ctrl, .alt = hotKeyModifiers.alt, .shift = hotKeyModifiers.shift,
                        .key = choice.label};
    }
    return keys;
}();

// Fails the build, not the run: giving Reload the window key Ctrl+K would match the reserved
// ctrlKey("K"), and giving Settings Ctrl+E would match Edit's palette key.
static_assert(paletteCommandsWellFormed(commands, reservedKeys),
              "a command without its one row, a row the surfaces cannot carry out, a palette key the palette "
              "cannot match, or a window key that another command, Velto or the desktop already has");

}  // namespace

std::string PaletteShortcut::text() const {
    // No key gives an empty string rather than the modifiers alone.
    return key.empty() ? std::string() : shortcutText({.ctrl = ctrl, .alt = alt, .shift = shift}, key);
}

// A view of the static table, valid for the whole run.
std::span<const PaletteCommandInfo> paletteCommands() { return commands; }

std::span<const PaletteShortcut> reservedWindowKeys() { return reservedKeys; }

const PaletteCommandInfo& paletteCommand(PaletteCommand id) {
    // Every command has its row (the table's check says so).
    return *std::find_if(commands.begin(), commands.end(),
                         [id](const PaletteCommandInfo& info) { return info.id == id; });
}

bool paletteCommandEnabled(PaletteCommand command, bool hasPrompt, bool hasWorkspace) {
    // Example: Reload with hasWorkspace false is disabled whatever hasPrompt is; Run needs only a
    // prompt.
    switch (paletteCommand(command).need) {
        case PaletteCommandNeed::nothing: return true;
        case PaletteCommandNeed::prompt: return hasPrompt;
        case PaletteCommandNeed::workspace: return hasWorkspace;
    }
    // Reached only for a value outside the three needs.
    return false;
}

void performPaletteCommand(PaletteCommand command, AppContext& context, PaletteModel* palette) {
    const PaletteCommandInfo& info = paletteCommand(command);
    // The check proves each row has exactly one operation, so at most one of the first two
    // branches applies to a row.
    if (info.appOperation) {
        info.appOperation(context);
    } else if (palette) {
        info.paletteOperation(*palette);
    } else if (!info.request.empty()) {
        // Without a palette, the request goes to dispatchPaletteAction with the context's
        // notification center and scheduler; a palette command without a request, such as Share,
        // then does nothing.
        dispatchPaletteAction(context.notifications, context.scheduler, info.request);
    }
}

}  // namespace velto::app
