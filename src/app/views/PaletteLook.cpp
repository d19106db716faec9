/*
 * Derives the palette's fonts, colours and icons from a base font, a palette and a widget. Each
 * font helper copies the base and shifts its size through sized, with a floor so a small desktop
 * font stays legible, then sets a weight where needed. icon looks up a theme icon, symbolic form
 * first, and repaints its shape at six fixed sizes in the given colour. When neither theme name
 * exists, it falls back to a style icon.
 */
#include "app/views/PaletteLook.hpp"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace velto::app::palettelook {

namespace {

// Point sizes move by `delta`, floored at `minimum`. Pixel-sized fonts convert both at 4/3 pixels
// per point, so a delta of -1.5 with a floor of 7.5 becomes -2 pixels with a floor of 10. A font
// with neither size set comes back unchanged.
QFont sized(const QFont& base, double delta, double minimum) {
    QFont font = base;
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(std::max(minimum, base.pointSizeF() + delta));
    } else if (base.pixelSize() > 0) {
        font.setPixelSize(std::max(static_cast<int>(minimum * 4 / 3), base.pixelSize() + static_cast<int>(delta * 4 / 3)));
    }
    return font;
}

}  // namespace

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies the alpha rather than replacing it, so a colour already at 0.5 alpha given 0.6
    // ends at 0.3.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor secondary(const QPalette& palette) { return withOpacity(palette.color(QPalette::WindowText), 0.6); }

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

QFont calloutFont(const QFont& base) { return sized(base, -0.5, 8); }

QFont captionFont(const QFont& base) { return sized(base, -1.5, 7.5); }

QFont badgeFont(const QFont& base) {
    QFont font = sized(base, -2, 7);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont headlineFont(const QFont& base) {
    QFont font = sized(base, 1, 9);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subheadlineFont(const QFont& base) { return sized(base, -0.5, 8); }

QIcon icon(std::string_view name, QStyle::StandardPixmap fallback, const QColor& colour, const QWidget* widget) {
    const QString themeName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QIcon themed = QIcon::fromTheme(themeName + QStringLiteral("-symbolic"));
    if (themed.isNull()) themed = QIcon::fromTheme(themeName);
    if (themed.isNull()) {
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->standardIcon(fallback, nullptr, widget);
    }
    // Theme icons are drawn for one background; their shape is kept and filled with the
    // text colour of this palette.
    QIcon tinted;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = themed.pixmap(size, size);
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

}  // namespace velto::app::palettelook
