/*
 * Draws a progress ring and turns it. spinnerFrame paints one frame: a faint full circle with an
 * opaque arc at the given angle. Spinner keeps the angle, advances it on a timer that runs only
 * while the widget is shown, and paints the matching frame centred in itself.
 */
#include "app/views/sharing/Spinner.hpp"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sharing {

QPixmap spinnerFrame(int size, int angle, const QColor& colour, qreal devicePixelRatio) {
    // The pixmap is in device pixels, rounded up: size 16 at ratio 1.5 gives 24 by 24.
    QPixmap pixmap(static_cast<int>(std::ceil(size * devicePixelRatio)),
                   static_cast<int>(std::ceil(size * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width is size/8, never under 1.5: 16 gives 2.
    const qreal pen = std::max(1.5, size / 8.0);
    // Inset by half the pen, so the stroke stays inside the pixmap.
    const QRectF bounds = QRectF(0, 0, size, size).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor faint = colour;
    faint.setAlphaF(0.25);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(bounds);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, anticlockwise: a quarter turn of arc, turning clockwise.
    painter.drawArc(bounds, -angle * 16, 100 * 16);
    return pixmap;
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms gives 12 frames and one turn every 600 ms; the modulo keeps the
        // angle between 0 and 330.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const { return {size_, size_}; }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Centres the frame when the widget is larger than its fixed size.
    const QPoint corner((width() - size_) / 2, (height() - size_) / 2);
    painter.drawPixmap(corner, spinnerFrame(size_, angle_, secondaryText(palette()), devicePixelRatioF()));
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only between show and hide, so a hidden spinner costs no repaints.
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace velto::app::sharing
