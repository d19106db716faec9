/*
 * Draws a flat push button as a link, in one of two looks fixed at construction. The constructor
 * sets the pointing cursor and hover tracking, and hands the button to exposeAsLink. sizeHint
 * sizes the button from its text alone. paintEvent replaces the style's button drawing with the
 * text in the palette's link colours, plus an underline and focus frame that depend on the look
 * and state.
 */
#include "app/views/LinkButton.hpp"

#include <QPainter>

#include "app/views/AccessibleNames.hpp"

namespace velto::app {

LinkButton::LinkButton(const QString& text, QWidget* parent, Look look) : QPushButton(text, parent), look_(look) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Without WA_Hover, entering and leaving would not repaint the button, and the underline that
    // paintEvent ties to underMouse would lag behind the mouse.
    setAttribute(Qt::WA_Hover);
    if (look_ == Look::inText) {
        setAutoDefault(false);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    exposeAsLink(this);
}

// stateAction pads the text by 8 by 6 pixels, inText by 6 by 4.
QSize LinkButton::sizeHint() const {
    if (look_ == Look::stateAction) {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
    }
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(6, 4);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    if (look_ == Look::stateAction) {
        font.setUnderline(underMouse() || hasFocus());
        painter.setFont(font);
        painter.setPen(palette().color(isDown() ? QPalette::LinkVisited : QPalette::Link));
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    font.setUnderline(underMouse());
    painter.setFont(font);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, isEnabled() ? QPalette::Link : QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
}

}  // namespace velto::app
