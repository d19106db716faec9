// Editing in the text field gives exactly what Qt's own plain-text editor gives for the same
// keys: random edits with fixed seeds, applied to both, compared after every step. Long lines
// (cut into pieces in the field), lines before and after them, with and without spaces.
//
// Thousands of sequences run in a few seconds because one pair of editors serves them all and
// each step costs what the edit costs: a key press is sent as the press alone (no shortcut
// round, no presses of Shift and Ctrl, no release: neither editor acts on those), both lay out
// their Latin text without shaping (the same characters and cursor stops, a fraction of the
// time), and Qt's editor neither wraps nor throws away the glyphs of a line it has just laid
// out, which it would otherwise shape again to place the cursor after every key.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/views/PlainTextField.hpp"
#include "support/BuildKind.hpp"

namespace velto::app {
namespace {

QString stockText(const QPlainTextEdit& stock) {
    return stock.document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

QString stockSelection(const QPlainTextEdit& stock) {
    return stock.textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// Types `text` as one key press, as a keyboard or an input of a whole character does.
void typeAsOneKey(QWidget* widget, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Presses `key` with `modifiers` held, with the text QTest gives the key.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const char ascii = QTest::keyToAscii(key);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, ascii ? QString(QChar::fromLatin1(ascii)) : QString());
    QApplication::sendEvent(widget, &event);
}

// What the clipboard holds as text after `copy`.
template <class Copy>
QString copiedByEditor(Copy&& copy) {
    QApplication::clipboard()->clear();
    copy();
    return QApplication::clipboard()->text();
}

// A person's edits, drawn at random: both editors get each one.
class EditSequence {
public:
    EditSequence() {
        QFont font = stock_.font();
        font.setStyleStrategy(QFont::PreferNoShaping);
        stock_.setLineWrapMode(QPlainTextEdit::NoWrap);
        for (QWidget* widget : {static_cast<QWidget*>(&stock_), static_cast<QWidget*>(&field_)}) {
            widget->setFont(font);
            widget->resize(700, 300);
            widget->show();
        }
    }

    // Starts a sequence: `start` in both editors, nothing to undo, the cursor at the start.
    void start(unsigned seed, const QString& start) {
        random_.seed(seed);
        clipboard_.clear();
        copies_ = true;
        stock_.setPlainText(start);
        keepGlyphs();
        field_.setText(start);
    }

    // One step; a description of it for a failure's message.
    std::string step() {
        const QString text = field_.text();
        const int pick = below(100);
        if (pick < 22) {
            const QString typed = pieceOfText(false, 12);
            for (const QString& each : characters(typed)) both([&](QWidget* widget) { typeAsOneKey(widget, each); });
            return "type \"" + typed.toStdString() + "\"";
        }
        if (pick < 26) {
            both([](QWidget* widget) { press(widget, Qt::Key_Return); });
            return "Enter";
        }
        if (pick < 36) {
            const int times = 1 + below(below(2) == 0 ? 3 : 60);
            const Qt::Key key = below(2) == 0 ? Qt::Key_Backspace : Qt::Key_Delete;
            for (int i = 0; i < times; ++i) both([key](QWidget* widget) { press(widget, key); });
            return std::string(key == Qt::Key_Backspace ? "Backspace" : "Delete") + " x" + std::to_string(times);
        }
        if (pick < 41) {
            const Qt::Key key = below(2) == 0 ? Qt::Key_Backspace : Qt::Key_Delete;
            const int times = 1 + below(3);
            for (int i = 0; i < times; ++i) {
                both([key](QWidget* widget) { press(widget, key, Qt::ControlModifier); });
            }
            return std::string(key == Qt::Key_Backspace ? "Ctrl+Backspace" : "Ctrl+Delete") + " x" +
                   std::to_string(times);
        }
        if (pick < 55) {
            static const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
            const Qt::Key key = keys[below(2)];
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            if (below(2) == 0) modifiers |= Qt::ShiftModifier;
            if (below(3) == 0) modifiers |= Qt::ControlModifier;
            const int times = 1 + below(below(4) == 0 ? 40 : 4);
            for (int i = 0; i < times; ++i) {
                both([&](QWidget* widget) { press(widget, key, modifiers); });
            }
            return QKeySequence(key | modifiers).toString().toStdString() + " x" + std::to_string(times);
        }
        if (pick < 59) {
            const Qt::Key key = below(2) == 0 ? Qt::Key_Home : Qt::Key_End;
            const Qt::KeyboardModifiers modifiers =
                Qt::ControlModifier | (below(2) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
            both([&](QWidget* widget) { press(widget, key, modifiers); });
            return QKeySequence(key | modifiers).toString().toStdString();
        }
        if (pick < 66 && linesAreRows(text)) {
            // Keys that follow the visual lines: compared where every line is one.
            static const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down};
            const Qt::Key key = keys[below(4)];
            const Qt::KeyboardModifiers modifiers = below(2) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
            const int times = 1 + below(3);
            for (int i = 0; i < times; ++i) {
                both([&](QWidget* widget) { press(widget, key, modifiers); });
            }
            return QKeySequence(key | modifiers).toString().toStdString() + " x" + std::to_string(times);
        }
        if (pick < 80) {
            // As a mouse would select: from and to anywhere, a line's start and a cut included.
            const qsizetype anchor = somePosition(text);
            const qsizetype position = below(4) == 0 ? anchor : somePosition(text);
            QTextCursor cursor = stock_.textCursor();
            cursor.setPosition(static_cast<int>(anchor));
            cursor.setPosition(static_cast<int>(position), QTextCursor::KeepAnchor);
            stock_.setTextCursor(cursor);
            field_.select(anchor, position);
            return "select " + std::to_string(anchor) + ".." + std::to_string(position);
        }
        if (pick < 89) {
            const bool cuts = pick >= 85;
            const QString stockCopy = copiedByEditor([&] { cuts ? stock_.cut() : stock_.copy(); });
            const QString fieldCopy = copiedByEditor([&] { cuts ? field_.cut() : field_.copy(); });
            copies_ = stockCopy == fieldCopy;
            if (!fieldCopy.isEmpty()) clipboard_ = fieldCopy;
            return cuts ? "cut" : "copy";
        }
        if (pick < 96) {
            const QString pasted = below(2) == 0 && !clipboard_.isEmpty() ? clipboard_ : pieceOfText(true, 2500);
            QApplication::clipboard()->setText(pasted);
            both([](QWidget* widget) { press(widget, Qt::Key_V, Qt::ControlModifier); });
            return "paste " + std::to_string(pasted.size()) + " characters";
        }
        both([](QWidget* widget) { press(widget, Qt::Key_A, Qt::ControlModifier); });
        return "select all";
    }

    // Whether the two editors agree; what differs, else empty.
    std::string difference() const {
        std::ostringstream out;
        const QString expected = stockText(stock_);
        if (field_.text() != expected) {
            qsizetype at = 0;
            while (at < expected.size() && at < field_.text().size() && expected[at] == field_.text()[at]) ++at;
            out << "texts differ from " << at << ": expected " << expected.size() << " characters \""
                << expected.mid(std::max<qsizetype>(0, at - 10), 30).toStdString() << "\", got "
                << field_.text().size() << " \"" << field_.text().mid(std::max<qsizetype>(0, at - 10), 30).toStdString()
                << "\"";
        }
        const QTextCursor cursor = stock_.textCursor();
        if (field_.cursorPosition() != cursor.position() || field_.anchorPosition() != cursor.anchor()) {
            out << " cursor " << field_.anchorPosition() << ".." << field_.cursorPosition() << ", expected "
                << cursor.anchor() << ".." << cursor.position();
        }
        if (field_.selectedText() != stockSelection(stock_)) out << " selections differ";
        if (!copies_) out << " copies differ";
        return out.str();
    }

    const PlainTextField& field() const { return field_; }

private:
    template <class Action>
    void both(Action&& action) {
        action(&stock_);
        keepGlyphs();
        action(&field_);
    }

    // Qt's editor lays out a line after each edit and, without this, shapes it again to find
    // the cursor's x.
    void keepGlyphs() {
        for (QTextBlock block = stock_.document()->begin(); block.isValid(); block = block.next()) {
            block.layout()->setCacheEnabled(true);
        }
    }

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    // Letters, spaces, punctuation, an accent that combines, a character beyond the BMP.
    QString pieceOfText(bool mayBreakLines, int longest) {
        static const QStringList units = {QStringLiteral("a"),    QStringLiteral("b"),          QStringLiteral("z"),
                                          QStringLiteral(" "),    QStringLiteral(" "),          QStringLiteral("."),
                                          QStringLiteral(","),    QStringLiteral("-"),          QStringLiteral("é"),
                                          QStringLiteral("e\u0301"), QStringLiteral("\U0001F989"), QStringLiteral("7"),
                                          QStringLiteral("'"),    QStringLiteral("\t")};
        QString text;
        const int length = below(4) == 0 ? 1 + below(longest) : 1 + below(12);
        const bool spaced = below(2) == 0;
        while (text.size() < length) {
            if (mayBreakLines && below(40) == 0) {
                text += QLatin1Char('\n');
                continue;
            }
            const QString& unit = units[below(static_cast<int>(units.size()))];
            if (!spaced && unit == QStringLiteral(" ")) continue;
            text += unit;
        }
        return text;
    }

    // A typed text as the key presses that type it: one character (and its accent) each.
    static QStringList characters(const QString& text) {
        QStringList each;
        for (qsizetype i = 0; i < text.size();) {
            qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            each << text.mid(i, length);
            i += length;
        }
        return each;
    }

    qsizetype somePosition(const QString& text) {
        qsizetype position = 0;
        switch (below(4)) {
            case 0: position = below(static_cast<int>(text.size()) + 1); break;
            case 1: {
                // A line's start.
                const qsizetype from = below(static_cast<int>(text.size()) + 1);
                position = from == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), from - 1) + 1;
                break;
            }
            default: {
                // At or beside where a long line is cut.
                const qsizetype from = below(static_cast<int>(text.size()) + 1);
                const qsizetype start = from == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), from - 1) + 1;
                position = start + PlainTextField::lineLimit * (1 + below(2)) - 1 + below(3);
                break;
            }
        }
        position = std::clamp<qsizetype>(position, 0, text.size());
        if (position > 0 && position < text.size() && text[position].isLowSurrogate()) --position;
        return position;
    }

    // Whether every line of `text` is one row in both editors: short, without a tab, and not
    // wrapped by the field (Qt's editor does not wrap).
    bool linesAreRows(const QString& text) const {
        qsizetype column = 0;
        for (const QChar c : text) {
            column = c == QLatin1Char('\n') ? 0 : column + 1;
            if (column > 80 || c == QLatin1Char('\t')) return false;
        }
        const auto lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
        return field_.rowCount(lines + 1) == lines;
    }

    std::mt19937 random_;
    QPlainTextEdit stock_;
    PlainTextField field_;
    QString clipboard_;
    bool copies_ = true;
};

