/*
 * Builds the palette's smaller widgets: footer buttons with keycaps, the navigation hint,
 * text-only link buttons, the full-size state with its buttons, the suggestion strip with its
 * chips, and a one-line warning. EmptyStateView::show rebuilds its buttons from a
 * PaletteContentState and routes each click back through perform_ with that button's action.
 * SuggestionStrip::setSuggestions rebuilds its chips, fit hides those past the right edge, and
 * eventFilter moves the keyboard between chips and hands it, with any typing, back to the search
 * field. Colours come from the widget palette at paint or restyle time, so they follow a light or
 * dark desktop.
 */
#include "app/views/palette/PaletteParts.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/views/AccessibleNames.hpp"
#include "app/views/Styling.hpp"
#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::paletteparts {

namespace {

// Keycaps name keys the Linux way ("Ctrl+C"), wider than single symbols: the paddings are
// kept small so that five buttons and the hint fit the palette's default width.
constexpr int footerPaddingX = 6;
constexpr int footerPaddingY = 4;
// footerGap separates a footer title from its keycap; sizeHint and paintEvent both add it.
constexpr int footerGap = 5;
constexpr int keycapPaddingX = 5;
constexpr int keycapPaddingY = 2;

// The style's icon used when palettelook::icon finds neither a theme icon nor a drawing for the
// state's icon name; kinds not listed get the contents-view icon.
QStyle::StandardPixmap fallbackFor(PaletteContentKind kind) {
    switch (kind) {
        case PaletteContentKind::noWorkspace: return QStyle::SP_DirIcon;
        case PaletteContentKind::loadError: return QStyle::SP_MessageBoxWarning;
        case PaletteContentKind::noPrompts: return QStyle::SP_FileIcon;
        default: return QStyle::SP_FileDialogContentsView;
    }
}

}  // namespace

// --- Footer button -----------------------------------------------------------------------------

