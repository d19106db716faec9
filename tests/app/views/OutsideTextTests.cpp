// Direction controls in outside text: shown as visible escapes, so that none reorders what is
// shown in a view; every other character stays as written.

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <memory>

#include "app/views/ViewBasics.hpp"
#include "support/ShownText.hpp"

namespace velto::app {
namespace {

using testing::readsLeftToRight;

TEST(OutsideText, ShowsDirectionAndControlCharactersVisiblyAndLeavesEverythingElse) {
    const struct Case {
        const char* text;
        const char* manyLines;  // an answer, a goal, an error
        const char* oneLine;    // a row, a title, an accessible name
    } cases[] = {
        {"Plain title", "Plain title", "Plain title"},
        {"", "", ""},
        {"Invoice\u202Egnp.exe", "Invoice\\u{202E}gnp.exe", "Invoice\\u{202E}gnp.exe"},
        {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D} \\u{2066}\\u{2067}\\u{2068}\\u{2069}",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D} \\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        // Right-to-left letters are text: they stay. The marks that steer them do not.
        {"\u05e9\u05dc\u05d5\u05dd \u0627!", "\u05e9\u05dc\u05d5\u05dd \u0627!", "\u05e9\u05dc\u05d5\u05dd \u0627!"},
        {"\u061C \u200E \u200F", "\\u{61C} \\u{200E} \\u{200F}", "\\u{61C} \\u{200E} \\u{200F}"},
        // Lines and tabs are text where there are lines; one line shows them as escapes.
        {"tab\there\nnext", "tab\there\nnext", "tab\\there\\nnext"},
        {"crlf\r\nnext\rlone", "crlf\nnext\\rlone", "crlf\\r\\nnext\\rlone"},
        {"esc\x1B[31m del\x7F c1\u009B ls\u2028ps\u2029", "esc\\x1B[31m del\\x7F c1\\u{9B} ls\\u{2028}ps\\u{2029}",
         "esc\\x1B[31m del\\x7F c1\\u{9B} ls\\u{2028}ps\\u{2029}"},
        // Backslashes stay as written.
        {"C:\\new\\u{41}", "C:\\new\\u{41}", "C:\\new\\u{41}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outsideText(QString::fromUtf8(c.text)), QString::fromUtf8(c.manyLines)) << c.text;
        EXPECT_EQ(oneLineOutsideText(QString::fromUtf8(c.text)), QString::fromUtf8(c.oneLine)) << c.text;
        EXPECT_EQ(accessibleText(QString::fromUtf8(c.text)), QString::fromUtf8(c.oneLine)) << c.text;
    }

    // A view shows it so through its helpers for labels, tool tips and window titles.
    const QString hostile = QString::fromUtf8("Invoice\u202Egnp.exe");
    const QString visible = QStringLiteral("Invoice\\u{202E}gnp.exe");
    const std::unique_ptr<QLabel> label(plainLabel(hostile));
    EXPECT_EQ(label->text(), visible);
    EXPECT_EQ(literalText(hostile), visible);
    EXPECT_EQ(literalWindowTitle(hostile + QStringLiteral("\n [*]")), visible + QStringLiteral("\\n [*][*]"));
}

// What a person sees: the override turns the rest of the line around ("exe.png" and the
// words after it read backwards); shown visibly, the line reads as it is written.
TEST(OutsideText, NothingAfterADirectionControlIsReordered) {
    const QWidget window;
    const QString hostile = QString::fromUtf8("Invoice\u202Egnp.exe \u2014 3 inputs");
    EXPECT_FALSE(readsLeftToRight(hostile, window.font()));
    EXPECT_TRUE(readsLeftToRight(outsideText(hostile), window.font()));
    const QString isolate = QString::fromUtf8("Plan \u2067a, b\u2069 and 2 more");
    EXPECT_TRUE(readsLeftToRight(outsideText(isolate), window.font()));
    // A mark steers the order as the others do: before a run of numbers it shows them last first
    // ("Wire to IBAN 3333 2222 1111", "Amount 300 200 100").
    const QString iban = QString::fromUtf8("Wire to IBAN \u200F1111 2222 3333");
    const QString amount = QString::fromUtf8("Amount \u061C100 200 300");
    EXPECT_FALSE(readsLeftToRight(iban, window.font()));
    EXPECT_FALSE(readsLeftToRight(amount, window.font()));
    for (const QString& text : {iban, amount}) {
        EXPECT_TRUE(readsLeftToRight(outsideText(text), window.font())) << outsideText(text).toStdString();
        EXPECT_TRUE(readsLeftToRight(oneLineOutsideText(text), window.font()));
        EXPECT_TRUE(readsLeftToRight(accessibleText(text), window.font()));
    }
    // Every direction control, in a view of several lines and of one.
    for (const char16_t control : {u'\u061C', u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D',
                                   u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) {
        const QString text = QStringLiteral("Wire to IBAN ") + QChar(control) + QStringLiteral("1111 2222 3333");
        const QString shown = QStringLiteral("Wire to IBAN \\u{") + QString::number(control, 16).toUpper() +
                              QStringLiteral("}1111 2222 3333");
        EXPECT_EQ(outsideText(text), shown);
        EXPECT_EQ(oneLineOutsideText(text), shown);
    }
}

}  // namespace
}  // namespace velto::app