// What a sequence starts from: three in eight with a long line, the rest short lines, where
// the keys that follow the visual lines are compared too.
QString startText(int kind) {
    switch (kind % 8) {
        // A line of one piece and a bit, after another line.
        case 0: return QStringLiteral("Intro:\n") + QString(1100, QLatin1Char('a'));
        // Words over two pieces, between lines.
        case 1: {
            QString words;
            while (words.size() < 1200) words += QStringLiteral("lorem ipsum dolor ");
            return QStringLiteral("first line\n") + words + QStringLiteral("\nlast line");
        }
        // A line of three pieces before a line of two.
        case 2: return QString(2060, QLatin1Char('q')) + QLatin1Char('\n') + QString(1030, QLatin1Char('r'));
        case 3: return QStringLiteral("one\ntwo\n\nthree\n");
        case 4: return QStringLiteral("The quick brown fox\njumps over\tthe lazy dog.");
        case 5: return QStringLiteral("caf\u00E9 cafe\u0301 \U0001F989 owl\n\n- list, item\n");
        case 6: return QStringLiteral("\n\n");
        default: return QString();
    }
}

TEST(PlainTextFieldEditing, EveryEditGivesWhatQtsOwnEditorGives) {
    QApplication::clipboard()->clear();
    const int sequences = velto::testing::sanitized ? 80 : 2000;
    constexpr int steps = 12;
    EditSequence edits;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        const auto seed = static_cast<unsigned>(7919 * sequence + 17);
        edits.start(seed, startText(sequence));
        std::string done;
        for (int step = 0; step < steps; ++step) {
            const std::string what = edits.step();
            done += (done.empty() ? "" : "; ") + what;
            const std::string difference = edits.difference();
            if (!difference.empty()) {
                ADD_FAILURE() << "sequence " << sequence << ", seed " << seed << ", step " << step << " (" << what << "): " << difference
                              << "\n  steps: " << done;
                break;
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace velto::app
