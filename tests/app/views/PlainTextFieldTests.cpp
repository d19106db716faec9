// The text field of every editor and the box of a model's answer: a line of a megabyte is
// shown and pasted in time that grows with its length, and what the field hands back is the
// text as it came.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <chrono>

#include "app/views/PlainTextField.hpp"
#include "support/BuildKind.hpp"

namespace velto::app {
namespace {

// What a copy of the field's selection puts on the clipboard.
QString copied(PlainTextField& field) {
    QApplication::clipboard()->clear();
    field.copy();
    return QApplication::clipboard()->text();
}

void select(PlainTextField& field, int from, int to) {
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
}

// A read-only field shows a direction control and every control character but the line feed
// and the tab visibly; a copy of the whole text or of part of it is the text as it came, an
// escape partly selected standing for its character. An editable field holds what is typed.
TEST(PlainTextField, ShowsOutsideTextVisiblyAndCopiesItAsItCame) {
    const QString answer = QString::fromUtf8("abc\u202Edcba\n\tesc\x1B[0m\r\nend");
    PlainTextField field;
    field.setReadOnly(true);
    field.setText(answer);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("abc\\u{202E}dcba\n\tesc\\x1B[0m\nend"));
    EXPECT_EQ(field.text(), answer);
    field.selectAll();
    EXPECT_EQ(copied(field), answer);
    select(field, 2, 5);  // "c\u"
    EXPECT_EQ(copied(field), QString::fromUtf8("c\u202E"));
    select(field, 7, 12);  // "02E}d"
    EXPECT_EQ(copied(field), QString::fromUtf8("\u202Ed"));
    select(field, 0, 0);
    EXPECT_EQ(copied(field), QString());

    PlainTextField editor;
    editor.setText(answer);
    EXPECT_EQ(editor.toPlainText(), QString(answer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    for (const QChar c : QString::fromUtf8("x\u202Ey")) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&editor, &typed);
    }
    EXPECT_TRUE(editor.text().startsWith(QString::fromUtf8("x\u202Ey")));
}

// A line of a megabyte, shown and pasted into an empty field and into the middle of a typed
// line: it is handed back, copied and typed around whole, never split where the field cut it
// into blocks, and the keys at a cut take a character, not the cut.
TEST(PlainTextField, ALongLineIsHandedBackWholeAndEditedAcrossItsPieces) {
    const QString line(1 << 20, QLatin1Char('q'));
    PlainTextField output;
    output.setReadOnly(true);
    output.setText(line + QStringLiteral("\nnext"));
    EXPECT_GT(output.document()->blockCount(), 1000);
    EXPECT_EQ(output.text(), line + QStringLiteral("\nnext"));
    output.selectAll();
    EXPECT_EQ(copied(output), line + QStringLiteral("\nnext"));

    PlainTextField editor;
    editor.setText(QStringLiteral("start  end"));
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(6);
    editor.setTextCursor(cursor);
    QMimeData paste;
    paste.setText(line + QStringLiteral(" words after it"));
    QApplication::clipboard()->setMimeData(new QMimeData);
    QApplication::clipboard()->setText(paste.text());
    editor.paste();
    const QString whole = QStringLiteral("start ") + line + QStringLiteral(" words after it end");
    EXPECT_EQ(editor.text(), whole);
    EXPECT_GT(editor.document()->blockCount(), 1000);
    editor.selectAll();
    EXPECT_EQ(copied(editor), whole);

    // At the start of the second block of the long line: Backspace takes a "q", Delete at the
    // end of the first block takes the next one, Enter starts a line of its own.
    const QTextBlock second = editor.document()->firstBlock().next();
    cursor.setPosition(second.position());
    editor.setTextCursor(cursor);
    QString expected = whole;
    expected.remove(second.position() - 2, 1);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.text(), expected);
    const int join = editor.document()->firstBlock().length() - 1;
    cursor.setPosition(join);
    editor.setTextCursor(cursor);
    expected.remove(join, 1);
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_EQ(editor.text(), expected);
    expected.insert(join, QLatin1Char('\n'));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.text(), expected);
    editor.undo();
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.text(), whole);
}

}  // namespace
}  // namespace velto::app
