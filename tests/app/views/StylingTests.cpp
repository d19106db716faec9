#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>

#include <algorithm>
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

// The palette's icons are drawn one size at a time, when asked for; whatever is asked
// first, each size comes out as from an icon holding all of them: the smallest drawn size
// at least as large, scaled down, else the largest; a disabled icon fainter.
TEST(PaletteIcons, EachSizeAndModeIsTheOneTheFullIconWouldGive) {
    // Velto's own drawing, whatever the desktop's theme holds.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("velto-test-no-such-theme"));
    const auto restore = qScopeGuard([&theme] { QIcon::setThemeName(theme); });
    QWidget widget;
    const QColor ink(30, 90, 200);
    const QIcon icon = palettelook::icon("edit-copy", QStyle::SP_FileIcon, ink, &widget);
    const QList<QSize> drawn{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    ASSERT_EQ(icon.availableSizes(), drawn);
    struct Case {
        int asked;
        int from;
    } cases[] = {{20, 22}, {30, 32}, {16, 16}, {23, 24}, {40, 48}, {100, 64}, {10, 16}};
    for (const Case& c : cases) {
        const QPixmap pixmap = icon.pixmap(QSize(c.asked, c.asked), 1.0);
        const int side = std::min(c.asked, c.from);
        EXPECT_EQ(pixmap.size(), QSize(side, side)) << c.asked;
        EXPECT_EQ(icon.actualSize(QSize(c.asked, c.asked)), QSize(side, side)) << c.asked;
        QImage expected = icon.pixmap(QSize(c.from, c.from), 1.0).toImage();
        if (side != c.from) {
            expected = expected.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        EXPECT_EQ(pixmap.toImage().convertToFormat(expected.format()), expected) << c.asked;
    }
    EXPECT_EQ(icon.availableSizes(QIcon::Disabled), drawn);

    const auto strongestAlpha = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage();
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) strongest = std::max(strongest, image.pixelColor(x, y).alpha());
        }
        return strongest;
    };
    const int normal = strongestAlpha(icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal));
    const int disabled = strongestAlpha(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled));
    EXPECT_GT(normal, 200);
    EXPECT_NEAR(disabled, normal * 0.35, 8);
    // The same icon, not a copy, for every palette.
    EXPECT_EQ(palettelook::icon("edit-copy", QStyle::SP_FileIcon, ink, &widget).cacheKey(), icon.cacheKey());
}

}  // namespace
}  // namespace velto::app
