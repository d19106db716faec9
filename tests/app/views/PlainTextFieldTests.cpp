// The text field of every editor and the box of a model's answer: what the field hands back is
// the text as it came or as it was typed, a long line and a million lines are shown without
// laying out more than is in view, and a screen reader reads what is shown.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <random>

#include "app/views/PlainTextField.hpp"
#include "app/views/TextPieces.hpp"
#include "support/BuildKind.hpp"
#include "support/PeakMemory.hpp"

namespace velto::app {
namespace {

// What a copy of the field's selection puts on the clipboard.
QString copiedFrom(PlainTextField& field) {
    QApplication::clipboard()->clear();
    field.copy();
    return QApplication::clipboard()->text();
}

void typeKeys(QWidget* widget, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

void pasteInto(PlainTextField& field, const QString& text) {
    QApplication::clipboard()->setText(text);
    field.paste();
}

QAccessibleTextInterface* readingOf(PlainTextField& field) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
    return face ? face->textInterface() : nullptr;
}

QString shownIn(PlainTextField& field) {
    QAccessibleTextInterface* text = readingOf(field);
    return text->text(0, text->characterCount());
}

// A read-only field shows a direction control and every control character but the line feed
// and the tab visibly, a carriage return before a line feed not at all; a copy of the whole
// text or of part of it is the text as it came, an escape standing for its character whole.
// An editable field holds what is typed.
TEST(PlainTextField, ShowsOutsideTextVisiblyAndCopiesItAsItCame) {
    const QString answer = QString::fromUtf8("abc\u202Edcba\n\tesc\x1B[0m\r\nend");
    PlainTextField field;
    field.setReadOnly(true);
    field.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field.setText(answer);
    EXPECT_EQ(shownIn(field), QStringLiteral("abc\\u{202E}dcba\n\tesc\\x1B[0m\nend"));
    EXPECT_EQ(field.text(), answer);
    field.selectAll();
    EXPECT_EQ(copiedFrom(field), answer);
    field.select(2, 4);
    EXPECT_EQ(copiedFrom(field), QString::fromUtf8("c\u202E"));
    // A screen reader's selection of part of an escape selects its character.
    readingOf(field)->setSelection(0, 5, 12);  // "02E}d"
    EXPECT_EQ(copiedFrom(field), QString::fromUtf8("\u202Ed"));
    // The carriage return and the line feed go together.
    field.setCursorPosition(answer.indexOf(QLatin1Char('\r')));
    QTest::keyClick(&field, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(copiedFrom(field).toStdString(), "\r\n");
    field.select(0, 0);
    EXPECT_EQ(copiedFrom(field), QString());

    PlainTextField editor;
    editor.setText(answer);
    EXPECT_EQ(editor.text(), QString(answer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    editor.setCursorPosition(0);
    for (const QChar c : QString::fromUtf8("x\u202Ey")) typeKeys(&editor, QString(c));
    EXPECT_TRUE(editor.text().startsWith(QString::fromUtf8("x\u202Ey")));
}

// A no-break space, a line separator and a paragraph separator typed or pasted stay what they
// are; a carriage return pasted, alone or before a line feed, becomes a line feed.
TEST(PlainTextField, KeepsEveryCharacterAsTypedOrPasted) {
    PlainTextField editor;
    for (const char16_t c : {u'\u00A0', u'\u2028', u'\u2029', u'\u202F', u'\u3000'}) typeKeys(&editor, QString(QChar(c)));
    EXPECT_EQ(editor.text(), QStringLiteral("\u00A0\u2028\u2029\u202F\u3000"));
    pasteInto(editor, QStringLiteral("a\u00A0b\u2028c\u2029d\r\ne\rf"));
    EXPECT_EQ(editor.text(), QStringLiteral("\u00A0\u2028\u2029\u202F\u3000a\u00A0b\u2028c\u2029d\ne\nf"));
    editor.selectAll();
    EXPECT_EQ(copiedFrom(editor), editor.text());
    editor.setText(QStringLiteral("1\u00A02\r\n3\u2029"));
    EXPECT_EQ(editor.text(), QStringLiteral("1\u00A02\n3\u2029"));
}

// Where the second line of `text` is first cut.
qsizetype cutOf(const QString& text) {
    TextPieces pieces;
    pieces.setText(text);
    return pieces.piece(1).end;
}

// The edits that changed a long line's text before, each with what a plain editor gives: a
// selection from a line's start across the place the line is cut, or from just after that
// place, deleted, typed over, cut and pasted back; Delete held at a long line's start; the
// keys that stopped twice where the line is cut.
TEST(PlainTextField, EditsAcrossTheCutsOfALongLineGiveWhatAPlainEditorGives) {
    QString words;
    while (words.size() < 1500) words += QStringLiteral("lorem ipsum ");
    QString digits;
    for (int i = 0; i < 1500; ++i) digits += QChar(u'0' + i % 10);
    struct Case {
        const char* what;
        QString start;
        std::function<void(PlainTextField&)> edit;
        std::function<QString(QString)> expected;
    };
    const qsizetype cut = 7 + PlainTextField::lineLimit;  // where the second line is cut
    const auto removed = [](qsizetype from, qsizetype to, QString with = {}) {
        return [=](QString text) { return text.replace(from, to - from, with); };
    };
    const std::vector<Case> cases{
        {"a selection from the line's start across the cut, Backspace", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             field.select(7, 1108);
             QTest::keyClick(&field, Qt::Key_Backspace);
         },
         removed(7, 1108)},
        {"the same selection typed over", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             field.select(7, 1108);
             typeKeys(&field, QStringLiteral("Z"));
         },
         removed(7, 1108, QStringLiteral("Z"))},
        {"Ctrl+Home, Down, Home, Shift+Ctrl+End, Z", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             QTest::keyClick(&field, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(&field, Qt::Key_Down);
             QTest::keyClick(&field, Qt::Key_Home);
             QTest::keyClick(&field, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
             typeKeys(&field, QStringLiteral("Z"));
         },
         [](const QString&) { return QStringLiteral("Intro:\nZ"); }},
        {"a selection from just after the cut into the next line, Delete",
         QStringLiteral("Intro:\n") + digits + QStringLiteral("\nnext"),
         [cut](PlainTextField& field) {
             field.select(cut + 1, 7 + 1500 + 3);
             QTest::keyClick(&field, Qt::Key_Delete);
         },
         removed(cut + 1, 7 + 1500 + 3)},
        {"cut, then pasted back", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             field.select(7, 1108);
             field.cut();
             field.paste();
         },
         [](QString text) { return text; }},
        {"Delete held at the start of a long line after another", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             field.setCursorPosition(7);
             for (int i = 0; i < 1100; ++i) QTest::keyClick(&field, Qt::Key_Delete);
         },
         removed(7, 7 + 1100)},
        {"Right 1,025 times from the line's start, Backspace", QStringLiteral("Intro:\n") + digits,
         [](PlainTextField& field) {
             field.setCursorPosition(7);
             for (int i = 0; i < 1025; ++i) QTest::keyClick(&field, Qt::Key_Right);
             QTest::keyClick(&field, Qt::Key_Backspace);
         },
         removed(7 + 1024, 7 + 1025)},
        {"Ctrl+Backspace where the line is cut", QStringLiteral("Intro:\n") + words,
         [](PlainTextField& field) {
             field.setCursorPosition(cutOf(field.text()));
             QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
         },
         [](QString text) { return text.remove(cutOf(text) - 6, 6); }},
        {"Ctrl+Delete where the line is cut", QStringLiteral("Intro:\n") + words,
         [](PlainTextField& field) {
             field.setCursorPosition(cutOf(field.text()));
             QTest::keyClick(&field, Qt::Key_Delete, Qt::ControlModifier);
         },
         [](QString text) { return text.remove(cutOf(text), 6); }},
    };
    for (const Case& c : cases) {
        PlainTextField field;
        field.resize(400, 300);
        field.show();
        field.setText(c.start);
        c.edit(field);
        EXPECT_EQ(field.text(), c.expected(c.start)) << c.what;
        field.selectAll();
        EXPECT_EQ(copiedFrom(field), field.text()) << c.what;
    }
}

// Undone back to the start and redone to the end, the field passes through texts it showed,
// in turn, with the cursor where Qt's editor puts it: at the start of what an undo took out,
// after what it put back.
TEST(PlainTextField, UndoAndRedoPassThroughTheTextsShownWithTheCursorWhereQtPutsIt) {
    // Steps whose undo Qt takes back one at a time, compared with Qt's editor at each undo.
    struct Step {
        const char* what;
        std::function<void(QWidget*)> keys;
    };
    const auto select = [](QWidget* widget, int from, int to) {
        if (auto* field = dynamic_cast<PlainTextField*>(widget)) {
            field->select(from, to);
            return;
        }
        auto* stock = static_cast<QPlainTextEdit*>(widget);
        QTextCursor cursor = stock->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        stock->setTextCursor(cursor);
    };
    const std::vector<Step> steps{
        {"typed", [](QWidget* w) { QTest::keyClicks(w, "abc"); }},
        {"Backspace twice", [](QWidget* w) { for (int i = 0; i < 2; ++i) QTest::keyClick(w, Qt::Key_Backspace); }},
        {"typed over a selection",
         [&](QWidget* w) {
             select(w, 1, 6);
             QTest::keyClicks(w, "xy");
         }},
        {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"typed after it", [](QWidget* w) { QTest::keyClicks(w, "z"); }},
        {"Delete twice",
         [&](QWidget* w) {
             select(w, 2, 2);
             for (int i = 0; i < 2; ++i) QTest::keyClick(w, Qt::Key_Delete);
         }},
        {"a selection across a line deleted",
         [&](QWidget* w) {
             select(w, 9, 1);
             QTest::keyClick(w, Qt::Key_Delete);
         }},
        {"Ctrl+Backspace", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace, Qt::ControlModifier); }},
    };
    QPlainTextEdit stock;
    PlainTextField field;
    const QString start = QStringLiteral("hello world\nsecond line");
    stock.setPlainText(start);
    field.setText(start);
    for (const Step& step : steps) {
        step.keys(&stock);
        step.keys(&field);
        ASSERT_EQ(field.text().toStdString(), stock.toPlainText().toStdString()) << step.what;
    }
    const auto same = [&](const char* when) {
        EXPECT_EQ(field.text().toStdString(), stock.toPlainText().toStdString()) << when;
        EXPECT_EQ(field.cursorPosition(), stock.textCursor().position()) << when;
    };
    while (stock.document()->isUndoAvailable()) {
        stock.undo();
        field.undo();
        same("undo");
    }
    EXPECT_FALSE(field.isUndoAvailable());
    EXPECT_EQ(field.text(), start);
    while (stock.document()->isRedoAvailable()) {
        stock.redo();
        field.redo();
        same("redo");
    }
    EXPECT_FALSE(field.isRedoAvailable());

