#pragma once

// How the Settings tabs lay out their pages: titled sections of form rows, lines of help,
// links that open an address, and pages that scroll.

#include <QString>

#include <functional>

class QAbstractButton;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace velto::app {

// Widest a text or key field gets.
inline constexpr int settingsFieldWidth = 280;

// A titled section whose rows are laid out as a form (label, then field).
QGroupBox* settingsSection(const QString& title, QFormLayout*& rows, QWidget* parent);

// A wrapped line of help in the palette's secondary text colour.
QLabel* secondaryText(const QString& text, QWidget* parent);

// A row that holds `widget` at its natural width, on the left.
QHBoxLayout* leftAligned(QWidget* widget);

// A link in the palette's link colour, one Tab stop with a focus mark; activating it calls `open`.
QAbstractButton* linkText(const QString& title, std::function<void()> open, QWidget* parent);

// Gives the labels of every form on `page` the width of the widest, so that the fields of
// all its sections start in one column.
void alignFormLabels(QWidget* page);

// A tab page that scrolls its sections vertically when the window is shorter than they are;
// it never scrolls sideways, so it asks for the least width its sections need. Sections are
// added to the returned layout; a stretch keeps them at the top.
QWidget* scrollingPage(QVBoxLayout*& sections, QWidget* parent);

}  // namespace velto::app
