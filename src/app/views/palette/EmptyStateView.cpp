/*
 * Shows a centred icon, title, message and column of action buttons for a palette state. show()
 * replaces them all from a PaletteContentState, and each button passes its action to the perform
 * callback. The state's kind is stored as a property on the icon label, so restyle, which also
 * runs on palette and font changes, can pick the fallback icon without the state.
 */
#include "app/views/palette/EmptyStateView.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/views/AccessibleNames.hpp"
#include "app/views/LinkButton.hpp"
#include "app/views/Styling.hpp"
#include "app/views/palette/PaletteLook.hpp"

namespace velto::app::palette {

namespace {

// The standard icon passed to palettelook::icon with the state's icon name. Kinds not listed get
// the contents-view icon.
QStyle::StandardPixmap fallbackFor(PaletteContentKind kind) {
    switch (kind) {
        case PaletteContentKind::noWorkspace: return QStyle::SP_DirIcon;
        case PaletteContentKind::loadError: return QStyle::SP_MessageBoxWarning;
        case PaletteContentKind::noPrompts: return QStyle::SP_FileIcon;
        default: return QStyle::SP_FileDialogContentsView;
    }
}

}  // namespace

EmptyStateView::EmptyStateView(Perform perform, QWidget* parent) : QWidget(parent), perform_(std::move(perform)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(12);
    layout->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    title_ = plainLabel({}, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(palettelook::headlineFont(font()));
    // Exposed as an alert so speak() can announce it.
    exposeAsAlert(title_);
    message_ = plainLabel({}, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setFont(palettelook::subheadlineFont(font()));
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

void EmptyStateView::show(const PaletteContentState& state) {
    iconName_ = state.icon;
    title_->setText(outsideText(QString::fromStdString(state.title)));
    message_->setText(outsideText(QString::fromStdString(state.message)));
    // The abbreviated message becomes the title's accessible description, so announcing the title
    // carries the message too.
    title_->setAccessibleDescription(abbreviatedText(message_->text()));
    // The old buttons may be the sender of the click that led here: they go once it has ended.
    while (QLayoutItem* item = actionsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once so the old buttons vanish now, even though they are deleted later.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    buttons_.clear();
    for (const PaletteStateAction& action : state.actions) {
        QPushButton* button = nullptr;
        if (action.style == PaletteButtonStyle::link) {
            button = new LinkButton(qtext(action.title), actions_, LinkButton::Look::stateAction);
        } else {
            button = new QPushButton(qtext(action.title), actions_);
            if (action.style == PaletteButtonStyle::prominent) veltoGlassProminentButtonStyle(button);
        }
        // The action is captured by value, so each button keeps its own action after `state` is
        // gone.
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
    // Restyles before the base handler runs.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
    QWidget::changeEvent(event);
}

void EmptyStateView::restyle() {
    const QColor secondary = secondaryText(palette());
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, secondary);
    message_->setPalette(messagePalette);
    // Before any show() the property is missing, toInt gives 0, and the kind with value 0 is used
    // with an empty icon name.
    const auto kind = static_cast<PaletteContentKind>(icon_->property("paletteKind").toInt());
    const QIcon icon = palettelook::icon(iconName_, fallbackFor(kind), secondary, this);
    icon_->setPixmap(icon.pixmap(48, 48));
}

}  // namespace velto::app::palette