    // Random edits: every text an undo or a redo gives is one that was shown, in turn.
    const int sequences = velto::testing::sanitized ? 4 : 40;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        std::mt19937 random(static_cast<unsigned>(sequence));
        const auto below = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
        PlainTextField editor;
        editor.setText(QStringLiteral("Intro:\n") + QString(1100, QLatin1Char('a')) + QStringLiteral("\nend"));
        std::vector<QString> seen{editor.text()};
        for (int step = 0; step < 30; ++step) {
            const qsizetype size = editor.text().size();
            switch (below(6)) {
                case 0: QTest::keyClicks(&editor, "word"); break;
                case 1: QTest::keyClick(&editor, Qt::Key_Backspace); break;
                case 2: QTest::keyClick(&editor, Qt::Key_Delete); break;
                case 3: QTest::keyClick(&editor, Qt::Key_Return); break;
                case 4: pasteInto(editor, QString(below(2000), QLatin1Char('p')) + QStringLiteral("\nq")); break;
                default: editor.select(below(static_cast<int>(size) + 1), below(static_cast<int>(size) + 1)); break;
            }
            if (editor.text() != seen.back()) seen.push_back(editor.text());
        }
        auto back = seen.rbegin();
        while (editor.isUndoAvailable()) {
            editor.undo();
            back = std::find(back, seen.rend(), editor.text());
            ASSERT_NE(back, seen.rend()) << "seed " << sequence << ": an undo gave a text never shown";
        }
        EXPECT_EQ(editor.text(), seen.front()) << "seed " << sequence;
        auto ahead = seen.begin();
        while (editor.isRedoAvailable()) {
            editor.redo();
            ahead = std::find(ahead, seen.end(), editor.text());
            ASSERT_NE(ahead, seen.end()) << "seed " << sequence << ": a redo gave a text never shown";
        }
        EXPECT_EQ(editor.text(), seen.back()) << "seed " << sequence;
    }
}

