#pragma once

// Monochrome symbols that follow the palette the way text does: the icon theme's symbolic
// icon when the theme has one, else a drawing shipped with Velto, recoloured in the tint.
// Velto's drawings are SVG documents on a 24-unit grid whose painted parts make the shape;
// their colour does not matter.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string_view>

namespace velto::app {

// `themeName` from the icon theme, else the drawing `fallbackSvg`, painted in `tint`.
QIcon symbolIcon(const QString& themeName, std::string_view fallbackSvg, const QColor& tint);

// The drawing `svg` in `tint`, `size` device-independent pixels square, for a screen with
// `ratio` device pixels to one of those.
QPixmap drawnSymbol(std::string_view svg, int size, qreal ratio, const QColor& tint);

// `shape` with its coverage kept and its colour taken from `tint`.
QPixmap tinted(QPixmap shape, const QColor& tint);

}  // namespace velto::app
