#pragma once

// The palette's type sizes, colours and icons, derived from the widget's font and palette so
// that they follow the desktop (its font size, its light or dark colours).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>

#include <string_view>

#include "app/model/palette/PaletteContent.hpp"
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
// a light and on a dark window; Velto's own drawing when the icon theme has neither, and the
// style's `fallback` for a name Velto draws no symbol of.
QIcon icon(std::string_view name, QStyle::StandardPixmap fallback, const QColor& colour, const QWidget* widget);

// The contrast of two opaque colours as the accessibility guidelines reckon it: from 1 (the
// same) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);

// `top`, with its opacity, painted over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);

// A badge's letter in its own hue, lightened or darkened only as far as it must be to read at
// 4.5:1 on the badge, whose tint lies over `backdrop` (the row as painted, opaque).
QColor badgeLetterInk(PromptBadgeKind kind, const QColor& backdrop);
// The badge's tint, with its opacity.
QColor badgeFill(PromptBadgeKind kind);

}  // namespace velto::app::palettelook
