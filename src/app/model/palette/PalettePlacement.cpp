#include "app/model/palette/PalettePlacement.hpp"

#include <algorithm>
#include <cmath>

namespace velto::app {

QPoint centredOn(const QRect& area, QSize frame) {
    return {area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2};
}

QPoint keptInside(const QRect& available, QSize frame, QPoint centred) {
    // Right and bottom edges as exclusive coordinates: QRect::right() is one less.
    const int left = available.x();
    const int top = available.y();
    const int rightEdge = left + available.width();
    const int bottomEdge = top + available.height();
    const int centredX = centred.x();
    const int centredY = centred.y();
    // Horizontally the left edge yields first, so a too-wide window keeps its right edge in;
    // vertically the bottom yields first, so a too-tall window keeps its top edge (and its
    // title bar) in.
    const int x = std::min(std::max(centredX, left), rightEdge - frame.width());
    const int y = std::max(std::min(centredY, bottomEdge - frame.height()), top);
    return {x, y};
}

std::optional<std::size_t> screenForPalette(const std::vector<QRect>& screens, QPoint mouse,
                                            std::optional<std::size_t> primary) {
    for (std::size_t index = 0; index < screens.size(); ++index) {
        if (screens[index].contains(mouse)) return index;
    }
    if (primary && *primary < screens.size()) return primary;
    return std::nullopt;
}

QPoint paletteOrigin(const QRect& available, QSize window) {
    return keptInside(available, window, centredOn(available, window));
}

bool believableFrame(const QMargins& frame, const QRect& available, int line) {
    // The tallest title bars (a large title font, a touch theme) are about three of the
    // application's lines, and an eighth of the screen holds them whatever its font.
    const int side = std::max(4 * std::max(line, 1), std::min(available.width(), available.height()) / 8);
    if (std::min({frame.left(), frame.top(), frame.right(), frame.bottom()}) < 0) return false;
    if (std::max({frame.left(), frame.top(), frame.right(), frame.bottom()}) > side) return false;
    return 2 * (frame.left() + frame.right()) < available.width() &&
           2 * (frame.top() + frame.bottom()) < available.height();
}

int wholeStepLength(int length, qreal deviceRatio) {
    if (deviceRatio <= 0 || deviceRatio == std::floor(deviceRatio)) return length;
    // As Qt rounds: a size increment of one logical pixel, and each length, to whole device pixels.
    const int step = std::max(1, static_cast<int>(std::lround(deviceRatio)));
    while (length > 1 && std::lround(length * deviceRatio) % step != 0) --length;
    return length;
}

WindowFit fitWindow(const QRect& available, QSize size, QSize minimum, const QMargins& frame,
                    std::optional<QRect> centreOn, qreal deviceRatio) {
    const QSize room(wholeStepLength(std::max(1, available.width() - frame.left() - frame.right()), deviceRatio),
                     wholeStepLength(std::max(1, available.height() - frame.top() - frame.bottom()), deviceRatio));
    WindowFit fit;
    fit.minimum = minimum.boundedTo(room);
    fit.size = size.boundedTo(room).expandedTo(fit.minimum);
    const QSize framed = fit.size.grownBy(frame);
    fit.origin = keptInside(available, framed, centredOn(centreOn.value_or(available), framed));
    return fit;
}

}  // namespace velto::app
