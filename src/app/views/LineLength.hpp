#pragma once

// A one-line field holds at most Qt's maxLength characters (32,767 by default) and cuts
// whatever goes beyond without a word. Lifting the limit is no way out: QLineEdit lays out
// its whole text at each key, a second per key at a megabyte. So a paste or drop that would
// not fit is refused whole instead, and the person is told: the field keeps its text, and
// what it shows is what is used.

#include <QString>

#include <functional>

class QLineEdit;

namespace velto::app {

// "The value is 1,048,576 characters long: a one-line field holds 32,767. It was not pasted."
QString tooLongForLineMessage(qsizetype length, qsizetype limit);

// Refuses, in `field`, a paste (keys, the context menu, the middle button) or a drop whose
// text would make the field longer than its maxLength; `refused` is told the length the text
// would have had. Without `refused`, a tooltip at the field says so. Typing at the limit is
// left to Qt: the key shows nothing, which is seen at once.
void refuseCutPastes(QLineEdit* field, std::function<void(qsizetype length)> refused = {});

}  // namespace velto::app
