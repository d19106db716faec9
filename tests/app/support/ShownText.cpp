/*
 * Collects the texts a window shows, each turned into the plain text Qt would render, and checks
 * them three ways: for a literal substring, for direction controls and for left-to-right layout.
 * Labels are read by their text format and tool tips by Qt's rich-text guess. Read-only
 * PlainTextFields are read through their accessible text interface, and windows by the title their
 * native handle carries.
 */
#include "support/ShownText.hpp"

#include <QAccessible>
#include <QLabel>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <QWindow>

#include "app/views/PlainTextField.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app::testing {

namespace {

// Renders the HTML in a throwaway document and keeps its plain text, so "<b>x</b> &amp;" comes out
// as "x &".
QString textOfMarkup(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString shownLabelText(const QLabel& label) {
    // Plain text is shown as written and automatic text follows Qt's guess; any other format is
    // read as HTML.
    switch (label.textFormat()) {
        case Qt::PlainText: return label.text();
        case Qt::AutoText: return shownAutoText(label.text());
        default: return textOfMarkup(label.text());
    }
}

}  // namespace

std::string withMarkup(std::string_view field) {
    // Every piece changes when Qt renders it: the tags vanish and "&amp;" becomes "&". A test that
    // finds this string whole therefore knows the field was shown literally.
    return std::string(field) +
           " <h1>Big</h1> <a href='https://example.com/'>link</a> <img src='/tmp/velto-markup.png'> &amp; &File";
}

QString shownAutoText(const QString& text) { return Qt::mightBeRichText(text) ? textOfMarkup(text) : text; }

std::vector<std::string> shownTexts(const QWidget& root) {
    QList<const QWidget*> widgets{&root};
    // findChildren searches the whole tree, so nested widgets and child windows such as open
    // message boxes are included.
    for (const QWidget* child : root.findChildren<QWidget*>()) widgets << child;
    std::vector<std::string> shown;
    for (const QWidget* widget : widgets) {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) shown.push_back(shownLabelText(*label).toStdString());
        if (!widget->toolTip().isEmpty()) shown.push_back(shownAutoText(widget->toolTip()).toStdString());
        // What a screen reader says of it, and the text of a box that shows an answer.
        if (!widget->accessibleName().isEmpty()) shown.push_back(widget->accessibleName().toStdString());
        if (!widget->accessibleDescription().isEmpty()) shown.push_back(widget->accessibleDescription().toStdString());
        // Editable boxes are skipped; only read-only ones show an answer.
        if (const auto* box = qobject_cast<const PlainTextField*>(widget); box && box->isReadOnly()) {
            // What the box shows, as a screen reader reads it.
            QAccessibleTextInterface* text =
                QAccessible::queryAccessibleInterface(const_cast<PlainTextField*>(box))->textInterface();
            // Reads from position 0 to characterCount, which is the whole text.
            shown.push_back(text->text(0, text->characterCount()).toStdString());
        }
        // The title the window system gets, after Qt has taken out its "[*]" marks.
        if (widget->isWindow() && widget->windowHandle()) shown.push_back(widget->windowHandle()->title().toStdString());
    }
    return shown;
}

::testing::AssertionResult showsLiterally(const QWidget& root, std::string_view text) {
    const std::vector<std::string> shown = shownTexts(root);
    for (const std::string& each : shown) {
        // A substring match: "Big" is found inside "<h1>Big</h1>" as well.
        if (each.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // The failure lists every non-empty shown text, so the log tells what appeared instead.
    failure << "nothing shows \"" << text << "\"; shown:";
    for (const std::string& each : shown) {
        if (!each.empty()) failure << "\n  \"" << each << "\"";
    }
    return failure;
}

::testing::AssertionResult showsNoDirectionControl(const QWidget& root) {
    for (const std::string& each : shownTexts(root)) {
        // Each UTF-8 string is decoded to code points, so a control that spans several bytes is
        // tested as one character.
        for (const char32_t c : text::codePoints(each)) {
            if (text::isDirectionControl(c)) {
                return ::testing::AssertionFailure() << "a direction control shows in \"" << each << "\"";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult readsLeftToRight(const QString& shown, const QFont& font) {
    QTextLayout layout(shown, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A huge width keeps the whole string on one line, so all x positions lie along the same line.
    line.setLineWidth(1e6);
    layout.endLayout();
    qreal previous = line.cursorToX(0);
    // Steps through cursor positions, which can cover more than one character each. The loop ends
    // when nextCursorPosition stops advancing, which happens at the end of the text.
    for (int at = layout.nextCursorPosition(0), last = 0; at > last; last = at, at = layout.nextCursorPosition(at)) {
        const qreal x = line.cursorToX(at);
        // A run laid out right to left moves the cursor leftwards as positions grow, and this
        // catches it.
        if (x < previous) {
            return ::testing::AssertionFailure()
                   << "\"" << shown.toStdString() << "\" goes back left at position " << at;
        }
        previous = x;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velto::app::testing
