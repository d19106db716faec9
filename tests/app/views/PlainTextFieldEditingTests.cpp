// Editing in the text field gives exactly what Qt's own plain-text editor gives for the same
// keys: random edits with fixed seeds, applied to both, compared after every step. Long lines
// (cut into pieces in the field), lines before and after them, with and without spaces.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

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
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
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
    EditSequence(unsigned seed, const QString& start) : random_(seed) {
        for (QWidget* widget : {static_cast<QWidget*>(&stock_), static_cast<QWidget*>(&field_)}) {
            widget->resize(700, 300);
            widget->show();
        }
        stock_.setPlainText(start);
        field_.setText(start);
    }

    // One step; a description of it for a failure's message.
    std::string step() {
        const QString text = field_.text();
        const qsizetype size = text.size();
        const int pick = below(100);
        if (pick < 22) {
            const QString typed = pieceOfText(false, 12);
            for (const QString& each : characters(typed)) both([&](QWidget* widget) { typeAsOneKey(widget, each); });
            return "type \"" + typed.toStdString() + "\"";
        }
        if (pick < 26) {
            both([](QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); });
            return "Enter";
        }
        if (pick < 36) {
            const int times = 1 + below(below(2) == 0 ? 3 : 60);
            const Qt::Key key = below(2) == 0 ? Qt::Key_Backspace : Qt::Key_Delete;
            for (int i = 0; i < times; ++i) both([key](QWidget* widget) { QTest::keyClick(widget, key); });
            return std::string(key == Qt::Key_Backspace ? "Backspace" : "Delete") + " x" + std::to_string(times);
        }
        if (pick < 41) {
            const Qt::Key key = below(2) == 0 ? Qt::Key_Backspace : Qt::Key_Delete;
            const int times = 1 + below(3);
            for (int i = 0; i < times; ++i) {
                both([key](QWidget* widget) { QTest::keyClick(widget, key, Qt::ControlModifier); });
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
                both([&](QWidget* widget) { QTest::keyClick(widget, key, modifiers); });
            }
            return QKeySequence(key | modifiers).toString().toStdString() + " x" + std::to_string(times);
        }
        if (pick < 59) {
            const Qt::Key key = below(2) == 0 ? Qt::Key_Home : Qt::Key_End;
            const Qt::KeyboardModifiers modifiers =
                Qt::ControlModifier | (below(2) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
            both([&](QWidget* widget) { QTest::keyClick(widget, key, modifiers); });
            return QKeySequence(key | modifiers).toString().toStdString();
        }
        if (pick < 66 && shortLines(text)) {
            // Keys that follow the visual lines: compared where every line is one.
            static const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down};
            const Qt::Key key = keys[below(4)];
            const Qt::KeyboardModifiers modifiers = below(2) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
            const int times = 1 + below(3);
            for (int i = 0; i < times; ++i) {
                both([&](QWidget* widget) { QTest::keyClick(widget, key, modifiers); });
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
        if (pick < 85) {
            const QString stockCopy = copiedByEditor([&] { stock_.copy(); });
            const QString fieldCopy = copiedByEditor([&] { field_.copy(); });
            copies_ = stockCopy == fieldCopy;
            if (!fieldCopy.isEmpty()) clipboard_ = fieldCopy;
            return "copy";
        }
        if (pick < 89) {
            const QString stockCopy = copiedByEditor([&] { stock_.cut(); });
            const QString fieldCopy = copiedByEditor([&] { field_.cut(); });
            copies_ = stockCopy == fieldCopy;
            if (!fieldCopy.isEmpty()) clipboard_ = fieldCopy;
            return "cut";
        }
        if (pick < 96) {
            const QString pasted = below(2) == 0 && !clipboard_.isEmpty() ? clipboard_ : pieceOfText(true, 2500);
            QApplication::clipboard()->setText(pasted);
            both([](QWidget* widget) { QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier); });
            return "paste " + std::to_string(pasted.size()) + " characters";
        }
        both([](QWidget* widget) { QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier); });
        (void)size;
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
        action(&field_);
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

    static bool shortLines(const QString& text) {
        qsizetype column = 0;
        for (const QChar c : text) {
            column = c == QLatin1Char('\n') ? 0 : column + 1;
            if (column > 80 || c == QLatin1Char('\t')) return false;
        }
        return true;
    }

    std::mt19937 random_;
    QPlainTextEdit stock_;
    PlainTextField field_;
    QString clipboard_;
    bool copies_ = true;
};

QString startText(int kind) {
    switch (kind % 5) {
        case 0: return QStringLiteral("Intro:\n") + QString(1100, QLatin1Char('a'));
        case 1: {
            QString words;
            while (words.size() < 2200) words += QStringLiteral("lorem ipsum dolor ");
            return QStringLiteral("first line\n") + words + QStringLiteral("\nlast line");
        }
        case 2: return QStringLiteral("one\ntwo\n\nthree\n");
        case 3: return QString(2100, QLatin1Char('q')) + QLatin1Char('\n') + QString(1030, QLatin1Char('r'));
        default: return QString();
    }
}

TEST(PlainTextFieldEditing, EveryEditGivesWhatQtsOwnEditorGives) {
    QApplication::clipboard()->clear();
    const int sequences = velto::testing::sanitized ? 40 : 300;
    constexpr int steps = 24;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        const auto seed = static_cast<unsigned>(7919 * sequence + 17);
        EditSequence edits(seed, startText(sequence));
        std::string done;
        for (int step = 0; step < steps; ++step) {
            const std::string what = edits.step();
            done += (done.empty() ? "" : "; ") + what;
            const std::string difference = edits.difference();
            if (!difference.empty()) {
                ADD_FAILURE() << "seed " << seed << ", step " << step << " (" << what << "): " << difference
                              << "\n  steps: " << done;
                break;
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace velto::app
