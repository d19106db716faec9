#include "app/views/SymbolIcon.hpp"

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace velto::app {

namespace {

QPixmap shapeAt(const QIcon& themed, QSvgRenderer& fallback, int size) {
    if (!themed.isNull()) return themed.pixmap(size, size);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    fallback.render(&painter);
    return pixmap;
}

}  // namespace

QIcon symbolIcon(const QString& themeName, std::string_view fallbackSvg, const QColor& tint) {
    const QIcon themed = QIcon::fromTheme(themeName);
    QSvgRenderer fallback(QByteArray(fallbackSvg.data(), static_cast<qsizetype>(fallbackSvg.size())));
    QIcon icon;
    // The common sizes, and their doubles for high-density screens.
    for (const int size : {16, 24, 32, 48}) {
        QPixmap pixmap = shapeAt(themed, fallback, size);
        // Keep the shape's coverage, take the colour from the tint.
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace velto::app
