#include <gtest/gtest.h>

#include <QTextDocument>

#include <chrono>

#include "app/views/ElidedText.hpp"
#include "app/views/ViewBasics.hpp"
#include "support/BuildKind.hpp"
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
// around nor moves the "…" to the wrong end; a screen reader gets the line as it is shown.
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
    EXPECT_EQ(line.accessibleName(), visible);
    EXPECT_EQ(line.toolTip(), visible);
}

// A line shows a few hundred characters at most: of a text of megabytes (a Promptfile's
// title, a model's goal) only what it can show is measured and elided, at every paint, and
// the line looks as it would with the whole text.
TEST(ElidedText, ATextOfMegabytesIsMeasuredAndCutOnlyWhereALineCanShowIt) {
    const QString text = QStringLiteral("Start ") + QString(2 << 20, QLatin1Char('x')) + QStringLiteral(" end");
    const auto took = velto::testing::cpuTimeOf([&] {
        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle}) {
            ElidedText line(text, nullptr, mode);
            line.resize(400, line.sizeHint().height());
            const QString shown = line.shownText();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Start x"))) << mode;
            EXPECT_EQ(shown.endsWith(QStringLiteral("x end")), mode == Qt::ElideMiddle) << mode;
            EXPECT_LE(line.fontMetrics().horizontalAdvance(shown), line.width()) << mode;
            EXPECT_GT(line.sizeHint().width(), 10000) << mode;
            EXPECT_EQ(line.text(), text);
        }
    });
    // Milliseconds; measuring the whole text took seconds. Processor time: a busy machine does
    // not count.
    EXPECT_LT(took, std::chrono::seconds(2));
}

// A tool tip and a screen reader get at most echoCharacterLimit characters of a text and "…",
// cut between two characters, however long the text; a shorter text stays whole.
TEST(AbbreviatedText, KeepsTheStartOfALongTextAndNoHalfCharacter) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    const auto times = [](const QString& piece, qsizetype count) {
        QString text;
        for (qsizetype i = 0; i < count; ++i) text += piece;
        return text;
    };
    const auto limit = static_cast<qsizetype>(echoCharacterLimit);
    const QString ellipsis = QStringLiteral("…");
    struct Case {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"short", QStringLiteral("Weekly review"), QStringLiteral("Weekly review")},
        {"at the limit", times(QStringLiteral("x"), limit), times(QStringLiteral("x"), limit)},
        {"one past it", times(QStringLiteral("x"), limit + 1), times(QStringLiteral("x"), limit) + ellipsis},
        {"pairs at the limit", times(emoji, limit), times(emoji, limit)},
        {"pairs past it", times(emoji, limit + 1), times(emoji, limit) + ellipsis},
        {"pairs cut in the middle of the part read", QStringLiteral("x") + times(emoji, 3 * limit),
         QStringLiteral("x") + times(emoji, limit - 1) + ellipsis},
        {"megabytes", QString(10 << 20, QLatin1Char('y')), times(QStringLiteral("y"), limit) + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(abbreviatedText(c.text), c.expected) << c.what;
}

// A title of megabytes is cut where it is shown, and its tool tip and accessible name are cut
// too, its markup shown as written: the whole title would go to every tool tip and to the
// screen reader as it is.
TEST(ElidedText, ATextOfMegabytesGivesItsToolTipAndReaderItsStartOnly) {
    const QString text = QStringLiteral("<b>Start</b> ") + QString(10 << 20, QLatin1Char('x'));
    ElidedText line(text);
    const QString expected = abbreviatedText(text);
    EXPECT_EQ(expected.size(), static_cast<qsizetype>(echoCharacterLimit) + 1);
    EXPECT_EQ(line.accessibleName(), expected);
    ASSERT_TRUE(Qt::mightBeRichText(line.toolTip()));
    QTextDocument toolTip;
    toolTip.setHtml(line.toolTip());
    EXPECT_EQ(toolTip.toPlainText(), expected);
    EXPECT_EQ(line.text(), text);
}

TEST(OneLineText, KeepsWhatALineCanShowAndNoHalfCharacter) {
    const QString shortText = QStringLiteral("Weekly review");
    EXPECT_EQ(oneLineText(shortText), shortText);
    const QString emoji = QString::fromUtf8("\U0001F600");
    // Characters of two UTF-16 units, so that every cut falls between two of them or inside one.
    QString text;
    for (qsizetype i = 0; i < oneLineCharacterLimit; ++i) text += emoji;
    EXPECT_EQ(oneLineText(text, Qt::ElideNone), text);
    const QString right = oneLineText(text);
    EXPECT_EQ(right.size(), oneLineCharacterLimit);
    EXPECT_TRUE(text.startsWith(right));
    const QString left = oneLineText(QStringLiteral("x") + text, Qt::ElideLeft);
    EXPECT_EQ(left.size(), oneLineCharacterLimit);
    EXPECT_TRUE(text.endsWith(left));
    const QString middle = oneLineText(QStringLiteral("x") + text, Qt::ElideMiddle);
    EXPECT_TRUE(middle.startsWith(QStringLiteral("x") + emoji));
    EXPECT_TRUE(middle.endsWith(emoji));
    EXPECT_LE(middle.size(), oneLineCharacterLimit);
    for (const QString& cut : {right, left, middle}) {
        EXPECT_FALSE(cut.front().isLowSurrogate());
        EXPECT_FALSE(cut.back().isHighSurrogate());
    }
}

}  // namespace
}  // namespace velto::app