// What an input method learns when it asks `field`.
QVariant askedByInputMethod(PlainTextField& field, Qt::InputMethodQuery query) {
    QInputMethodQueryEvent asked(query);
    QApplication::sendEvent(&field, &asked);
    return asked.value(query);
}

// An input method composes in place without changing the text, and what it commits goes in
// as typed; it is given the text around the cursor, not a line of megabytes.
TEST(PlainTextField, AnInputMethodComposesInPlaceAndCommitsAsTyped) {
    PlainTextField field;
    field.setText(QStringLiteral("Tokyo \nnext"));
    field.setCursorPosition(6);
    QInputMethodEvent composing(QStringLiteral("toukyou"), {});
    QApplication::sendEvent(&field, &composing);
    EXPECT_EQ(field.text().toStdString(), "Tokyo \nnext");
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("\u6771\u4EAC"));
    QApplication::sendEvent(&field, &committed);
    EXPECT_EQ(field.text(), QStringLiteral("Tokyo \u6771\u4EAC\nnext"));
    EXPECT_EQ(field.cursorPosition(), 8);
    EXPECT_EQ(askedByInputMethod(field, Qt::ImSurroundingText).toString(), QStringLiteral("Tokyo \u6771\u4EAC"));
    EXPECT_EQ(askedByInputMethod(field, Qt::ImCursorPosition).toInt(), 8);
    // The one before the cursor replaced, as an input method corrects what it gave.
    QInputMethodEvent corrected;
    corrected.setCommitString(QStringLiteral("\u4EAC\u90FD"), -1, 1);
    QApplication::sendEvent(&field, &corrected);
    EXPECT_EQ(field.text(), QStringLiteral("Tokyo \u6771\u4EAC\u90FD\nnext"));

    field.setText(QString(1 << 20, QLatin1Char('q')));
    field.setCursorPosition(1 << 19);
    EXPECT_LE(askedByInputMethod(field, Qt::ImSurroundingText).toString().size(), 2 * 1024);
}

