#pragma once

// The command line of `velto-app`: at most one request for the application. The first
// instance does it itself once it runs; a second one hands it to the first over D-Bus and
// ends.

#include <optional>
#include <string>
#include <vector>

#include "app/model/integration/DesktopIntents.hpp"

namespace velto::app {

enum class LaunchAction {
    // No option: a first instance only starts; a second one reopens the first, which
    // opens the palette.
    none,
    openPalette,
    newPrompt,
    reloadPrompts,
    openPrompt,
};

struct LaunchRequest {
    LaunchAction action = LaunchAction::none;
    std::string promptId;  // for openPrompt

    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

struct LaunchArguments {
    bool help = false;
    LaunchRequest request;
    // Set for a command line that asks for nothing sensible; the text names the culprit.
    std::optional<std::string> error;
};

// Reads the arguments after the program name (Qt's own options already removed).
LaunchArguments parseLaunchArguments(const std::vector<std::string>& arguments);

// Whether the raw command line asks for help, looked at before anything starts.
bool asksForHelp(const std::vector<std::string>& arguments);

// The text of `velto-app --help`.
std::string launchHelpText();

// What the first instance does for its own command line, once it runs.
void performLaunchRequest(DesktopIntents& intents, const LaunchRequest& request);

}  // namespace velto::app
