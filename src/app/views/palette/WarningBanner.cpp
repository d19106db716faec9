/*
 * Draws a warning as an icon and its text on a rounded, faint red band, and sizes the widget to
 * the number of lines the text takes at its width. setLines stores each line flattened to one line
 * and sets the tooltip and accessible name from the detail or the abbreviated text. shownLines
 * turns the stored lines into the one or two lines drawn at a given width; heightForWidth,
 * resizeEvent and paintEvent all go through it. lineCount_ caches that count, so sizeHint is right
 * and a resize can tell the layout when the height must change.
 */
#include "app/views/palette/WarningBanner.hpp"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

WarningBanner::WarningBanner(QWidget* parent) : QWidget(parent) {
    // Ignored width lets the layout make the banner narrower than its text; height-for-width lets
    // its height follow the line count.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WarningBanner::setText(const QString& text, const QString& detail) { setLines({text}, detail); }

void WarningBanner::setLines(const QStringList& lines, const QString& detail) {
    // Eliding at each paint takes time in proportion to the whole text.
    QStringList shown;
    for (const QString& line : lines) shown << oneLineOutsideText(oneLineText(line));
    // A detail is the application's own words, of bounded length: said whole, so that its end
    // (where a file was kept) is never cut.
    const QString full = detail.isEmpty() ? abbreviatedText(lines.join(QLatin1Char('\n'))) : detail;
    // Nothing changed: no relayout and no repaint.
    if (shown == lines_ && toolTip() == literalText(full)) return;
    lines_ = shown;
    setToolTip(literalText(full));
    setAccessibleName(accessibleText(full));
    // Counted at the present width, so sizeHint is right before the next resize.
    lineCount_ = static_cast<int>(shownLines(width()).size());
    updateGeometry();
    update();
}

QSize WarningBanner::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : lines_) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The widest stored line plus 40 across; lineCount_ lines plus 8 down.
    return {widest + 40, lineCount_ * metrics.height() + 8};
}

// Any width down to zero, the text being elided, but never less than its present height.
QSize WarningBanner::minimumSizeHint() const { return {0, sizeHint().height()}; }

int WarningBanner::heightForWidth(int width) const {
    // Same height formula as sizeHint, for the lines shown at the width asked about.
    return static_cast<int>(shownLines(width).size()) * QFontMetrics(font()).height() + 8;
}

int WarningBanner::textWidth(int width) const {
    // The band's margins, the icon and the gaps around it (see paintEvent).
    const int iconSize = QFontMetrics(font()).height();
    // Example: at width 400 with a font 16 high, 400 − 24 − 8 − 16 − 7 − 8 = 337. The floor of 1
    // keeps the width passed to eliding positive.
    return std::max(width - 24 - 8 - iconSize - 7 - 8, 1);
}

QStringList WarningBanner::shownLines(int width) const {
    const QFontMetrics metrics(font());
    const int room = textWidth(width);
    // No lines: one empty line, so the band keeps the height of one line.
    if (lines_.isEmpty()) return {QString()};
    if (lines_.size() > 1) {
        // Several lines always give two: the first line alone, the rest joined by a middle dot,
        // each elided to the room.
        return {metrics.elidedText(lines_.front(), Qt::ElideRight, room),
                metrics.elidedText(lines_.sliced(1).join(QStringLiteral(" \u00B7 ")), Qt::ElideRight, room)};
    }
    const QString& text = lines_.front();
    if (metrics.horizontalAdvance(text) <= room) return {text};
    // Words are measured only as far as the first line reaches: the text may be long.
    qsizetype cut = -1;
    int used = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), at);
        const qsizetype end = space < 0 ? text.size() : space;
        used += metrics.horizontalAdvance(text.sliced(at, end - at + (space < 0 ? 0 : 1)));
        // Each piece is measured with its trailing space, which is not drawn at the end of a line,
        // so one space's width of slack is allowed. The last word ends the walk, since the whole
        // text is already known not to fit. Example: with room for "alpha beta", "alpha beta
        // gamma" sets cut to 5, then 10, and stops at "gamma".
        if (used > room + metrics.horizontalAdvance(QLatin1Char(' ')) || space < 0) break;
        cut = space;
        at = space + 1;
    }
    // No space within the first line, or a space only at the very start: a single elided line.
    if (cut <= 0) return {metrics.elidedText(text, Qt::ElideRight, room)};
    return {text.first(cut), metrics.elidedText(text.sliced(cut + 1), Qt::ElideRight, room)};
}

void WarningBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto lines = static_cast<int>(shownLines(width()).size());
    // The height changes only with the line count, so the layout is told only then.
    if (lines != lineCount_) {
        lineCount_ = lines;
        updateGeometry();
    }
}

void WarningBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // A warning's hue, faint enough that the text keeps the window's contrast.
    const QColor warning(220, 38, 38);
    // Inset 12 on each side, the 24 that textWidth takes off.
    const QRectF box = QRectF(rect()).adjusted(12, 0, -12, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(warning, 0.14));
    painter.drawRoundedRect(box, 6, 6);
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    // The icon sits 8 inside the band, as tall as a line of text, centred vertically.
    const QRect iconRect(static_cast<int>(box.left()) + 8, (height() - iconSize) / 2, iconSize, iconSize);
    palettelook::icon("dialog-warning", QStyle::SP_MessageBoxWarning, colours.color(QPalette::WindowText), this)
        .paint(&painter, iconRect);
    // Starts 7 after the icon, with textWidth's width, so drawing and eliding use the same room.
    const QRect textRect(iconRect.right() + 7, 0, textWidth(width()), height());
    painter.setPen(colours.color(QPalette::WindowText));
    // The shown lines, joined by newlines, are centred vertically as one block.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shownLines(width()).join(QLatin1Char('\n')));
}

}  // namespace velto::app::palette
