#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/views/ElidedText.hpp"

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

}  // namespace
}  // namespace velto::app
