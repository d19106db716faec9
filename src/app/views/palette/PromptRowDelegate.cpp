/*
 * Paints one prompt row and reports its height. The height depends only on the fonts: the vertical
 * insets, the tallest first-line item, the line spacing and one callout line, so every row is the
 * same height. Painting draws the selected or hovered background and the focus ring, then lays out
 * the first line. It measures the badges, drops chips from the end until the title has its minimum
 * room, and elides the title into what remains. Badges follow the title, and the chips are pinned
 * to the right edge. The second line is elided to the content width.
 */
#include "app/views/palette/PromptRowDelegate.hpp"

#include <QPainter>
#include <QPainterPath>

#include "app/model/palette/PaletteContent.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/palette/PaletteLook.hpp"
#include "app/views/palette/PromptList.hpp"

namespace velto::app {

namespace {

// Between the list's edges and the row's rounded background, and inside it.
constexpr int rowInsetX = 12;
// Padding between the row's rounded background and its text, horizontally and vertically, followed
// by the gaps between lines, between items, and between neighbouring badges or chips.
constexpr int contentInsetX = 12;
constexpr int contentInsetY = 10;
constexpr int lineSpacing = 4;
constexpr int itemSpacing = 8;
constexpr int badgeSpacing = 4;
// The title keeps at least this width before chips are left out.
constexpr int minimumTitleWidth = 80;

// A badge is at least 16 pixels plus 6 of padding wide. A letter 9 pixels wide gives max(16, 9) +
// 6 = 22, and the height is the font height plus 6.
QSize badgeSize(const QFontMetrics& metrics, const QString& letter) {
    const int width = std::max(16, metrics.horizontalAdvance(letter)) + 6;
    return {width, metrics.height() + 6};
}

// A chip is its text width plus 8 pixels of padding on each side, with the same 6-pixel vertical
// padding as a badge.
QSize chipSize(const QFontMetrics& metrics, const QString& tag) {
    return {metrics.horizontalAdvance(tag) + 16, metrics.height() + 6};
}

// The first line is as tall as its tallest item: the title text, a padded badge or a padded chip.
// This lets all three share one centre line.
int firstLineHeight(const QFont& base) {
    return std::max({QFontMetrics(palettelook::titleFont(base)).height(),
                     QFontMetrics(palettelook::badgeFont(base)).height() + 6,
                     QFontMetrics(palettelook::captionFont(base)).height() + 6});
}

}  // namespace

// The height ignores the index, so every row has the same height. With insets of 10, a first line
// of 20, spacing of 4 and a callout height of 16, the row is 60 pixels high. The width follows the
// view.
QSize PromptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int height = contentInsetY + firstLineHeight(option.font) + lineSpacing +
                       QFontMetrics(palettelook::calloutFont(option.font)).height() + contentInsetY;
    return {option.rect.width(), height};
}

void PromptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    const QRect row = option.rect.adjusted(rowInsetX, 0, -rowInsetX, 0);

    // The colour stays invalid when the row is neither selected nor hovered, and then no
    // background is drawn. Selected takes precedence over hovered.
    QColor background;
    if (index.data(PromptListModel::SelectedRole).toBool()) {
        background = withOpacity(palette.color(QPalette::Highlight), 0.18);
    } else if (index.data(PromptListModel::HoveredRole).toBool()) {
        background = withOpacity(palette.color(QPalette::WindowText), 0.05);
    }
    // The list is transparent: the row lies on the window.
    const QColor window = palette.color(QPalette::Window);
    // This is the colour the badges sit on, and it is passed to badgeLetterInk below so that the
    // letter colour can take account of the row's fill.
    const QColor rowBackdrop = background.isValid() ? palettelook::over(background, window) : window;
    if (background.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(QRectF(row), 10, 10);
    }
    // The keyboard is in the list: the current row says so, as any focused control does.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // The ring is inset by 1 pixel with radius 9, so the 2-pixel pen's outer edge meets the
        // 10-radius background's edge.
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 9, 9);
    }

    const QRect content = row.adjusted(contentInsetX, contentInsetY, -contentInsetX, -contentInsetY);
    const int lineHeight = firstLineHeight(option.font);
    // Badges, chips and the title are all centred vertically on this line.
    const int centreY = content.top() + lineHeight / 2;

    // First line, from the right: the chips at their natural size, then the title and badges.
    const QFont caption = palettelook::captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    const QFont badgeFont = palettelook::badgeFont(option.font);
    const QFontMetrics badgeMetrics(badgeFont);
    const QFont titleFont = palettelook::titleFont(option.font);
    const QFontMetrics titleMetrics(titleFont);

    QList<int> badges = index.data(PromptListModel::BadgesRole).value<QList<int>>();
    int badgesWidth = 0;
    // Each badge adds its width plus badgeSpacing. Two badges 22 wide give 22+4+22+4 = 52.
    for (const int kind : badges) {
        const QString letter = QString::fromUtf8(badgeLetter(static_cast<PromptBadgeKind>(kind)).data(), 1);
        badgesWidth += badgeSize(badgeMetrics, letter).width() + badgeSpacing;
    }
    // The trailing badge gap becomes an item gap: 52 + 8 - 4 = 56. With no badges the width stays
    // 0.
    if (badgesWidth > 0) badgesWidth += itemSpacing - badgeSpacing;

    // Titles, goals and tags are the Promptfile's: shown so that no direction control in one
    // reorders it or moves the "…".
    QStringList chips;
    for (const QString& tag : index.data(PromptListModel::ChipsRole).toStringList()) chips << oneLineOutsideText(oneLineText(tag));
    // Recomputed on every call because the loop below removes chips. Chips 40 and 30 wide give
    // 40+4+30+4 = 78, then 78 - 4 + 8 = 82, where the trailing 8 separates the chips from the
    // title side.
    const auto chipsWidth = [&] {
        int width = 0;
        for (const QString& chip : chips) width += chipSize(captionMetrics, chip).width() + badgeSpacing;
        return width == 0 ? 0 : width - badgeSpacing + itemSpacing;
    };
    while (!chips.isEmpty() && content.width() - badgesWidth - chipsWidth() < minimumTitleWidth) chips.removeLast();

    const QString title = oneLineOutsideText(oneLineText(index.data(Qt::DisplayRole).toString()));
    // The room is clamped at 0 so that elidedText never receives a negative width.
    const int titleRoom = std::max(0, content.width() - badgesWidth - chipsWidth());
    const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, titleRoom);
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor secondary = secondaryText(palette);
    painter->setFont(titleFont);
    painter->setPen(primary);
    // The rectangle is only as wide as the elided title, so the badges start right after the text
    // rather than at the end of the room.
    const QRect titleRect(content.left(), centreY - titleMetrics.height() / 2, titleMetrics.horizontalAdvance(shownTitle),
                          titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);

    // QRect::right() is inclusive, so right() + 1 is the first pixel past the title.
    int x = titleRect.right() + 1 + itemSpacing;
    painter->setFont(badgeFont);
    for (const int value : badges) {
        const auto kind = static_cast<PromptBadgeKind>(value);
        const QString letter = QString::fromUtf8(badgeLetter(kind).data(), 1);
        const QSize size = badgeSize(badgeMetrics, letter);
        const QRect box(x, centreY - size.height() / 2, size.width(), size.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(palettelook::badgeFill(kind));
        painter->drawRoundedRect(QRectF(box), 6, 6);
        painter->setPen(palettelook::badgeLetterInk(kind, rowBackdrop));
        painter->drawText(box, Qt::AlignCenter, letter);
        x += size.width() + badgeSpacing;
    }

    // The chips' own span is chipsWidth minus its trailing itemSpacing, and the chips end exactly
    // at content.right(). With content.right() at 487 and a chipsWidth of 82, the span is 74 and
    // chipX is 488 - 74 = 414. Chips of 40 + 4 + 30 then end at 487.
    int chipX = content.right() + 1 - (chipsWidth() - (chips.isEmpty() ? 0 : itemSpacing));
    painter->setFont(caption);
    for (const QString& chip : chips) {
        const QSize size = chipSize(captionMetrics, chip);
        const QRect box(chipX, centreY - size.height() / 2, size.width(), size.height());
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(secondary, 0.12));
        painter->drawRoundedRect(QRectF(box), 6, 6);
        painter->setPen(primary);
        painter->drawText(box, Qt::AlignCenter, chip);
        chipX += size.width() + badgeSpacing;
    }

    // Second line: one line, secondary colour.
    const QFont callout = palettelook::calloutFont(option.font);
    const QFontMetrics calloutMetrics(callout);
    painter->setFont(callout);
    painter->setPen(secondary);
    // The second line starts below the first line's full height plus lineSpacing and spans the
    // whole content width.
    const QRect second(content.left(), content.top() + lineHeight + lineSpacing, content.width(), calloutMetrics.height());
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                      calloutMetrics.elidedText(
                          oneLineOutsideText(oneLineText(index.data(PromptListModel::SecondLineRole).toString())),
                          Qt::ElideRight, content.width()));
    // Restoring undoes the save() above, so this row's font, pen, brush and antialiasing do not
    // carry into the view's next painting.
    painter->restore();
}

}  // namespace velto::app
