#include <gtest/gtest.h>

#include "app/model/palette/PalettePlacement.hpp"

namespace velto::app {
namespace {

TEST(PalettePlacement, TheScreenUnderTheMouseElseThePrimary) {
    const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024), QRect(-1280, 0, 1280, 800)};
    EXPECT_EQ(screenForPalette(screens, QPoint(2000, 500), 0), 1u);
    EXPECT_EQ(screenForPalette(screens, QPoint(-5, 10), 0), 2u);
    EXPECT_EQ(screenForPalette(screens, QPoint(1919, 1079), 1), 0u);
    // Below the second screen, which is shorter: on no screen at all.
    EXPECT_EQ(screenForPalette(screens, QPoint(2000, 1050), 1), 1u);
    EXPECT_EQ(screenForPalette(screens, QPoint(99999, 99999), 2), 2u);
    EXPECT_EQ(screenForPalette(screens, QPoint(99999, 99999), std::nullopt), std::nullopt);
    EXPECT_EQ(screenForPalette({}, QPoint(0, 0), 0), std::nullopt);
}

TEST(PalettePlacement, CentredInsideTheAvailableAreaAndRightAndTopAlignedWhenTooBig) {
    struct Case {
        QRect available;
        QSize window;
        QPoint origin;
    } cases[] = {
        // A panel on top: the area starts below it.
        {QRect(0, 32, 1280, 768), QSize(600, 400), QPoint(340, 216)},
        {QRect(1920, 0, 1280, 1024), QSize(600, 400), QPoint(2260, 312)},
        // Exactly the area's size.
        {QRect(0, 0, 600, 400), QSize(600, 400), QPoint(0, 0)},
        // Wider: the right edges meet; the window hangs out on the left.
        {QRect(100, 0, 500, 800), QSize(600, 400), QPoint(0, 200)},
        // Taller: the top edges meet; the window hangs out at the bottom.
        {QRect(0, 50, 1000, 300), QSize(600, 400), QPoint(200, 50)},
        // Both.
        {QRect(10, 20, 300, 200), QSize(600, 400), QPoint(-290, 20)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paletteOrigin(c.available, c.window), c.origin) << c.available.x() << "," << c.available.y() << " "
                                                                  << c.available.width() << "x" << c.available.height();
    }
}

}  // namespace
}  // namespace velto::app