FooterButton::FooterButton(const PaletteFooterItem& item, QWidget* parent)
    : QAbstractButton(parent), command_(item.command), shortcut_(QString::fromStdString(item.shortcut)) {
    setText(qtext(item.title));
    setToolTip(QString::fromStdString(item.toolTip()));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: reachable by keyboard, but a click does not move focus onto it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const {
    const QFontMetrics title(palettelook::captionFont(font()));
    const QFontMetrics keycap(palettelook::badgeFont(font()));
    const int keycapWidth = keycap.horizontalAdvance(shortcut_) + 2 * keycapPaddingX;
    const int height = std::max(title.height(), keycap.height() + 2 * keycapPaddingY) + 2 * footerPaddingY;
    // A title 40 wide with a shortcut 30 wide gives a keycap of 40 and a width of 6 + 40 + 5 + 40
    // + 6 = 97; the height is the taller of the title line and the padded keycap, plus 8.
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
    // Set first, so the disabled fade covers the fill, ring, title and keycap alike.
    painter.setOpacity(isEnabled() ? 1.0 : disabledFooterOpacity);
    const QPalette& colours = palette();
    const QColor primary = colours.color(QPalette::Active, QPalette::WindowText);
    const bool hovered = hovered_ && isEnabled();

    double fill = 0;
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
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }

    const QFont titleFont = palettelook::captionFont(font());
    const QFont keycapFont = palettelook::badgeFont(font());
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics keycapMetrics(keycapFont);
    const int keycapWidth = keycapMetrics.horizontalAdvance(shortcut_) + 2 * keycapPaddingX;
    const int keycapHeight = keycapMetrics.height() + 2 * keycapPaddingY;
    const int contentWidth = titleMetrics.horizontalAdvance(text()) + footerGap + keycapWidth;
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

// --- Navigation hint ---------------------------------------------------------------------------

NavigateHint::NavigateHint(QWidget* parent) : QWidget(parent) {
    setAccessibleName(qtext(paletteNavigateHint));
    setToolTip(QStringLiteral("Up and Down move the selection"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize NavigateHint::sizeHint() const {
    QFont font = palettelook::captionFont(this->font());
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // The width is the arrow square (as wide as the line is tall), a 4-pixel gap and the label,
    // matching where paintEvent draws the text.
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
    const double top = (height() - size) / 2.0 + 2;
    // The arrows run from 2 pixels below the top of the text square to 2 above its bottom.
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

// --- Link button -------------------------------------------------------------------------------

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Flat, with paintEvent drawing only the text, so it reads as a link rather than a button.
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    exposeAsLink(this);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    // Underlined while hovered or focused, which is the only focus cue it paints.
    font.setUnderline(underMouse() || hasFocus());
    painter.setFont(font);
    painter.setPen(palette().color(isDown() ? QPalette::LinkVisited : QPalette::Link));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- Full-size state ---------------------------------------------------------------------------

EmptyStateView::EmptyStateView(Perform perform, QWidget* parent) : QWidget(parent), perform_(std::move(perform)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(12);
    // The stretches before the icon and after the actions centre the column vertically.
    layout->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = plainLabel({}, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(palettelook::headlineFont(font()));
    exposeAsAlert(title_);
    message_ = plainLabel({}, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setFont(palettelook::subheadlineFont(font()));
    // The message can be selected with the mouse and copied, but not edited.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    actions_ = new QWidget(this);
    actionsLayout_ = new QVBoxLayout(actions_);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(8);
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addWidget(actions_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// show must be called to fill the view; restyle needs the icon name and the kind it stores, so it
// runs last.
void EmptyStateView::show(const PaletteContentState& state) {
    iconName_ = state.icon;
    title_->setText(QString::fromStdString(state.title));
    message_->setText(QString::fromStdString(state.message));
    // The message becomes the title's description, so speaking the title can carry the message
    // too.
    title_->setAccessibleDescription(message_->text());
    // The old buttons may be the sender of the click that led here: they go once it has ended.
    while (QLayoutItem* item = actionsLayout_->takeAt(0)) {
        // Taking items from index 0 until none is left empties the layout; deleting the item frees
        // only the layout entry, while the widget goes through deleteLater.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    buttons_.clear();
    for (const PaletteStateAction& action : state.actions) {
        QPushButton* button = nullptr;
        // Link style becomes a LinkButton; any other style a push button, restyled only when
        // prominent.
        if (action.style == PaletteButtonStyle::link) {
            button = new LinkButton(qtext(action.title), actions_);
        } else {
            button = new QPushButton(qtext(action.title), actions_);
            if (action.style == PaletteButtonStyle::prominent) veltoGlassProminentButtonStyle(button);
        }
        // The action is captured by value, so the click still performs it after the state passed
        // to show is gone.
        connect(button, &QPushButton::clicked, this, [this, action] { perform_(action); });
        actionsLayout_->addWidget(button, 0, Qt::AlignHCenter);
        buttons_.push_back(button);
    }
    // The kind decides the fallback icon; kept for restyling.
    icon_->setProperty("paletteKind", static_cast<int>(state.kind));
    restyle();
}

QList<QPushButton*> EmptyStateView::buttons() const { return buttons_; }

void EmptyStateView::speak() { announce(title_); }

void EmptyStateView::changeEvent(QEvent* event) {
    // A palette or font change redraws the message colour and the icon so they follow the desktop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
    QWidget::changeEvent(event);
}

// The message's own palette gets the secondary colour; the icon is drawn in the same colour, at 48
// by 48, from the stored name and kind.
void EmptyStateView::restyle() {
    const QColor secondary = secondaryText(palette());
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, secondary);
    message_->setPalette(messagePalette);
    const auto kind = static_cast<PaletteContentKind>(icon_->property("paletteKind").toInt());
    const QIcon icon = palettelook::icon(iconName_, fallbackFor(kind), secondary, this);
    icon_->setPixmap(icon.pixmap(48, 48));
}

// --- Suggestions -------------------------------------------------------------------------------

namespace {

constexpr int chipPaddingX = 8;
constexpr int chipPaddingY = 3;
constexpr int chipSpacing = 4;

}  // namespace

SuggestionChip::SuggestionChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setToolTip(literalText(text));
    setAccessibleName(text);
    setAccessibleDescription(QStringLiteral("Search suggestion"));
    setCursor(Qt::PointingHandCursor);
    // Out of the Tab chain: the strip hands the keyboard from chip to chip itself.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SuggestionChip::sizeHint() const {
    const QFontMetrics metrics(palettelook::captionFont(font()));
    return {metrics.horizontalAdvance(text()) + 2 * chipPaddingX, metrics.height() + 2 * chipPaddingY};
}

void SuggestionChip::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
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
    // The chip is always filled: secondary text colour at 12% at rest, 20% hovered, 28% pressed.
    double fill = 0.12;
    if (isDown()) {
        fill = 0.28;
    } else if (hovered_) {
        fill = 0.2;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(secondaryText(colours), fill));
    // Inset one pixel so the focus ring, drawn on the same box, stays inside the widget.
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

SuggestionStrip::SuggestionStrip(Choose choose, QWidget* field, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)), field_(field) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 0);
    layout->setSpacing(chipSpacing);
    // The row never widens the window: chips that do not fit are left out instead.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Horizontal policy Ignored lets the parent set the width; fit then decides how many chips it
    // holds.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    caption_ = new QLabel(QStringLiteral("Suggestions"), this);
    caption_->setFont(palettelook::captionFont(font()));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption_);
    layout->addSpacing(chipSpacing);
    layout->addStretch(1);
    setToolTip(QStringLiteral("Alt+Down moves to the suggestions"));
    hide();
}

QList<SuggestionChip*> SuggestionStrip::shownChips() const {
    QList<SuggestionChip*> shown;
    for (SuggestionChip* chip : chips_) {
        if (!chip->isHidden()) shown.push_back(chip);
    }
    return shown;
}

void SuggestionStrip::setSuggestions(const QStringList& texts) {
    // An unchanged list returns at once, leaving chips, their visibility and the keyboard as they
    // are.
    if (texts == texts_) return;
    // A chip with the keyboard is going away: the field takes it back.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    texts_ = texts;
    for (SuggestionChip* chip : chips_) {
        chip->hide();
        // Deleted later rather than at once, so a chip whose own event is still being delivered is
        // not destroyed under it.
        chip->deleteLater();
    }
    chips_.clear();
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    for (const QString& text : texts) {
        auto* chip = new SuggestionChip(text, this);
        connect(chip, &QAbstractButton::clicked, this, [this, text] {
            // Focus goes back to the field before the text is handed on to choose_.
            leave();
            choose_(text);
        });
        chip->installEventFilter(this);
        // Before the stretch at the end.
        layout->insertWidget(layout->count() - 1, chip);
        chips_.push_back(chip);
    }
    setVisible(!texts.isEmpty());
    // fit runs after visibility is set, so the new chips are trimmed to the current width straight
    // away.
    fit();
    if (hadFocus) leave();
}

bool SuggestionStrip::enter() {
    const QList<SuggestionChip*> shown = shownChips();
    // Returns false when the strip is hidden or no chip fits, so the caller can treat the key
    // otherwise.
    if (!isVisible() || shown.isEmpty()) return false;
    shown.front()->setFocus(Qt::TabFocusReason);
    return true;
}

void SuggestionStrip::leave() { field_->setFocus(Qt::OtherFocusReason); }

void SuggestionStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void SuggestionStrip::fit() {
    // Chips keep their whole text: those past the right edge are left out, in order.
    const QMargins margins = layout()->contentsMargins();
    // Starting from the margins, the caption and the two spacings around it, each chip adds its
    // width and one spacing. With 24 of margins, a 70-pixel caption and 8 of spacing, used starts
    // at 102; chips 50 wide take it to 156 and 210, so in a 200-pixel strip only the first shows.
    int used = margins.left() + margins.right() + caption_->sizeHint().width() + 2 * chipSpacing;
    bool fits = true;
    for (SuggestionChip* chip : chips_) {
        used += chip->sizeHint().width() + chipSpacing;
        // Once a chip fails, fits stays false, so no later chip shows even if it is narrower.
        fits = fits && used <= width();
        chip->setVisible(fits);
    }
}

bool SuggestionStrip::eventFilter(QObject* watched, QEvent* event) {
    auto* chip = dynamic_cast<SuggestionChip*>(watched);
    // Only key presses and shortcut overrides from chips are handled; everything else passes on.
    if (!chip || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const QList<SuggestionChip*> shown = shownChips();
    const qsizetype at = shown.indexOf(chip);
    bool handled = true;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Only KeyPress acts; a ShortcutOverride for these keys is accepted below so that the
            // window's shortcuts do not take them first.
            if (event->type() == QEvent::KeyPress) {
                const qsizetype next = at + (key->key() == Qt::Key_Left ? -1 : 1);
                // Left on the first chip or Right on the last does nothing, yet the key is still
                // consumed.
                if (next >= 0 && next < shown.size()) shown[next]->setFocus(Qt::TabFocusReason);
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Return, Enter and Space click the chip, which leaves and passes its text to choose_.
            if (event->type() == QEvent::KeyPress) chip->click();
            break;
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (event->type() == QEvent::KeyPress) leave();
            break;
        default:
            handled = false;
            break;
    }
    if (handled) {
        key->accept();
        return true;
    }
    // Typing goes on in the field, as if it had never left it.
    if (event->type() == QEvent::KeyPress && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        // Only printable text without Ctrl, Alt or Meta is forwarded; Shift is allowed. The field
        // gets a fresh copy after taking focus, and returning true keeps the key from the chip.
        leave();
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(field_, &copy);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- One line ------------------------------------------------------------------------------------

ElidedLine::ElidedLine(QWidget* parent) : QWidget(parent) {
    // Ignored horizontally with a zero-width minimum, so the line takes whatever width it is given
    // and elides to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLine::setText(const QString& text) {
    // The same text returns early; otherwise the geometry is updated too, since sizeHint depends
    // on the text.
    if (text == text_) return;
    text_ = text;
    setToolTip(literalText(text));
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ElidedLine::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 40, metrics.height() + 8};
}

QSize ElidedLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // A warning's hue, faint enough that the text keeps the window's contrast.
    const QColor warning(220, 38, 38);
    // The box is inset 12 pixels on each side and filled with the warning red at 14%.
    const QRectF box = QRectF(rect()).adjusted(12, 0, -12, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(warning, 0.14));
    painter.drawRoundedRect(box, 6, 6);
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    // The icon is a square of the line height, 8 pixels into the box and centred vertically.
    const QRect iconRect(static_cast<int>(box.left()) + 8, (height() - iconSize) / 2, iconSize, iconSize);
    palettelook::icon("dialog-warning", QStyle::SP_MessageBoxWarning, colours.color(QPalette::WindowText), this)
        .paint(&painter, iconRect);
    // The text starts 7 pixels after the icon, and its width ends it 7 pixels before the box's
    // right edge.
    const QRect textRect(iconRect.right() + 7, 0, static_cast<int>(box.right()) - iconRect.right() - 14, height());
    painter.setPen(colours.color(QPalette::WindowText));
    // Text too wide is cut with an ellipsis; the whole text stays in the tooltip and accessible
    // name.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text_, Qt::ElideRight, textRect.width()));
}

}  // namespace velto::app::paletteparts
