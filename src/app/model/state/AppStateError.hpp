#pragma once

#include <string>

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

enum class AppStateErrorKind { workspaceNotSet, workspaceMissing, workspaceUnreadable };

// Failures of operations that need the application's state to be complete.
class AppStateError : public CaseError<AppStateErrorKind> {
public:
    using Kind = AppStateErrorKind;
    // "Workspace not set."
    static AppStateError workspaceNotSet();
    // "The workspace folder '<path>' is missing (moved, deleted or not mounted). Velto lists
    // its prompts again once it is back."
    static AppStateError workspaceMissing(const std::string& workspacePath);
    // "The workspace folder '<path>' cannot be read (<reason>). Velto lists its prompts again
    // once it can be read."
    static AppStateError workspaceUnreadable(const std::string& workspacePath, const std::string& reason);

private:
    using CaseError::CaseError;
};

}  // namespace velto::app
