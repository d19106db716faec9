#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

#include "app/views/SymbolLabel.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {
namespace {

using sheet::Symbol;
using sheet::SymbolLabel;

// The label as the run sheet's error box shows it: the triangle in the error colour on a
// panel of its own, the mark cut out so that the panel shows through it.
TEST(SymbolLabel, PaintsItsSymbolInItsColourWithThePanelThroughTheCutOut) {
    QWidget panel;
    panel.resize(40, 40);
    panel.setAutoFillBackground(true);
    QPalette colours = panel.palette();
    colours.setColor(QPalette::Window, QColor(240, 220, 220));
    colours.setColor(QPalette::WindowText, QColor(20, 20, 20));
    panel.setPalette(colours);
    auto* label = new SymbolLabel(Symbol::exclamationTriangle, 15, &panel);
    label->move(10, 10);
    label->resize(label->sizeHint());
    EXPECT_EQ(label->sizeHint(), QSize(15, 15));

    const QColor red(192, 28, 40);
    label->setColour(red);
    const auto at = [&panel](int x, int y) { return panel.grab().toImage().pixelColor(x, y); };
    // The solid triangle beside the mark, and the mark's stroke in the middle.
    EXPECT_EQ(at(10 + 4, 10 + 11).name(QColor::HexArgb), red.name(QColor::HexArgb));
    EXPECT_EQ(at(10 + 7, 10 + 7).name(QColor::HexArgb), colours.color(QPalette::Window).name(QColor::HexArgb));

    // Without a colour of its own: the palette's secondary text colour, over the panel.
    label->setColour(std::nullopt);
    label->setSymbol(Symbol::exclamationCircle);
    const QColor secondary = secondaryText(colours);
    const QColor shown = at(10 + 7, 10 + 5);
    const auto expected = [&](int channel, int panelChannel) {
        return qRound(channel * secondary.alphaF() + panelChannel * (1 - secondary.alphaF()));
    };
    EXPECT_NEAR(shown.red(), expected(secondary.red(), 240), 2);
    EXPECT_NEAR(shown.green(), expected(secondary.green(), 220), 2);
    EXPECT_NEAR(shown.blue(), expected(secondary.blue(), 220), 2);
}

}  // namespace
}  // namespace velto::app
