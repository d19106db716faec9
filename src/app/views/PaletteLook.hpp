#pragma once

// The palette's type sizes, colours and icons, derived from the widget's font and palette so
// that they follow the desktop (its font size, its light or dark colours).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>

#include <string_view>

#include "app/views/ViewBasics.hpp"

class QWidget;

namespace velto::app::palettelook {

QFont titleFont(const QFont& base);     // the row title: body, medium weight
QFont calloutFont(const QFont& base);   // the row's second line
QFont captionFont(const QFont& base);   // chips, footer titles
QFont badgeFont(const QFont& base);     // badge letters and keycaps
QFont headlineFont(const QFont& base);  // the title of a full-size state
QFont subheadlineFont(const QFont& base);

// The desktop's icon `name` (its symbolic form first), drawn in `colour` so that it reads on
// a light and on a dark window; the style's `fallback` when the icon theme has neither.
QIcon icon(std::string_view name, QStyle::StandardPixmap fallback, const QColor& colour, const QWidget* widget);

}  // namespace velto::app::palettelook
