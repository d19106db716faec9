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

TEST(OutsideText, ShowsDirectionControlsVisiblyAndLeavesEverythingElse) {
    const struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"", ""},
        {"Invoice\u202Egnp.exe", "Invoice\\u{202E}gnp.exe"},
        {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D} \\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        // Right-to-left letters and the direction marks are text: they stay.
        {"\u05e9\u05dc\u05d5\u05dd \u200F! \u200E\u061C", "\u05e9\u05dc\u05d5\u05dd \u200F! \u200E\u061C"},
        // Other controls are not the views' business.
        {"tab\there", "tab\there"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outsideText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    }

    // A view shows it so through its helpers for labels, tool tips and window titles.
    const QString hostile = QString::fromUtf8("Invoice\u202Egnp.exe");
    const QString visible = QStringLiteral("Invoice\\u{202E}gnp.exe");
    const std::unique_ptr<QLabel> label(plainLabel(hostile));
    EXPECT_EQ(label->text(), visible);
    EXPECT_EQ(literalText(hostile), visible);
    EXPECT_EQ(literalWindowTitle(hostile + QStringLiteral(" [*]")), visible + QStringLiteral(" [*][*]"));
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
