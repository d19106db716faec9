/*
 * Paints a palette footer button as its title followed by a keycap holding its shortcut, with a
 * rounded fill while hovered or pressed, a ring while focused and reduced opacity while disabled.
 * sizeHint and paintEvent measure the same two fonts with the same paddings, so content centred by
 * paintEvent sits exactly footerPaddingX in from each edge at the hinted size. enterEvent and
 * leaveEvent keep hovered_ current and request a repaint; paintEvent reads it together with the
 * pressed, focus and enabled states.
 */
#include "app/views/palette/FooterButton.hpp"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>

#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

namespace {

// Keycaps name keys the Linux way ("Ctrl+C"), wider than single symbols: the paddings are
// kept small so that five buttons and the hint fit the palette's default width.
constexpr int footerPaddingX = 6;
constexpr int footerPaddingY = 4;
// footerGap separates the title from the keycap; sizeHint and paintEvent both add it and must
// agree.
constexpr int footerGap = 5;
constexpr int keycapPaddingX = 5;
constexpr int keycapPaddingY = 2;

}  // namespace

FooterButton::FooterButton(const PaletteFooterItem& item, QWidget* parent)
    : QAbstractButton(parent), command_(item.command), shortcut_(QString::fromStdString(item.shortcut)) {
    setText(qtext(item.title));
    setToolTip(QString::fromStdString(item.toolTip()));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: the button can be reached by keyboard, but a mouse click does not move focus
    // onto it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const {
    const QFontMetrics title(palettelook::captionFont(font()));
    const QFontMetrics keycap(palettelook::badgeFont(font()));
    const int keycapWidth = keycap.horizontalAdvance(shortcut_) + 2 * keycapPaddingX;
    // With a 14-pixel title line and a 12-pixel keycap line, the height is max(14, 12 + 4) + 8 =
    // 24.
    const int height = std::max(title.height(), keycap.height() + 2 * keycapPaddingY) + 2 * footerPaddingY;
    // For a title 40 wide and a shortcut 30 wide the keycap is 40 wide, and the width is 6 + 40 +
    // 5 + 40 + 6 = 97.
    return {footerPaddingX + title.horizontalAdvance(text()) + footerGap + keycapWidth + footerPaddingX, height};
}

void FooterButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FooterButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything painted after it, so the whole button fades.
    painter.setOpacity(isEnabled() ? 1.0 : disabledFooterOpacity);
    const QPalette& colours = palette();
    const QColor primary = colours.color(QPalette::Active, QPalette::WindowText);
    // A disabled button never shows its hover state, even with the pointer over it.
    const bool hovered = hovered_ && isEnabled();

    double fill = 0;
    // Pressed wins over hovered: 12% of the text colour against 6%.
    if (isDown()) {
        fill = 0.12;
    } else if (hovered) {
        fill = 0.06;
    }
    if (fill > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primary, fill));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so the 1.5-pixel ring stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }

    const QFont titleFont = palettelook::captionFont(font());
    const QFont keycapFont = palettelook::badgeFont(font());
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics keycapMetrics(keycapFont);
    const int keycapWidth = keycapMetrics.horizontalAdvance(shortcut_) + 2 * keycapPaddingX;
    const int keycapHeight = keycapMetrics.height() + 2 * keycapPaddingY;
    const int contentWidth = titleMetrics.horizontalAdvance(text()) + footerGap + keycapWidth;
    // At the hinted width of 97 with 85 of content, x is (97 - 85) / 2 = 6, the horizontal
    // padding.
    int x = (width() - contentWidth) / 2;

    painter.setFont(titleFont);
    painter.setPen(hovered ? primary : secondaryText(colours));
    painter.drawText(QRect(x, 0, titleMetrics.horizontalAdvance(text()), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    x += titleMetrics.horizontalAdvance(text()) + footerGap;

    const QRect keycap(x, (height() - keycapHeight) / 2, keycapWidth, keycapHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(primary, 0.08));
    painter.drawRoundedRect(QRectF(keycap), 5, 5);
    painter.setFont(keycapFont);
    painter.setPen(secondaryText(colours));
    painter.drawText(keycap, Qt::AlignCenter, shortcut_);
}

}  // namespace velto::app::palette
