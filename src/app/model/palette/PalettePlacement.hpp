#pragma once

// Where the palette goes when it opens: centred on the available area of the screen under
// the mouse pointer, pushed back inside that area. Pure arithmetic in Qt's top-down screen
// coordinates, so it is tested without a display.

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

}  // namespace velto::app
