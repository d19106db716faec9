#pragma once

// Names for the icon-only buttons that Qt adds by itself, which a screen reader would
// otherwise meet without one.

class QLineEdit;
class QToolBar;

namespace velto::app {

// The button that holds the items a narrow toolbar cannot show: "More".
void nameOverflowButton(QToolBar* toolbar);

// The button that empties a field: "Clear" (once the field has its clear button).
void nameClearButton(QLineEdit* field);

}  // namespace velto::app
