#pragma once

// The application's shortcuts as data: the run-prompt intent and the three intents
// without parameters, with their phrases, short titles and icons. The desktop entry's
// quick actions and the options of `velto-app --help` are made from this one table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/integration/LaunchRequest.hpp"

namespace velto::app {

inline constexpr std::string_view applicationName = "Velto";

struct ShortcutPhrase {
    std::string_view text;
    // The application's name follows the text ("Run prompt in " + "Velto").
    bool endsWithApplicationName = false;

    std::string spoken() const;
};

// What a shortcut does without parameters: the quick action of the desktop entry and the
// option of velto-app that reach it.
struct ShortcutLaunch {
    LaunchAction action;
    std::string_view desktopAction;  // "open-palette"
    std::string_view option;         // "--open-palette"
    std::string_view summary;        // the option's line in --help
};

struct AppShortcut {
    std::string_view intentTitle;  // "Run Velto Prompt"
    std::vector<ShortcutPhrase> phrases;
    std::string_view shortTitle;   // "Run Prompt"
    std::string_view systemImage;  // the symbol's name on the Mac ("play.fill")
    std::string_view iconName;     // its counterpart in the freedesktop icon theme
    // Nothing for the run-prompt intent, which needs a prompt and inputs.
    std::optional<ShortcutLaunch> launch;
};

// In order: run prompt, open palette, new prompt, reload prompts. Built anew at each call.
std::vector<AppShortcut> appShortcuts();

// The desktop entry's "Actions=" line and one "[Desktop Action ...]" group per shortcut with
// a launch, each running `exec` with the shortcut's option.
std::string desktopActionsText(std::string_view exec);

// The option lines of --help for the shortcuts with a launch, in table order.
std::string launchOptionsHelp();

}  // namespace velto::app
