#pragma once

// The command lines the support window hands to a terminal, and the paths they name.

#include <optional>
#include <string>
#include <string_view>

#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

// Stands in for the workspace in commands when none is set; also how callers tell that
// none is set.
inline constexpr std::string_view workspacePathPlaceholder = "<workspace-path>";

// The case's workspace path, trimmed, with a leading "~" expanded, when it is not blank;
// else the application's workspace path, trimmed (not expanded), when it is not blank;
// else the placeholder.
std::string workspacePathForCommands(std::string_view caseWorkspacePath,
                                     const std::optional<std::string>& appWorkspacePath);

// The `velto` installed beside the running `velto-app`.
std::string bundledCLIPath();

// "velto" when an executable `velto` is on the PATH, else `bundledCLI`.
std::string preferredCommand(std::string_view bundledCLI);

// The workspace path as one shell argument in single quotes, safe to paste into sh, bash
// or zsh, interactive or not (a "!" in double quotes would start a history expansion).
std::string quotedWorkspaceArgument(std::string_view workspacePath);

// The command as one shell word: as it is when a shell takes all of it literally ("velto",
// "/usr/bin/velto"), else in single quotes (a program installed under "My Apps").
std::string commandWord(std::string_view command);

enum class DiagnosticsCommand { doctor, reindex, advancedShow, advancedRun };

// The line copied for `kind`; "<id>" and "key=value" are left for the user to replace.
std::string diagnosticsCommandLine(DiagnosticsCommand kind, std::string_view command,
                                   std::string_view workspacePath);
// "Doctor command copied." and its siblings.
std::string_view diagnosticsCommandCopiedStatus(DiagnosticsCommand kind);

// The doctor knows openai, apple and auto; the application's other providers count as
// openai.
std::string_view doctorProviderName(LLMProviderSelection selection);

}  // namespace velto::app
