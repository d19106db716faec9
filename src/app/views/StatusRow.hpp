#pragma once

// Lines that come and go (a failure, "stored", an input's issue, why a button is out of use)
// sit in a row that keeps their room while they say nothing, so that a line showing up never
// moves the fields and buttons around it under the pointer.

#include <initializer_list>

class QLabel;
class QWidget;

namespace velto::app {

// Holds `lines` one above the other, hidden while they say nothing: keeps the room of one line
// of its font while none is shown.
QWidget* statusRow(std::initializer_list<QLabel*> lines, QWidget* parent);

// Holds `box`, shown and hidden as a whole: keeps the room `box` takes with every label in it
// empty (one line each) while it is hidden. Its labels should be emptied as it hides.
QWidget* statusRow(QWidget* box, QWidget* parent);

}  // namespace velto::app
