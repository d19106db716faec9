#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>

#include "app/views/Styling.hpp"

namespace velto::app {
namespace {

TEST(GlassEffect, PaintsARoundedPanelInThePalettesCurrentColour) {
    QWidget panel;
    panel.resize(120, 80);
    veltoGlassEffect(&panel, 12);

    for (const QColor fill : {QColor(246, 246, 246), QColor(40, 42, 46)}) {
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, Qt::magenta);
        palette.setColor(QPalette::AlternateBase, fill);
        panel.setPalette(palette);
        const QImage image = panel.grab().toImage();
        EXPECT_EQ(image.pixelColor(60, 40), fill);
        // The corner is outside the rounded panel.
        EXPECT_NE(image.pixelColor(1, 1), fill);
    }
}

TEST(ProminentButton, TakesTheHighlightColourAndFollowsAPaletteChange) {
    const QPalette original = QApplication::palette();
    QWidget window;
    auto* inWindow = new QPushButton("Run", &window);
    QPushButton alone("Create");
    for (QPushButton* button : {inWindow, &alone}) {
        veltoGlassProminentButtonStyle(button);
        EXPECT_EQ(button->palette().color(QPalette::Button), original.color(QPalette::Highlight));
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), original.color(QPalette::HighlightedText));
    }

    QPalette dark = original;
    dark.setColor(QPalette::Highlight, QColor(10, 95, 200));
    dark.setColor(QPalette::HighlightedText, QColor(250, 250, 250));
    QApplication::setPalette(dark);
    // Widgets learn of the application's palette in a later turn of the event loop.
    QApplication::processEvents();
    std::vector<std::pair<QColor, QColor>> seen;
    for (QPushButton* button : {inWindow, &alone}) {
        seen.emplace_back(button->palette().color(QPalette::Button), button->palette().color(QPalette::ButtonText));
    }
    QApplication::setPalette(original);
    QApplication::processEvents();
    for (const auto& [fill, text] : seen) {
        EXPECT_EQ(fill, QColor(10, 95, 200));
        EXPECT_EQ(text, QColor(250, 250, 250));
    }
}

}  // namespace
}  // namespace velto::app
