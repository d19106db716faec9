/*
 * Turns the button's icon into a spinning arc while busy and puts the idle icon back afterwards.
 * setBusy(true) draws the first frame and starts an 80 ms timer, and each tick moves the arc on
 * and redraws it. setBusy(false) stops the timer and puts the idle icon back. Whether it is busy
 * is read from the timer itself, so no separate flag can disagree with it.
 */
#include "app/views/BusyIndicator.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace velto::app::sheet {

BusyIndicator::BusyIndicator(QAbstractButton* button)
    : QObject(button), button_(button), timer_(new QTimer(this)), idleIcon_(button->icon()) {
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 30 degrees per 80 ms tick makes a full turn in 12 ticks, 960 ms.
        angle_ = (angle_ + 30) % 360;
        drawFrame();
    });
}

void BusyIndicator::setIdleIcon(const QIcon& icon) {
    idleIcon_ = icon;
    if (!isBusy()) button_->setIcon(icon);
}

void BusyIndicator::setBusy(bool busy) {
    // A repeated setBusy(true) would otherwise reset the angle and make the arc jump back to its
    // start.
    if (busy == isBusy()) return;
    if (busy) {
        angle_ = 0;
        drawFrame();
        timer_->start();
    } else {
        timer_->stop();
        button_->setIcon(idleIcon_);
    }
}

bool BusyIndicator::isBusy() const { return timer_->isActive(); }

void BusyIndicator::drawFrame() {
    const int size = button_->iconSize().height();
    const double ratio = button_->devicePixelRatioF();
    // The pixmap is sized in device pixels, so a 16 px icon at ratio 2.0 is drawn on 32×32 and
    // stays sharp.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 16 px icon gets a 2 px stroke, and small icons never go below 1.5 px.
    const double stroke = std::max(1.5, size / 8.0);
    painter.setPen(QPen(button_->palette().color(QPalette::ButtonText), stroke, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc = QRectF(0, 0, size, size).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. A start of -angle_
    // therefore moves the arc clockwise as the angle grows, and the 270 degree arc leaves a
    // quarter gap.
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
    painter.end();
    button_->setIcon(QIcon(pixmap));
}

}  // namespace velto::app::sheet
