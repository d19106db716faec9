#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>

#include <utility>
#include <vector>

#include "app/views/Styling.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/palette/PaletteLook.hpp"
#include "support/DarkPalette.hpp"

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

TEST(BadgeLetters, ReadAtFourAndAHalfToOneInTheirOwnHueOnLightAndDarkRows) {
    using palettelook::badgeFill;
    using palettelook::badgeLetterInk;
    using palettelook::contrastRatio;
    using palettelook::over;
    QPalette fusionLight = QApplication::style()->standardPalette();
    QPalette adwaita = fusionLight;  // GNOME's light window
    adwaita.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    adwaita.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    QPalette white = fusionLight;
    white.setColor(QPalette::Window, Qt::white);
    const std::vector<std::pair<const char*, QPalette>> palettes{
        {"Fusion light", fusionLight}, {"Adwaita light", adwaita}, {"white", white}, {"dark", testing::darkPalette()}};

    for (const PromptBadgeKind kind : {PromptBadgeKind::defaultPrompt, PromptBadgeKind::preview}) {
        const RgbColour own = badgeLetterColour(kind);
        const QColor ownColour(own.red, own.green, own.blue);
        for (const auto& [name, palette] : palettes) {
            const QColor window = palette.color(QPalette::Window);
            // A plain row, a hovered one and a selected one, as the list paints them.
            for (const QColor& row : {window, over(withOpacity(palette.color(QPalette::WindowText), 0.05), window),
                                      over(withOpacity(palette.color(QPalette::Highlight), 0.18), window)}) {
                const QColor letter = badgeLetterInk(kind, row);
                const QColor badge = over(badgeFill(kind), row);
                EXPECT_GE(contrastRatio(letter, badge), 4.5) << badgeLetter(kind) << " on " << name;
                EXPECT_NEAR(letter.hslHueF(), ownColour.hslHueF(), 2.0 / 360) << badgeLetter(kind) << " on " << name;
            }
        }
        // On a dark window the badge's own colour already reads, and is kept.
        EXPECT_EQ(badgeLetterInk(kind, testing::darkPalette().color(QPalette::Window)), ownColour);
    }
    // What the light rows showed before: the badge colour as it is, far below 4.5:1.
    const QColor window = fusionLight.color(QPalette::Window);
    EXPECT_LT(contrastRatio(QColor(251, 191, 36), over(badgeFill(PromptBadgeKind::preview), window)), 2.0);
}

TEST(ContrastRatio, FollowsTheGuidelinesFormula) {
    EXPECT_NEAR(palettelook::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(palettelook::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // #767676 on white is the well-known 4.54:1.
    EXPECT_NEAR(palettelook::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

}  // namespace
}  // namespace velto::app
