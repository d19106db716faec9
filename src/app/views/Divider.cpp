/*
 * Draws a line that stretches across its layout but stays at its one-pixel height, filled with the
 * window text colour at 14 % opacity.
 */
#include "app/views/Divider.hpp"

#include <QPainter>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sheet {

Divider::Divider(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

QSize Divider::sizeHint() const { return {1, 1}; }

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::WindowText), 0.14));
}

}  // namespace velto::app::sheet
