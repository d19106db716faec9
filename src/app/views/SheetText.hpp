#pragma once

// The type sizes of the run sheet and the new-prompt sheet, and their labels, whose
// secondary colour is the window text's, faded, so that it reads on a light and on a dark
// window.

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace velto::app::sheet {

QFont headlineFont(const QFont& base);  // section titles: a little larger, semibold
QFont subheadlineFont(const QFont& base, QFont::Weight weight = QFont::Normal);
QFont captionFont(const QFont& base, QFont::Weight weight = QFont::Normal);
QFont caption2Font(const QFont& base, QFont::Weight weight = QFont::Normal);

// Draws the label's text in the secondary colour, kept in step when the palette changes.
void makeSecondary(QWidget* label);

// A label in `font`, in the secondary colour when `isSecondary`.
QLabel* label(const QString& text, const QFont& font, bool isSecondary, QWidget* parent = nullptr);

}  // namespace velto::app::sheet
