/*
 * Paints SVG drawings into transparent pixmaps and recolours them: tinted keeps each pixel's
 * coverage and takes its colour from the tint. One symbolIcon either tints the theme's icon or
 * draws the fallback, at four sizes. The other draws one drawing at normal and double density.
 * drawnSymbol gives a single pixmap.
 */
#include "app/views/SymbolIcon.hpp"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace velto::app {

namespace {

QPixmap drawn(QSvgRenderer& drawing, int size, qreal ratio, const QColor& tint) {
    // A 16-unit pixmap at ratio 2 holds 32×32 device pixels, yet it paints as 16 units square.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawing.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return tinted(pixmap, tint);
}

}  // namespace

QIcon symbolIcon(const QString& themeName, std::string_view fallbackSvg, const QColor& tint) {
    const QIcon themed = QIcon::fromTheme(themeName);
    QSvgRenderer fallback(QByteArray(fallbackSvg.data(), static_cast<qsizetype>(fallbackSvg.size())));
    QIcon icon;
    // The common sizes, and their doubles for high-density screens.
    for (const int size : {16, 24, 32, 48}) {
        icon.addPixmap(themed.isNull() ? drawn(fallback, size, 1.0, tint) : tinted(themed.pixmap(size, size), tint));
    }
    return icon;
}

QIcon symbolIcon(std::string_view svg, const QColor& tint, int size) {
    QSvgRenderer drawing(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) icon.addPixmap(drawn(drawing, size, ratio, tint));
    return icon;
}

QPixmap drawnSymbol(std::string_view svg, int size, qreal ratio, const QColor& tint) {
    QSvgRenderer drawing(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    return drawn(drawing, size, ratio, tint);
}

QPixmap tinted(QPixmap shape, const QColor& tint) {
    if (shape.isNull()) return shape;
    QPainter painter(&shape);
    // SourceIn keeps the alpha already painted and replaces only the colour, so transparent pixels
    // stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), tint);
    return shape;
}

}  // namespace velto::app
