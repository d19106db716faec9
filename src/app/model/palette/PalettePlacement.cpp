#include "app/model/palette/PalettePlacement.hpp"

#include <algorithm>

namespace velto::app {

std::optional<std::size_t> screenForPalette(const std::vector<QRect>& screens, QPoint mouse,
                                            std::optional<std::size_t> primary) {
    for (std::size_t index = 0; index < screens.size(); ++index) {
        if (screens[index].contains(mouse)) return index;
    }
    if (primary && *primary < screens.size()) return primary;
    return std::nullopt;
}

QPoint paletteOrigin(const QRect& available, QSize window) {
    // Right and bottom edges as exclusive coordinates: QRect::right() is one less.
    const int left = available.x();
    const int top = available.y();
    const int rightEdge = left + available.width();
    const int bottomEdge = top + available.height();
    const int centredX = left + (available.width() - window.width()) / 2;
    const int centredY = top + (available.height() - window.height()) / 2;
    // Horizontally the left edge yields first, so a too-wide window keeps its right edge in;
    // vertically the bottom yields first, so a too-tall window keeps its top edge (and its
    // title bar) in.
    const int x = std::min(std::max(centredX, left), rightEdge - window.width());
    const int y = std::max(std::min(centredY, bottomEdge - window.height()), top);
    return {x, y};
}

}  // namespace velto::app
