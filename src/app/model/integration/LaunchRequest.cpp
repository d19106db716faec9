/*
 * Reads the velto-app command line into at most one LaunchRequest, builds the --help text and
 * passes a parsed request to DesktopIntents. The options without parameters come from the
 * appShortcuts() table, so a shortcut with a launch gives both its option and its help line.
 * --open-prompt is read here because it carries an id. asksForHelp() is a quick look at the raw
 * arguments; parseLaunchArguments() does the full reading and keeps the first problem it meets.
 */
#include "app/model/integration/LaunchRequest.hpp"

#include <string_view>

#include "app/model/integration/AppShortcuts.hpp"

namespace velto::app {

namespace {

constexpr std::string_view openPromptOption = "--open-prompt";

// Each call builds the shortcut table anew and returns the action of the first launch whose option
// equals the argument; "--new-prompt", for example, gives LaunchAction::newPrompt.
std::optional<LaunchAction> flagAction(std::string_view argument) {
    for (const AppShortcut& shortcut : appShortcuts()) {
        if (shortcut.launch && shortcut.launch->option == argument) return shortcut.launch->action;
    }
    return std::nullopt;
}

}  // namespace

bool asksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Help counts wherever it stands before a "--", even after other options: {"--new-prompt",
        // "-h"} gives true.
        if (argument == "--help" || argument == "-h") return true;
        // Whatever follows "--" is not an option.
        if (argument == "--") return false;
    }
    return false;
}

LaunchArguments parseLaunchArguments(const std::vector<std::string>& arguments) {
    LaunchArguments parsed;
    bool chosen = false;
    // The first request is kept; a second one only sets the error, and the loop's condition then
    // stops the reading.
    const auto choose = [&](LaunchRequest request, std::string_view argument) {
        if (chosen) {
            parsed.error = "velto-app takes one of --open-palette, --new-prompt, --reload-prompts and "
                           "--open-prompt; '" +
                           std::string(argument) + "' is one too many.";
            return;
        }
        chosen = true;
        parsed.request = std::move(request);
    };

    // Help does not stop the loop, so "-h --bogus" gives help=true together with an error.
    for (std::size_t index = 0; index < arguments.size() && !parsed.error; ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else if (auto action = flagAction(argument)) {
            choose(LaunchRequest{*action, {}}, argument);
        } else if (argument == openPromptOption || argument.starts_with(std::string(openPromptOption) + "=")) {
            std::string id;
            if (argument == openPromptOption) {
                if (index + 1 >= arguments.size()) {
                    parsed.error = "--open-prompt needs the id of a prompt.";
                    break;
                }
                // The next argument is taken as the id even when it looks like an option:
                // "--open-prompt --new-prompt" asks for the prompt whose id is "--new-prompt".
                id = arguments[++index];
            } else {
                // "--open-prompt=abc" gives "abc"; "--open-prompt=" gives an empty id, which is
                // refused below.
                id = argument.substr(openPromptOption.size() + 1);
            }
            if (id.empty()) {
                parsed.error = "--open-prompt needs the id of a prompt.";
                break;
            }
            // choose gets the option as typed, so a clash names "--open-prompt" or
            // "--open-prompt=abc" and not the id.
            choose(LaunchRequest{LaunchAction::openPrompt, id}, argument);
        } else if (argument.starts_with("-")) {
            parsed.error = "Unknown option '" + argument + "'.";
        } else {
            parsed.error = "Unexpected argument '" + argument + "'.";
        }
    }
    return parsed;
}

// The option lines for the flags come from launchOptionsHelp() in table order, while --open-prompt
// and help are written out here.
std::string launchHelpText() {
    return "Usage: velto-app [--open-palette | --new-prompt | --reload-prompts | --open-prompt ID]\n"
           "\n"
           "Velto lives in the tray; its hot key (Ctrl+Alt+Shift+S unless changed in Settings) opens the\n"
           "palette. When Velto already runs, velto-app passes the option to it and ends; with no option\n"
           "the running Velto opens its palette. On Wayland, where applications get no hot key, bind\n"
           "'velto-app --open-palette' to a shortcut in the desktop's keyboard settings.\n"
           "\n"
           "Options:\n" +
           launchOptionsHelp() +
           "  --open-prompt ID    Open the palette and the run sheet of the prompt with this id.\n"
           "  -h, --help          Show this help.\n"
           "\n"
           "Scripts reach a running Velto on the session bus: service com.velto.app, object\n"
           "/com/velto/app, interface com.velto.app.Intents (OpenPalette, NewPrompt, ReloadPrompts,\n"
           "OpenPrompt, RunPrompt, FindPrompts, PromptInputKeys).\n";
}

void performLaunchRequest(DesktopIntents& intents, const LaunchRequest& request) {
    switch (request.action) {
        // none does nothing here; following the enum's note, a first instance with no option only
        // starts.
        case LaunchAction::none: return;
        case LaunchAction::openPalette: intents.openPalette(); return;
        case LaunchAction::newPrompt: intents.newPrompt(); return;
        case LaunchAction::reloadPrompts: intents.reloadPrompts(); return;
        case LaunchAction::openPrompt: intents.openPrompt(request.promptId); return;
    }
}

}  // namespace velto::app
