#include "app/views/palette/WarningBanner.hpp"

#include <QPainter>

#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

WarningBanner::WarningBanner(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void WarningBanner::setText(const QString& text) {
    // Eliding at each paint takes time in proportion to the whole text.
    const QString shown = oneLineOutsideText(oneLineText(text));
    if (shown == text_) return;
    text_ = shown;
    setToolTip(literalText(abbreviatedText(text)));
    setAccessibleName(accessibleText(text));
    updateGeometry();
    update();
}

QSize WarningBanner::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 40, metrics.height() + 8};
}

QSize WarningBanner::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WarningBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // A warning's hue, faint enough that the text keeps the window's contrast.
    const QColor warning(220, 38, 38);
    const QRectF box = QRectF(rect()).adjusted(12, 0, -12, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(warning, 0.14));
    painter.drawRoundedRect(box, 6, 6);
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    const QRect iconRect(static_cast<int>(box.left()) + 8, (height() - iconSize) / 2, iconSize, iconSize);
    palettelook::icon("dialog-warning", QStyle::SP_MessageBoxWarning, colours.color(QPalette::WindowText), this)
        .paint(&painter, iconRect);
    const QRect textRect(iconRect.right() + 7, 0, static_cast<int>(box.right()) - iconRect.right() - 14, height());
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text_, Qt::ElideRight, textRect.width()));
}

}  // namespace velto::app::palette
