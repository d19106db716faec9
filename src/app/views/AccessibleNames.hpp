#pragma once

// What a screen reader meets in Velto's windows, where Qt's own accessible interfaces fall
// short: names for the icon-only buttons Qt adds by itself, and roles and states Qt gives no
// widget of its own (a link, one of several exclusive choices, a named group, a section
// that opens and closes, a message to be spoken, a window made of a plain widget).
//
// The roles are served by an interface factory installed with the first of these calls. Call
// them while the widget is being built: a screen reader that already asked for the widget
// gets the new interface from then on.

class QAbstractButton;
class QLineEdit;
class QString;
class QToolBar;
class QWidget;

namespace velto::app {

// Serves the interfaces below, and names every drop-down by its accessible name, else by the
// label whose buddy it is (Qt names it by the item it shows). Called once at start; the
// calls below call it too.
void useAccessibleInterfaces();

// The button that holds the items a narrow toolbar cannot show: "More".
void nameOverflowButton(QToolBar* toolbar);

// The button that empties a field: "Clear" (once the field has its clear button).
void nameClearButton(QLineEdit* field);

// A button that reads and acts as a link: role Link, with the press action.
void exposeAsLink(QAbstractButton* button);

// A checkable button that is one of several exclusive choices: role RadioButton (Qt makes a
// checkable button a check box).
void exposeAsChoice(QAbstractButton* button);

// A container of related controls, such as exclusive choices, spoken as `name`: role Grouping.
void exposeAsGroup(QWidget* container, const QString& name);

// A button that opens and closes a section: expandable, and expanded or collapsed. Called
// again whenever the section opens or closes, it tells a screen reader of the change.
void exposeExpanded(QAbstractButton* button, bool expanded);

// A top-level plain widget as the window it is (Qt makes it a filler): role Window.
void exposeAsWindow(QWidget* window);

// A line of text that is spoken when announce() is called: role AlertMessage. Its text is
// its accessible name when set, else a label's text.
void exposeAsAlert(QWidget* line);

// Has a screen reader speak the alert's current text now, though the keyboard stays where it is.
void announce(QWidget* alert);

}  // namespace velto::app
