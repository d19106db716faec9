/*
 * Builds each AppStateError case from its kind, the values it carries (none, the path, or the path
 * and the reason) and its message text, through the private CaseError constructor.
 */
#include "app/model/state/AppStateError.hpp"

namespace velto::app {

AppStateError AppStateError::workspaceNotSet() {
    return AppStateError(Kind::workspaceNotSet, {}, "Workspace not set.");
}

AppStateError AppStateError::workspaceMissing(const std::string& workspacePath) {
    return AppStateError(Kind::workspaceMissing, {workspacePath},
                         "The workspace folder '" + workspacePath +
                             "' is missing (moved, deleted or not mounted). Velto lists its prompts again once it "
                             "is back.");
}

// The reason goes into the message as given, inside the parentheses.
AppStateError AppStateError::workspaceUnreadable(const std::string& workspacePath, const std::string& reason) {
    return AppStateError(Kind::workspaceUnreadable, {workspacePath, reason},
                         "The workspace folder '" + workspacePath + "' cannot be read (" + reason +
                             "). Velto lists its prompts again once it can be read.");
}

}  // namespace velto::app
