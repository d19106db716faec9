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

TEST(WindowPlacement, AWindowGivesWayToTheAreaFrameIncludedAndStaysInside) {
    // 1366×768 at 150 %, with a 27-pixel panel on top: 911×485 from y 18 to the windows.
    const QRect small(0, 18, 911, 494);
    const QMargins frame(1, 37, 1, 1);
    struct Case {
        const char* name;
        QRect available;
        QSize size;
        QSize minimum;
        std::optional<QRect> centreOn;
        WindowFit expected;
    } cases[] = {
        {"fits as it is", QRect(0, 0, 1600, 1000), QSize(480, 640), QSize(420, 520), std::nullopt,
         {QSize(420, 520), QSize(480, 640), QPoint(559, 161)}},
        {"taller than the area: size and minimum yield", small, QSize(860, 640), QSize(700, 500), std::nullopt,
         {QSize(700, 456), QSize(860, 456), QPoint(24, 18)}},
        {"wider too", small, QSize(1200, 640), QSize(1000, 300), std::nullopt,
         {QSize(909, 300), QSize(909, 456), QPoint(0, 18)}},
        // A sheet over its window, and one whose window lies near the area's edge.
        {"over its window", QRect(0, 0, 1600, 1000), QSize(400, 300), QSize(400, 300), QRect(100, 100, 600, 500),
         {QSize(400, 300), QSize(400, 300), QPoint(199, 181)}},
        {"over a window at the edge", QRect(0, 0, 1600, 1000), QSize(400, 300), QSize(400, 300),
         QRect(1400, 900, 600, 500), {QSize(400, 300), QSize(400, 300), QPoint(1198, 662)}},
        // On a screen left of the primary one.
        {"on a screen with negative coordinates", QRect(-1280, 0, 1280, 800), QSize(600, 700), QSize(500, 600),
         std::nullopt, {QSize(500, 600), QSize(600, 700), QPoint(-941, 31)}},
    };
    for (const Case& c : cases) {
        const WindowFit fit = fitWindow(c.available, c.size, c.minimum, frame, c.centreOn);
        EXPECT_EQ(fit.minimum, c.expected.minimum) << c.name;
        EXPECT_EQ(fit.size, c.expected.size) << c.name;
        EXPECT_EQ(fit.origin, c.expected.origin) << c.name;
        EXPECT_TRUE(c.available.contains(QRect(fit.origin, fit.size.grownBy(frame)))) << c.name;
    }
}

// At 150 % Qt has the window manager size windows in steps of 2 device pixels: a length that
// rounds to an odd number of device pixels is cut to the step below, under the window's own
// minimum when the screen made that minimum.
TEST(WindowPlacement, WhatTheScreenLeavesIsALengthTheWindowManagerGivesWhole) {
    struct Case {
        int length;
        qreal ratio;
        int whole;
    } cases[] = {
        {494, 1.5, 493},  // 741 device pixels: 740 is given
        {493, 1.5, 493},  // 739.5 rounds to 740
        {492, 1.5, 492},  // 738
        {491, 1.5, 489},  // 736.5 rounds to 737, 735 is odd too: 733.5 rounds to 734
        {907, 1.5, 905},
        {1, 1.5, 1},
        {494, 1.75, 490},  // 865, 863, 861, 859 are odd: 857.5 rounds to 858
        {494, 1, 494},
        {494, 2, 494},
        {494, 1.25, 494},  // steps of one device pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wholeStepLength(c.length, c.ratio), c.whole) << c.length << " at " << c.ratio;
    }

    // 1366×768 at 150 % without a panel, in openbox's frame as the placement knows it: the
    // screen leaves 494 logical pixels, which the window manager would make 740 device pixels.
    const WindowFit fit = fitWindow(QRect(0, 0, 911, 512), QSize(480, 640), QSize(434, 520), QMargins(2, 14, 2, 4),
                                    std::nullopt, 1.5);
    EXPECT_EQ(fit.minimum, QSize(434, 493));
    EXPECT_EQ(fit.size, QSize(480, 493));
    // A minimum the screen has room for stays as it is, whatever it rounds to.
    EXPECT_EQ(fitWindow(QRect(0, 0, 911, 512), QSize(480, 400), QSize(433, 301), QMargins(2, 14, 2, 4), std::nullopt,
                        1.5)
                  .minimum,
              QSize(433, 301));
}

// What Qt reports as a window's frame is believed only where a window manager could have drawn
// it: a tray icon's "frame" is the panel that holds it, which fitted a window into 22 pixels.
TEST(WindowPlacement, OnlyAFrameAWindowManagerCouldDrawIsBelieved) {
    const QRect screen(0, 0, 1920, 1054);
    // 1366×768 at 150 %.
    const QRect small(0, 0, 911, 512);
    struct Case {
        const char* name;
        QMargins frame;
        QRect available;
        int line;
        bool believed;
    } cases[] = {
        {"none", QMargins(), screen, 17, true},
        {"openbox's", QMargins(1, 20, 1, 5), screen, 17, true},
        {"a title bar of four lines", QMargins(2, 68, 2, 2), small, 17, true},
        // openbox's title in a 36-point font, beside an application whose lines are small.
        {"a large title over small text", QMargins(1, 44, 1, 3), small, 10, true},
        {"the icon's place in a 1920-pixel panel", QMargins(1, 1, 1898, 1), screen, 17, false},
        {"the icon's place at 150 %", QMargins(1, 1, 888, 1), small, 17, false},
        {"a title bar taller than any", QMargins(1, 1054 / 8 + 1, 1, 1), screen, 17, false},
        {"a side below zero", QMargins(-1, 20, 1, 5), screen, 17, false},
        // A small screen: the frame may not take half of it.
        {"on a small screen", QMargins(5, 40, 5, 5), QRect(0, 0, 200, 100), 17, true},
        {"most of a small screen", QMargins(30, 20, 30, 5), QRect(0, 0, 110, 400), 17, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(believableFrame(c.frame, c.available, c.line), c.believed) << c.name;
    }
}

}  // namespace
}  // namespace velto::app
