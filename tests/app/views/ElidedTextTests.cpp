#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/views/ElidedText.hpp"
#include "support/ShownText.hpp"

namespace velto::app {
namespace {

// Too narrow for its text, the line gives up its end or its middle and keeps the rest as
// written; a screen reader and the tool tip have the whole text, markup-looking text included.
TEST(ElidedText, CutsAtTheEndOrInTheMiddleAndKeepsTheWholeTextForReadersAndToolTips) {
    const QString text = QStringLiteral("/home/<b>alex</b>/Documents/Velto/Prompts/Writing/haiku.velto.md");
    struct Case {
        Qt::TextElideMode mode;
        bool keepsStart;
        bool keepsEnd;
    } cases[] = {{Qt::ElideRight, true, false}, {Qt::ElideMiddle, true, true}};
    for (const Case& c : cases) {
        ElidedText line(text, nullptr, c.mode);
        line.resize(line.fontMetrics().horizontalAdvance(text) * 2 / 3, line.sizeHint().height());
        const QString shown = line.shownText();
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << c.mode;
        EXPECT_LE(line.fontMetrics().horizontalAdvance(shown), line.width()) << c.mode;
        EXPECT_EQ(shown.startsWith(QStringLiteral("/home/<")), c.keepsStart) << c.mode;
        EXPECT_EQ(shown.endsWith(QStringLiteral("haiku.velto.md")), c.keepsEnd) << c.mode;
        EXPECT_EQ(line.text(), text);
        EXPECT_EQ(line.accessibleName(), text);
        ASSERT_TRUE(Qt::mightBeRichText(line.toolTip()));
        QTextDocument toolTip;
        toolTip.setHtml(line.toolTip());
        EXPECT_EQ(toolTip.toPlainText(), text) << c.mode;

        line.resize(line.sizeHint());
        EXPECT_EQ(line.shownText(), text) << c.mode;
        EXPECT_LT(line.minimumSizeHint().width(), line.sizeHint().width()) << c.mode;
    }
}

// A direction control in the text is shown visibly: it neither turns the rest of the line
// around nor moves the "…" to the wrong end; a screen reader still gets the text itself.
TEST(ElidedText, ADirectionControlShowsVisiblyAndMovesNeitherTheTextNorTheEllipsis) {
    const QString text = QString::fromUtf8("Invoice\u202Egnp.exe, due on the first of next month");
    const QString visible = QStringLiteral("Invoice\\u{202E}gnp.exe, due on the first of next month");
    ElidedText line(text);
    line.resize(line.sizeHint());
    EXPECT_EQ(line.shownText(), visible);
    EXPECT_TRUE(testing::readsLeftToRight(line.shownText(), line.font()));

    line.resize(line.sizeHint().width() / 2, line.sizeHint().height());
    const QString cut = line.shownText();
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Invoice\\u{202E}"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…"))) << cut.toStdString();
    EXPECT_TRUE(testing::readsLeftToRight(cut, line.font()));

    EXPECT_EQ(line.text(), text);
    EXPECT_EQ(line.accessibleName(), text);
    EXPECT_EQ(line.toolTip(), visible);
}

}  // namespace
}  // namespace velto::app
