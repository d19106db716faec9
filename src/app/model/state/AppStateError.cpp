#include "app/model/state/AppStateError.hpp"

namespace velto::app {

AppStateError AppStateError::workspaceNotSet() {
    return AppStateError(Kind::workspaceNotSet, {}, "Workspace not set.");
}

}  // namespace velto::app
