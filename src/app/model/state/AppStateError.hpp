#pragma once

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

enum class AppStateErrorKind { workspaceNotSet };

// Failures of operations that need the application's state to be complete.
class AppStateError : public CaseError<AppStateErrorKind> {
public:
    using Kind = AppStateErrorKind;
    // "Workspace not set."
    static AppStateError workspaceNotSet();

private:
    using CaseError::CaseError;
};

}  // namespace velto::app
