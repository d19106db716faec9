/*
 * Builds a row of SuggestionChip buttons, one per suggestion text, after a caption, and moves the
 * keyboard between the chips and the search field. setSuggestions replaces every chip and shows
 * the row only while there is text. fit runs on each change and each resize, and hides trailing
 * chips that pass the right edge. Each chip's key events go through this widget's eventFilter
 * first. It moves between shown chips, clicks one, gives the keyboard back to the field through
 * leave, or forwards typed characters to the field.
 */
#include "app/views/palette/SuggestionStrip.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

namespace {

// Gap between the caption and the chips and between chips; fit adds the same value, so the two
// must agree.
constexpr int chipSpacing = 4;

}  // namespace

SuggestionStrip::SuggestionStrip(Choose choose, QWidget* field, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)), field_(field) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 0);
    layout->setSpacing(chipSpacing);
    // The row never widens the window: chips that do not fit are left out instead.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Ignored horizontally, so the layout may give the row less width than its chips ask for; fit
    // then hides what does not fit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    caption_ = new QLabel(QStringLiteral("Suggestions"), this);
    caption_->setFont(palettelook::captionFont(font()));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption_);
    layout->addSpacing(chipSpacing);
    // The stretch stays last: chips are inserted before it, and it takes any spare width on the
    // right.
    layout->addStretch(1);
    setToolTip(QStringLiteral("Alt+Down moves to the suggestions"));
    // Starts hidden; setSuggestions shows it once there is any text.
    hide();
}

QList<SuggestionChip*> SuggestionStrip::shownChips() const {
    QList<SuggestionChip*> shown;
    // Goes by isHidden, the flag fit sets, rather than isVisible, so the answer is the same while
    // the strip itself is hidden.
    for (SuggestionChip* chip : chips_) {
        if (!chip->isHidden()) shown.push_back(chip);
    }
    return shown;
}

void SuggestionStrip::setSuggestions(const QStringList& texts) {
    // Same list: the chips, and any focus on them, stay as they are.
    if (texts == texts_) return;
    // A chip with the keyboard is going away: the field takes it back.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    texts_ = texts;
    for (SuggestionChip* chip : chips_) {
        chip->hide();
        // deleteLater rather than delete: if choosing a text leads back here, the clicked chip is
        // still delivering its signal. Hiding it first takes it off screen and out of the layout's
        // sizing at once.
        chip->deleteLater();
    }
    chips_.clear();
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    for (const QString& text : texts) {
        auto* chip = new SuggestionChip(text, this);
        // The text is captured by value. leave runs before choose_, so the field already has the
        // keyboard when the choice is handled.
        connect(chip, &QAbstractButton::clicked, this, [this, text] {
            leave();
            choose_(text);
        });
        // The strip sees each key the chip gets before the chip does.
        chip->installEventFilter(this);
        // Before the stretch at the end.
        layout->insertWidget(layout->count() - 1, chip);
        chips_.push_back(chip);
    }
    setVisible(!texts.isEmpty());
    fit();
    // Runs after the new chips exist and fit has run, so the focus goes to the field rather than
    // staying on a chip that is being deleted.
    if (hadFocus) leave();
}

bool SuggestionStrip::enter() {
    const QList<SuggestionChip*> shown = shownChips();
    // Only chips that fit left shown count; false when the strip is hidden or no chip fits.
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
    // Example: margins 12 + 12, a caption 70 wide and 2 × 4 give 102. At a width of 300, chips 80
    // wide bring this to 186 and then 270, so both show; a third reaches 354 and is hidden.
    int used = margins.left() + margins.right() + caption_->sizeHint().width() + 2 * chipSpacing;
    bool fits = true;
    for (SuggestionChip* chip : chips_) {
        used += chip->sizeHint().width() + chipSpacing;
        // Once one chip fails, fits stays false, so a later, narrower chip is hidden too and the
        // shown chips are always a leading part of the list.
        fits = fits && used <= width();
        chip->setVisible(fits);
    }
}

bool SuggestionStrip::eventFilter(QObject* watched, QEvent* event) {
    auto* chip = dynamic_cast<SuggestionChip*>(watched);
    // Only key events of chips are handled here; anything else takes the default path.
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
            if (event->type() == QEvent::KeyPress) {
                const qsizetype next = at + (key->key() == Qt::Key_Left ? -1 : 1);
                // Moves stop at the ends: Left on the first chip gives next = -1, and the focus
                // stays put.
                if (next >= 0 && next < shown.size()) shown[next]->setFocus(Qt::TabFocusReason);
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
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
        // Accepting the ShortcutOverride as well keeps a window shortcut on the same key from
        // taking it, so the KeyPress reaches this filter; every action is taken on the KeyPress
        // only.
        key->accept();
        return true;
    }
    // Typing goes on in the field, as if it had never left it.
    if (event->type() == QEvent::KeyPress && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        leave();
        // A new event with the same key, modifiers and text, sent straight to the field once leave
        // has given it the focus.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(field_, &copy);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velto::app::palette
