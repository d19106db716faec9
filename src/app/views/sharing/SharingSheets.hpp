#pragma once

// The two sharing sheets the Settings window's Sharing tab opens: the user's gist list and
// tribe sharing. The window asks a factory for the sheet of a route: the application's own
// sheets, unless a test gives it another.

#include <functional>

class QDialog;
class QWidget;

namespace velto::app {

struct AppContext;

enum class SharingSheetRoute { gistList, tribeShare };

// Makes the sheet of `route` as a dialog whose parent is `parent` (the Settings window).
// The window opens it window-modal with open(), forgets the route once the dialog has
// finished (however it closed), and deletes it then.
using SharingSheetFactory = std::function<QDialog*(SharingSheetRoute route, AppContext& context, QWidget* parent)>;

// GistListSheet or TribeShareSheet.
QDialog* makeSharingSheet(SharingSheetRoute route, AppContext& context, QWidget* parent);

}  // namespace velto::app
