#pragma once

// Monochrome symbols that follow the palette the way text does: the icon theme's symbolic
// icon when the theme has one, else a drawing shipped with Velto, recoloured in the tint.

#include <QColor>
#include <QIcon>
#include <QString>

#include <string_view>

namespace velto::app {

// `themeName` from the icon theme, else `fallbackSvg` (an SVG document whose painted
// parts make the shape; their colour does not matter), painted in `tint`.
QIcon symbolIcon(const QString& themeName, std::string_view fallbackSvg, const QColor& tint);

}  // namespace velto::app
