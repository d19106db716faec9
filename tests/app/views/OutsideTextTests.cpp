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
        // Right-to-left letters and the direction marks are text: they stay.
        {"\u05e9\u05dc\u05d5\u05dd \u200F! \u200E\u061C", "\u05e9\u05dc\u05d5\u05dd \u200F! \u200E\u061C",
         "\u05e9\u05dc\u05d5\u05dd \u200F! \u200E\u061C"},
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
}

}  // namespace
}  // namespace velto::app
