#include "app/views/SymbolLabel.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/views/ViewBasics.hpp"

namespace velto::app::sheetparts {

namespace {

// A four-pointed star with its points on the box's edges.
QPainterPath sparkle(const QRectF& box) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    const double waist = 0.28;
    QPainterPath path(QPointF(c.x(), c.y() - ry));
    path.quadTo(QPointF(c.x() + rx * waist, c.y() - ry * waist), QPointF(c.x() + rx, c.y()));
    path.quadTo(QPointF(c.x() + rx * waist, c.y() + ry * waist), QPointF(c.x(), c.y() + ry));
    path.quadTo(QPointF(c.x() - rx * waist, c.y() + ry * waist), QPointF(c.x() - rx, c.y()));
    path.quadTo(QPointF(c.x() - rx * waist, c.y() - ry * waist), QPointF(c.x(), c.y() - ry));
    return path;
}

// A page with a folded corner.
QPainterPath page(const QRectF& box) {
    const double fold = box.width() * 0.35;
    QPainterPath path(box.topLeft());
    path.lineTo(box.right() - fold, box.top());
    path.lineTo(box.right(), box.top() + fold);
    path.lineTo(box.bottomRight());
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    return path;
}

void drawAsterisk(QPainter& painter, const QPointF& centre, double radius) {
    for (int spoke = 0; spoke < 3; ++spoke) {
        const double angle = std::numbers::pi / 2 + spoke * std::numbers::pi / 3;
        const QPointF offset(radius * std::cos(angle), radius * std::sin(angle));
        painter.drawLine(centre - offset, centre + offset);
    }
}

void drawExclamation(QPainter& painter, const QRectF& box, const QColor& colour, double stroke) {
    const double x = box.center().x();
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, box.top()), QPointF(x, box.top() + box.height() * 0.58));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(x, box.bottom() - stroke / 2), stroke * 0.62, stroke * 0.62);
}

void paintSymbol(QPainter& painter, const QRectF& area, Symbol symbol, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(area.width(), area.height());
    const QRectF box(area.center().x() - s / 2, area.center().y() - s / 2, s, s);
    const double stroke = std::max(1.2, s / 11);
    const QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF inner =
        box.adjusted(stroke / 2 + s * 0.04, stroke / 2 + s * 0.04, -stroke / 2 - s * 0.04, -stroke / 2 - s * 0.04);
    switch (symbol) {
        case Symbol::asterisk:
            painter.setPen(QPen(colour, stroke * 1.1, Qt::SolidLine, Qt::RoundCap));
            drawAsterisk(painter, box.center(), s * 0.36);
            break;
        case Symbol::asteriskCircle:
            painter.setPen(pen);
            painter.drawEllipse(inner);
            drawAsterisk(painter, box.center(), s * 0.22);
            break;
        case Symbol::exclamationCircle:
            painter.setPen(pen);
            painter.drawEllipse(inner);
            drawExclamation(painter, box.adjusted(s * 0.3, s * 0.24, -s * 0.3, -s * 0.24), colour, stroke);
            break;
        case Symbol::exclamationTriangle: {
            QPainterPath triangle(QPointF(box.center().x(), box.top() + s * 0.06));
            triangle.lineTo(box.right() - s * 0.02, box.bottom() - s * 0.08);
            triangle.lineTo(box.left() + s * 0.02, box.bottom() - s * 0.08);
            triangle.closeSubpath();
            painter.setPen(QPen(colour, stroke * 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(colour);
            painter.drawPath(triangle);
            // The mark is cut out of the filled triangle.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            drawExclamation(painter, box.adjusted(s * 0.4, s * 0.34, -s * 0.4, -s * 0.16), Qt::black, stroke);
            break;
        }
        case Symbol::sparkles:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPath(sparkle(QRectF(box.left(), box.top() + s * 0.2, s * 0.72, s * 0.8)));
            painter.drawPath(sparkle(QRectF(box.left() + s * 0.62, box.top(), s * 0.38, s * 0.42)));
            break;
        case Symbol::document: {
            painter.setPen(pen);
            const QRectF sheet = inner.adjusted(s * 0.12, 0, -s * 0.12, 0);
            painter.drawPath(page(sheet));
            for (int line = 0; line < 3; ++line) {
                const double y = sheet.top() + sheet.height() * (0.45 + line * 0.17);
                painter.drawLine(QPointF(sheet.left() + s * 0.14, y), QPointF(sheet.right() - s * 0.14, y));
            }
            break;
        }
        case Symbol::documents: {
            painter.setPen(pen);
            const QRectF back =
                QRectF(inner.left() + s * 0.04, inner.top(), inner.width() * 0.62, inner.height() * 0.74);
            const QRectF front = back.translated(inner.width() * 0.3, inner.height() * 0.26);
            QPainterPath behind;
            behind.addRoundedRect(back, s * 0.06, s * 0.06);
            QPainterPath before;
            before.addRoundedRect(front, s * 0.06, s * 0.06);
            painter.drawPath(behind.subtracted(before));
            painter.drawPath(before);
            break;
        }
    }
    painter.restore();
}

}  // namespace

QIcon symbolIcon(Symbol symbol, const QColor& colour, int size) {
    QIcon icon;
    for (const double ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintSymbol(painter, QRectF(0, 0, size, size), symbol, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

SymbolLabel::SymbolLabel(Symbol symbol, int size, QWidget* parent) : QWidget(parent), symbol_(symbol), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolLabel::setSymbol(Symbol symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void SymbolLabel::setColour(std::optional<QColor> colour) {
    colour_ = std::move(colour);
    update();
}

QSize SymbolLabel::sizeHint() const { return {size_, size_}; }

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSymbol(painter, QRectF(rect()), symbol_, colour_.value_or(secondaryText(palette())));
}

}  // namespace velto::app::sheetparts