// Text dropped on the field goes in where it is dropped, its line ends as line feeds; text
// that offers nothing to drop is refused.
TEST(PlainTextField, TextDroppedGoesInWhereItIsDropped) {
    PlainTextField field;
    field.resize(500, 200);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    field.setText(QStringLiteral("first second\nthird"));
    const int row = field.fontMetrics().lineSpacing();
    const QPointF afterFirst(PlainTextField::textMargin + field.fontMetrics().horizontalAdvance(QStringLiteral("first")),
                             PlainTextField::textMargin + row / 2.0);
    QMimeData dropped;
    dropped.setText(QStringLiteral(" one\r\ntwo"));
    for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove}) {
        QDragMoveEvent moving(afterFirst.toPoint(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier,
                              type);
        QApplication::sendEvent(field.viewport(), &moving);
        EXPECT_TRUE(moving.isAccepted());
    }
    QDropEvent drop(afterFirst, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field.viewport(), &drop);
    EXPECT_EQ(field.text().toStdString(), "first one\ntwo second\nthird");
    EXPECT_EQ(field.cursorPosition(), QStringLiteral("first one\ntwo").size());

    QMimeData nothing;
    QDragEnterEvent refused(afterFirst.toPoint(), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// A million short lines, a line of 8 MiB and a million escapes are held in memory in
// proportion to the text, and lay out only what is in view: Qt's document took half a gigabyte
// and ten seconds for the million lines.
TEST(PlainTextField, LongTextsTakeMemoryInProportionToTheirLength) {
    struct Case {
        const char* what;
        QString text;
        bool readOnly;
    };
    const std::vector<Case> cases{
        {"a million short lines", QStringLiteral("a\n").repeated(1 << 20), false},
        {"one line of 8 Mi characters", QString(8 << 20, QLatin1Char('q')), true},
        {"a million escapes", QStringLiteral("a\x07").repeated(1 << 20), true},
    };
    for (const Case& c : cases) {
        PlainTextField field;
        field.setReadOnly(c.readOnly);
        field.resize(600, 400);
        field.show();
        const std::size_t growth = velto::testing::residentPeakGrowth([&] {
            field.setText(c.text);
            field.repaint();
            QTest::keyClick(&field, Qt::Key_End, Qt::ControlModifier);
            field.repaint();
            QAccessibleTextInterface* reading = readingOf(field);
            int start = 0;
            int end = 0;
            reading->textAtOffset(reading->characterCount() / 2, QAccessible::LineBoundary, &start, &end);
            EXPECT_GT(end, start) << c.what;
        });
        // The text itself is shared with the test; the field adds far less than a copy of it.
        EXPECT_LT(growth, (static_cast<std::size_t>(c.text.size()) * 2 + (48u << 20)) * velto::testing::paddedBy)
            << c.what << ": " << (growth >> 20) << " MiB";
        EXPECT_EQ(field.text(), c.text) << c.what;
    }
}

// A screen reader reads what the field shows, a part at a time: the line it is on, a word, the
// characters it asks for; what it is told of a change is the change.
TEST(PlainTextField, AScreenReaderReadsWhatIsShownAPartAtATime) {
    PlainTextField field;
    field.resize(500, 300);
    field.show();
    field.setReadOnly(true);
    field.setText(QStringLiteral("first line\nsecond \x1B[1m line\nthird"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().readOnly);
    EXPECT_EQ(face->editableTextInterface(), nullptr);
    QAccessibleTextInterface* reading = face->textInterface();
    EXPECT_EQ(reading->characterCount(), QStringLiteral("first line\nsecond \\x1B[1m line\nthird").size());
    int start = 0;
    int end = 0;
    EXPECT_EQ(reading->textAtOffset(14, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("second \\x1B[1m line\n"));
    EXPECT_EQ(reading->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("first"));
    EXPECT_EQ(reading->textAfterOffset(1, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("second \\x1B[1m line\n"));
    EXPECT_EQ(reading->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("first line\n"));
    EXPECT_EQ(reading->text(18, 22), QStringLiteral("\\x1B"));
    reading->setCursorPosition(31);
    EXPECT_EQ(field.cursorPosition(), QStringLiteral("first line\nsecond \x1B[1m line\n").size());
    EXPECT_EQ(reading->cursorPosition(), 31);

    PlainTextField editor;
    QAccessibleInterface* editing = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(editing->editableTextInterface(), nullptr);
    EXPECT_TRUE(editing->state().editable);
    editing->editableTextInterface()->insertText(0, QStringLiteral("typed\r\nby a reader"));
    EXPECT_EQ(editor.text(), QStringLiteral("typed\nby a reader"));
    editor.setText(QString(1 << 20, QLatin1Char('v')));
    EXPECT_LE(editing->text(QAccessible::Value).size(), (1 << 16) + 1);
}

// The index of pieces after any edits is that of the text read afresh.
TEST(TextPieces, AfterEditsThePiecesAreThoseOfTheTextReadAfresh) {
    const int sequences = velto::testing::sanitized ? 10 : 150;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        std::mt19937 random(static_cast<unsigned>(sequence));
        const auto below = [&](qsizetype bound) {
            return std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(0, bound - 1))(random);
        };
        const auto someText = [&] {
            static const QStringList units{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("\n"),
                                           QStringLiteral("e\u0301"), QStringLiteral("\U0001F989"),
                                           QStringLiteral("\r\n"), QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbb")};
            QString text;
            const qsizetype length = below(4) == 0 ? below(5000) : below(40);
            const bool lines = below(3) != 0;
            while (text.size() < length) {
                const QString& unit = units[static_cast<int>(below(units.size()))];
                if (!lines && unit.contains(QLatin1Char('\n'))) continue;
                text += unit;
            }
            return text;
        };
        TextPieces pieces;
        pieces.setText(someText() + someText());
        for (int edit = 0; edit < 12; ++edit) {
            const qsizetype from = below(pieces.size() + 1);
            const qsizetype removed = below(pieces.size() - from + 1) / (below(3) + 1);
            pieces.replace(from, removed, someText());
            TextPieces afresh;
            afresh.setText(pieces.text());
            ASSERT_EQ(pieces.pieceCount(), afresh.pieceCount()) << "seed " << sequence << ", edit " << edit;
            for (TextPieces::Piece expected = afresh.piece(0);; expected = afresh.after(expected)) {
                const TextPieces::Piece got = pieces.piece(expected.index);
                ASSERT_TRUE(got.start == expected.start && got.end == expected.end && got.endsLine == expected.endsLine)
                    << "seed " << sequence << ", edit " << edit << ", piece " << expected.index;
                const TextPieces::Piece at = pieces.pieceAt(expected.start);
                ASSERT_EQ(at.index, expected.index) << "seed " << sequence << ", edit " << edit;
                if (afresh.isLast(expected)) break;
            }
        }
    }
}

// A piece holds at most the limit, ends after a space near it where there is one, and never
// parts a character from its accent or the halves of a pair.
TEST(TextPieces, ALongLineIsCutAfterASpaceNearTheLimitAndNeverWithinACharacter) {
    struct Case {
        const char* what;
        QString line;
        qsizetype firstEnd;
    };
    const qsizetype limit = TextPieces::pieceLimit;
    const std::vector<Case> cases{
        {"no space", QString(3000, QLatin1Char('x')), limit},
        {"a space in the last eighth", QString(1000, QLatin1Char('x')) + QStringLiteral(" ") + QString(2000, QLatin1Char('y')),
         1001},
        {"a space too early", QString(500, QLatin1Char('x')) + QStringLiteral(" ") + QString(2000, QLatin1Char('y')), limit},
        {"a pair at the limit", QString(limit - 1, QLatin1Char('x')) + QStringLiteral("\U0001F989") + QStringLiteral("zz"),
         limit - 1},
        {"an accent at the limit", QString(limit - 1, QLatin1Char('x')) + QStringLiteral("e\u0301\u0302zz"), limit - 1},
        {"a line feed right at the limit", QString(limit, QLatin1Char('x')) + QStringLiteral("\nnext"), limit},
    };
    for (const Case& c : cases) {
        TextPieces pieces;
        pieces.setText(c.line);
        EXPECT_EQ(pieces.piece(0).end, c.firstEnd) << c.what;
        for (TextPieces::Piece piece = pieces.piece(0);; piece = pieces.after(piece)) {
            EXPECT_LE(piece.end - piece.start, limit) << c.what;
            if (pieces.isLast(piece)) break;
        }
    }
}

}  // namespace
}  // namespace velto::app
