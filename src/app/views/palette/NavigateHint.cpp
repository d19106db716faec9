/*
 * Draws a non-interactive hint: an up arrow and a down arrow side by side in a square as tall as
 * the text, then the navigate label 4 pixels after it. sizeHint and paintEvent use the same
 * DemiBold caption font, so the painted content matches the hinted size.
 */
#include "app/views/palette/NavigateHint.hpp"

#include <QPainter>

#include "app/model/palette/PaletteContent.hpp"
#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

NavigateHint::NavigateHint(QWidget* parent) : QWidget(parent) {
    // The text is painted rather than held in a label, so the accessible name carries it.
    setAccessibleName(qtext(paletteNavigateHint));
    setToolTip(QStringLiteral("Up and Down move the selection"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize NavigateHint::sizeHint() const {
    QFont font = palettelook::captionFont(this->font());
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // With a 13-pixel line and a label 52 wide, the hint is 13 + 4 + 52 = 69 by 13.
    return {metrics.height() + 4 + metrics.horizontalAdvance(qtext(paletteNavigateHint)), metrics.height()};
}

void NavigateHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = palettelook::captionFont(this->font());
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QColor colour = secondaryText(palette());

    // Two small arrows, up and down, side by side.
    const double size = metrics.height();
    // The arrows start 2 pixels below the top of the text square and end 2 above its bottom.
    const double top = (height() - size) / 2.0 + 2;
    const double bottom = top + size - 4;
    QPen pen(colour, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double left = size * 0.3;
    const double right = size * 0.7;
    painter.drawLine(QPointF(left, bottom), QPointF(left, top));
    painter.drawLine(QPointF(left, top), QPointF(left - 2.5, top + 3));
    painter.drawLine(QPointF(left, top), QPointF(left + 2.5, top + 3));
    painter.drawLine(QPointF(right, top), QPointF(right, bottom));
    painter.drawLine(QPointF(right, bottom), QPointF(right - 2.5, bottom - 3));
    painter.drawLine(QPointF(right, bottom), QPointF(right + 2.5, bottom - 3));

    painter.setFont(font);
    painter.drawText(QRect(static_cast<int>(size) + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     qtext(paletteNavigateHint));
}

}  // namespace velto::app::palette
