/*
 * A flat button for one search suggestion. It shows its text on one line, with a tooltip and an
 * accessible name built from the full text. Its size and its painting both use the caption font,
 * so the text fits the box. The fill darkens with hover, which enter and leave events track, and
 * darkens further while pressed. A focus ring appears while the strip gives the chip focus.
 */
#include "app/views/palette/SuggestionChip.hpp"

#include <QEnterEvent>
#include <QPainter>

#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

namespace {

constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 3;

}  // namespace

SuggestionChip::SuggestionChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    // The visible label is flattened to one line, while the tooltip carries the abbreviated form
    // of the text as given.
    setText(oneLineOutsideText(oneLineText(text)));
    setToolTip(literalText(abbreviatedText(text)));
    setAccessibleName(accessibleText(text));
    setAccessibleDescription(QStringLiteral("Search suggestion"));
    setCursor(Qt::PointingHandCursor);
    // Out of the Tab chain: the strip hands the keyboard from chip to chip itself.
    setFocusPolicy(Qt::NoFocus);
    // Lets the widget receive hover updates as the pointer crosses it.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SuggestionChip::sizeHint() const {
    const QFontMetrics metrics(palettelook::captionFont(font()));
    // A label 60 pixels wide with a caption height of 14 gives a 76 × 20 chip.
    return {metrics.horizontalAdvance(text()) + 2 * chipPaddingX, metrics.height() + 2 * chipPaddingY};
}

void SuggestionChip::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    // The base handler still runs so that QAbstractButton keeps its own enter handling.
    QAbstractButton::enterEvent(event);
}

void SuggestionChip::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SuggestionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // The fill opacity is 0.28 while pressed, 0.2 while hovered and 0.12 at rest. Pressed wins
    // over hovered.
    double fill = 0.12;
    if (isDown()) {
        fill = 0.28;
    } else if (hovered_) {
        fill = 0.2;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(secondaryText(colours), fill));
    // The 1-pixel inset keeps the 1.5-pixel focus pen from being clipped at the widget's edges.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(box, 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 6, 6);
    }
    painter.setFont(palettelook::captionFont(font()));
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace velto::app::palette
