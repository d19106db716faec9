#pragma once

// Where a window goes when it opens: on the available area of the screen under the mouse
// pointer, pushed back inside that area. The palette is centred on it; every window is made
// to fit it first. Pure arithmetic in Qt's top-down screen coordinates, so it is tested
// without a display.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace velto::app {

// The first of `screens` (their full geometries) that holds `mouse`, else `primary` (an
// index into `screens`); nothing when neither exists.
std::optional<std::size_t> screenForPalette(const std::vector<QRect>& screens, QPoint mouse,
                                            std::optional<std::size_t> primary);

// The top-left corner of a window of `window` size centred on `available` and kept inside
// it. A window wider than the area lines its right edge up with the area's right edge; one
// taller than the area lines its top edge up with the area's top edge.
QPoint paletteOrigin(const QRect& available, QSize window);

// The top-left corner of a box of `box` size centred on `area`.
QPoint centredOn(const QRect& area, QSize box);

// `origin`, the top-left corner of a box of `box` size, moved so that the box lies inside
// `available` as paletteOrigin() keeps a window inside.
QPoint keptInside(const QRect& available, QSize box, QPoint origin);

// A window's place on a screen: its minimum and size (without the frame the window manager
// adds) and the top-left corner of its frame.
struct WindowFit {
    QSize minimum;
    QSize size;
    QPoint origin;

    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// Whether `frame` can be a window manager's decoration on `available`, for an application
// whose text line is `line` high: no side is negative or larger than a few lines or an eighth
// of the area (a title bar in a large font), and the frame leaves most of the area to the
// window. What Qt reports for a window another one holds (a tray icon in its panel) is the
// holder's, and fails this.
bool believableFrame(const QMargins& frame, const QRect& available, int line);

// The largest length up to `length` (in logical pixels) that a window manager gives a window
// whole at `deviceRatio` device pixels to a logical one. At a fractional ratio Qt has the
// window manager size a window in steps of the ratio rounded (2 device pixels at 150 %) and
// rounds each length to device pixels, so a length that falls between two steps (494 at
// 150 %: 741) is cut to the step below (740), under the window's minimum if that is its
// minimum.
int wholeStepLength(int length, qreal deviceRatio);

// Fits a window of `size` and `minimum` (without its frame) with `frame` around it into
// `available`: the minimum and the size give way where the area is smaller (to a length the
// window manager gives whole at `deviceRatio`), then the frame is centred on `centreOn` (the
// area itself when absent: a sheet gives its window) and kept inside the area as
// paletteOrigin() keeps it. The minimum gives way only to the screen: `frame` must be
// believable (believableFrame()), else any minimum could be made nothing.
WindowFit fitWindow(const QRect& available, QSize size, QSize minimum, const QMargins& frame,
                    std::optional<QRect> centreOn = std::nullopt, qreal deviceRatio = 1);

}  // namespace velto::app
