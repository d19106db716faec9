#pragma once

// What every view draws with: the library's UTF-8 text as Qt text, outside text kept plain,
// and the colours derived from the current palette (so that they follow a light or dark
// desktop).

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <string_view>
#include <vector>

class QLabel;

namespace velto::app {

inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Outside text (from a Promptfile, a model, GitHub, the person) shows as it is written,
// never as markup: a label takes it as Qt::PlainText; where Qt guesses rich text from the
// text itself (a tool tip, a message box's informative text), it goes through literalText;
// a window title keeps a "[*]" of its own through literalWindowTitle. All three show it
// through outsideText, as does every view that sets or paints outside text itself.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QString literalText(const QString& text);
QString literalWindowTitle(QString text);

// Outside text as a view of several lines shows it (an answer, a goal, an error): each
// direction control (text::isDirectionControl: a mark, an embedding, override or isolate, or
// the character that ends one) as a visible "\u{202E}", so that none can reorder what is read
// around it (a title with U+202E before "gnp.exe" would read "exe.png", one with U+200F before
// "1111 2222" would read "2222 1111"); every control character but the line feed and the tab
// as the command line writes it ("\x1B", "\u{9B}", "\u{2028}"), a carriage return before a
// line feed left out. Everything else stays as written, right-to-left letters included.
QString outsideText(const QString& text);
// Outside text as one line shows it (a row, a title, a chip, an accessible name): as outsideText
// does, and the line feed, the tab and the carriage return as "\n", "\t" and "\r", so that none
// splits or clips the line.
QString oneLineOutsideText(const QString& text);

enum class ShownEscapes { manyLines, oneLine };
// `text` with the escapes of outsideText (manyLines) or oneLineOutsideText (oneLine); when
// `lineLimit` is positive, a line longer than that many characters is shown in pieces of at
// most that many, broken after a space near the limit where there is one.
QString shownOutsideText(QStringView text, ShownEscapes escapes, qsizetype lineLimit = 0);

// How a view of several lines shows one character of outside text, as shownOutsideText with
// ShownEscapes::manyLines does: an empty string where it shows as written, else its escape.
QString manyLinesEscape(char16_t c);

// The text a screen reader is given for outside text: its start (abbreviatedText) as one line
// shows it, so that it says what the row or the field shows.
QString accessibleText(const QString& text);

// A text for a word-wrapped label: each of its lines up to oneLineCharacterLimit characters and
// at most wrappedCharacterLimit characters in all, each cut marked by "…", as outsideText shows
// it. A label lays out and measures all it holds, again for every width it is asked about.
inline constexpr qsizetype wrappedCharacterLimit = 16384;
QString wrappedOutsideText(const QString& text);

// The most characters one line of text can show, well beyond the widest screen.
inline constexpr qsizetype oneLineCharacterLimit = 4096;
// What of a text one line elided with `mode` can show: the whole text up to
// oneLineCharacterLimit characters, else its start (its end for Qt::ElideLeft; both for
// Qt::ElideMiddle) up to that limit. Measuring and eliding a text take time in proportion to
// all of it, at every paint: a title of a megabyte took seconds. Cuts no character in two.
QString oneLineText(const QString& text, Qt::TextElideMode mode = Qt::ElideRight);

// The most characters of outside text a tool tip, an accessible name or description, or a
// window title carries: they hold it whole, and a megabyte of title would go to the window
// manager, the screen reader and every tool tip as it is.
inline constexpr std::size_t echoCharacterLimit = 200;
// `text` up to `limit` characters, else its start and "…" (text::abbreviated). Takes time in
// proportion to the part it keeps.
QString abbreviatedText(const QString& text, std::size_t limit = echoCharacterLimit);

QColor withOpacity(QColor colour, double opacity);
bool isDark(const QPalette& palette);
// Text that is not the main content: the window text, faded, so it reads on any background.
QColor secondaryText(const QPalette& palette);
// The red of errors and warnings: darker on a light window, lighter on a dark one.
QColor errorRed(const QPalette& palette);
// Sets the colour a label's (or an editor's) text is drawn in.
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace velto::app
