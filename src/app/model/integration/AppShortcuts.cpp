/*
 * Lists the application's shortcuts and renders those with a launch into desktop-entry actions and
 * into --help lines. `appShortcuts` builds the list anew on each call. The two renderers walk it
 * in the same order and skip entries without a launch, so both outputs name the same options in
 * the same order.
 */
#include "app/model/integration/AppShortcuts.hpp"

#include <algorithm>

namespace velto::app {

namespace {

// The width of the option column in --help.
constexpr std::size_t optionColumn = 20;

}  // namespace

// With endsWithApplicationName set, {"Run prompt in ", true} is spoken as "Run prompt in "
// followed by applicationName.
std::string ShortcutPhrase::spoken() const {
    std::string phrase(text);
    if (endsWithApplicationName) phrase += applicationName;
    return phrase;
}

// The first entry has no launch, so it appears in neither the desktop actions nor the help text.
std::vector<AppShortcut> appShortcuts() {
    return {
        {"Run Velto Prompt",
         {{"Run Velto prompt"}, {"Run prompt in ", true}, {"Execute Velto prompt"}},
         "Run Prompt",
         "play.fill",
         "media-playback-start",
         std::nullopt},
        {"Open Palette",
         {{"Open Velto Palette"}, {"Open palette in ", true}, {"Search prompts in ", true}},
         "Open Palette",
         "circle.fill",
         "com.velto.app",  // Velto's own icon, installed into the icon theme
         ShortcutLaunch{LaunchAction::openPalette, "open-palette", "--open-palette", "Open the palette."}},
        {"New Prompt",
         {{"New prompt in ", true}, {"Create prompt with ", true}},
         "New Prompt",
         "square.and.pencil",
         "document-new",
         ShortcutLaunch{LaunchAction::newPrompt, "new-prompt", "--new-prompt",
                        "Open the palette and start a new prompt."}},
        {"Reload Prompts",
         {{"Reload prompts in ", true}, {"Refresh prompts in ", true}},
         "Reload Prompts",
         "arrow.clockwise",
         "view-refresh",
         ShortcutLaunch{LaunchAction::reloadPrompts, "reload-prompts", "--reload-prompts",
                        "Reload the prompts of the workspace."}},
    };
}

// With exec "velto", the open-palette entry adds "open-palette;" to the Actions line and a group
// whose Exec line is "velto --open-palette". Every action id ends in ";", and every group starts
// on a new line.
std::string desktopActionsText(std::string_view exec) {
    std::string list = "Actions=";
    std::string groups;
    for (const AppShortcut& shortcut : appShortcuts()) {
        if (!shortcut.launch) continue;
        const ShortcutLaunch& launch = *shortcut.launch;
        list += std::string(launch.desktopAction) + ";";
        groups += "\n[Desktop Action " + std::string(launch.desktopAction) + "]\n";
        groups += "Name=" + std::string(shortcut.shortTitle) + "\n";
        groups += "Icon=" + std::string(shortcut.iconName) + "\n";
        groups += "Exec=" + std::string(exec) + " " + std::string(launch.option) + "\n";
    }
    return list + "\n" + groups;
}

std::string launchOptionsHelp() {
    std::string lines;
    for (const AppShortcut& shortcut : appShortcuts()) {
        if (!shortcut.launch) continue;
        std::string option(shortcut.launch->option);
        // Pads the option to the 20-character column, or one space past it when it is longer, so a
        // summary never touches its option: "--open-palette" (14 characters) gets 6 spaces.
        option.resize(std::max(option.size() + 1, optionColumn), ' ');
        lines += "  " + option + std::string(shortcut.launch->summary) + "\n";
    }
    return lines;
}

}  // namespace velto::app
