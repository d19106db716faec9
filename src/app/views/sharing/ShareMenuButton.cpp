/*
 * Runs an icon-only tool button whose instantly popping menu offers share, copy and GitHub gist
 * actions, each wired to a ShareMenuModel slot or lambda. The model's `changed` signal runs
 * refresh(). It sets the tooltip, item visibility and enabled states, and starts or stops a timer
 * that draws the button's icon as turning spinner frames. Other model signals open sharing alerts
 * over the button. applyPaletteColours retints every icon when the palette changes, and the button
 * stays disabled until setPrompt is called.
 */
#include "app/views/sharing/ShareMenuButton.hpp"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <utility>

#include "app/views/ViewBasics.hpp"
#include "app/views/sharing/SharingSheetFrame.hpp"
#include "app/views/sharing/SharingStyle.hpp"
#include "app/views/sharing/SharingSymbol.hpp"
#include "app/views/sharing/Spinner.hpp"

namespace velto::app {

using sharing::Symbol;

namespace {

// One square size, in logical pixels, for the button's icon and for the square the spinner frame
// is drawn in.
constexpr int symbolSize = 16;

}  // namespace

ShareMenuButton::ShareMenuButton(AppContext& context, QWidget* parent)
    : QToolButton(parent), model_(new ShareMenuModel(context, this)), spinnerTimer_(new QTimer(this)) {
    setAccessibleName(QStringLiteral("Share"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setIconSize(QSize(symbolSize, symbolSize));
    // Disabled until setPrompt gives the model a prompt to share.
    setEnabled(false);

    buildMenu();
    applyPaletteColours();

    // 30° every 50 ms is 12 frames per turn, one full turn every 600 ms.
    spinnerTimer_->setInterval(50);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        showSpinnerFrame();
    });

    connect(model_, &ShareMenuModel::changed, this, &ShareMenuButton::refresh);
    connect(model_, &ShareMenuModel::gistAlertRequested, this, &ShareMenuButton::showGistAlert);
    connect(model_, &ShareMenuModel::gistPageNotOpened, this, [this](const std::string& failure) {
        // These alerts only inform, so their answer is ignored.
        sharing::showSharingAlert(this, ShareMenuModel::gistPageFailureAlert(failure), [](AlertButton) {});
    });
    connect(model_, &ShareMenuModel::shareFailed, this, [this](const std::string& failure) {
        sharing::showSharingAlert(this, ShareMenuModel::shareFailureAlert(failure), [](AlertButton) {});
    });
    refresh();
}

void ShareMenuButton::showSpinnerFrame() {
    // The indicator at 0.7 of the icon, centred in the icon's square.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: at ratio 2 it is 32×32, painted as 16×16 logical
    // pixels.
    QPixmap frame(QSize(symbolSize, symbolSize) * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    // 16 × 0.7 = 11.2 truncates to 11 px, and the inset is (16 − 11) / 2 = 2 px on each side.
    const int spinner = static_cast<int>(symbolSize * 0.7);
    const int inset = (symbolSize - spinner) / 2;
    QPainter painter(&frame);
    painter.drawPixmap(inset, inset,
                       sharing::spinnerFrame(spinner, spinnerAngle_,
                                                  palette().color(QPalette::Active, QPalette::ButtonText), ratio));
    painter.end();
    setIcon(QIcon(frame));
}

void ShareMenuButton::setPrompt(const PromptDocument& prompt) {
    model_->setPrompt(prompt);
    // The button stays enabled from the first prompt on.
    setEnabled(true);
}

void ShareMenuButton::setOutput(std::optional<std::string> output) { model_->setOutput(std::move(output)); }

void ShareMenuButton::setOutput(std::shared_ptr<const std::string> output) { model_->setOutput(std::move(output)); }

void ShareMenuButton::buildMenu() {
    menu_ = new QMenu(this);
    setMenu(menu_);

    menu_->addSection(QStringLiteral("Share"));
    shareAction_ = menu_->addAction(QStringLiteral("Share..."), model_, &ShareMenuModel::shareViaSystemPicker);

    menu_->addSeparator();
    copyPromptAction_ = menu_->addAction(QStringLiteral("Copy Prompt"), model_, &ShareMenuModel::copyPrompt);
    copyOutputAction_ = menu_->addAction(QStringLiteral("Copy Output"), model_, &ShareMenuModel::copyOutput);
    copyPathAction_ = menu_->addAction(QStringLiteral("Copy File Path"), model_, &ShareMenuModel::copyFilePath);

    menu_->addSection(QStringLiteral("Advanced Share"));
    gistMenu_ = menu_->addMenu(QStringLiteral("GitHub Gist"));
    gistMenuAction_ = gistMenu_->menuAction();
    // With model_ as context, these lambdas are dropped along with the model.
    createSecretAction_ =
        gistMenu_->addAction(QStringLiteral("Create Secret Gist"), model_, [this] { model_->createGist(false); });
    createPublicAction_ =
        gistMenu_->addAction(QStringLiteral("Create Public Gist"), model_, [this] { model_->createGist(true); });
    auto* note = new QLabel(qtext(highConfidentialityNote));
    note->setObjectName(QStringLiteral("highConfidentialityNote"));
    note->setFont(sharing::styledFont(font(), sharing::TextStyle::caption));
    note->setContentsMargins(12, 2, 12, 2);
    // A widget action puts the note label itself inside the submenu.
    noteAction_ = new QWidgetAction(gistMenu_);
    noteAction_->setDefaultWidget(note);
    noteAction_->setText(note->text());
    // Disabled so the note cannot be triggered as a menu item.
    noteAction_->setEnabled(false);
    gistMenu_->addAction(noteAction_);
    settingsSeparator_ = gistMenu_->addSeparator();
    sharingSettingsAction_ =
        gistMenu_->addAction(QStringLiteral("Sharing Settings..."), model_, &ShareMenuModel::openSharingSettings);
    connectAction_ =
        gistMenu_->addAction(QStringLiteral("Connect GitHub..."), model_, &ShareMenuModel::openSharingSettings);

    menu_->addSection(QStringLiteral("Need Help?"));
    // Actions present after the call but not before are the help entries, kept in menu order;
    // applyPaletteColours tints them by position.
    const QList<QAction*> before = menu_->actions();
    sharing::addSharingHelpItems(menu_, sharing::helpOpener(model_));
    for (QAction* action : menu_->actions()) {
        if (!before.contains(action)) helpActions_.push_back(action);
    }
}

void ShareMenuButton::refresh() {
    setToolTip(qtext(model_->toolTip()));
    copyOutputAction_->setVisible(model_->showsCopyOutput());

    const bool connected = model_->isGitHubConnected();
    const bool canCreate = model_->canCreateGist();
    // The create items, their separator and Sharing Settings show only while GitHub is connected;
    // Connect GitHub shows otherwise.
    for (QAction* action : {createSecretAction_, createPublicAction_, settingsSeparator_, sharingSettingsAction_}) {
        action->setVisible(connected);
    }
    createSecretAction_->setEnabled(canCreate);
    createPublicAction_->setEnabled(canCreate);
    // The note shows only when gist creation is offered but high confidentiality blocks it.
    noteAction_->setVisible(connected && model_->isHighConfidentialityBlocked());
    connectAction_->setVisible(!connected);

    // Acts only when the creating state and the timer disagree, so repeated refreshes neither
    // restart the spin nor reset the icon.
    if (model_->isCreatingGist() != spinnerTimer_->isActive()) {
        if (model_->isCreatingGist()) {
            spinnerTimer_->start();
            showSpinnerFrame();
        } else {
            spinnerTimer_->stop();
            setIcon(idleIcon_);
        }
    }
}

void ShareMenuButton::applyPaletteColours() {
    // The active colours: the button starts disabled, and Qt greys a disabled icon itself.
    const QColor text = palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor menuText = menu_->palette().color(QPalette::Active, QPalette::WindowText);
    idleIcon_ = sharing::symbol(Symbol::share, text);
    // While the spinner runs, its frames own the icon; the new idle icon waits for refresh() to
    // restore it.
    if (!spinnerTimer_ || !spinnerTimer_->isActive()) setIcon(idleIcon_);
    shareAction_->setIcon(sharing::symbol(Symbol::share, menuText));
    copyPromptAction_->setIcon(sharing::symbol(Symbol::copy, menuText));
    copyOutputAction_->setIcon(sharing::symbol(Symbol::copyFilled, menuText));
    copyPathAction_->setIcon(sharing::symbol(Symbol::link, menuText));
    gistMenuAction_->setIcon(sharing::symbol(Symbol::forwardCircle, menuText));
    createSecretAction_->setIcon(sharing::symbol(Symbol::lock, menuText));
    createPublicAction_->setIcon(sharing::symbol(Symbol::globe, menuText));
    sharingSettingsAction_->setIcon(sharing::symbol(Symbol::gear, menuText));
    connectAction_->setIcon(sharing::symbol(Symbol::personAdd, menuText));
    for (std::size_t i = 0; i < helpActions_.size(); ++i) {
        // The first help entry gets the lifepreserver symbol and every later one the wrench.
        helpActions_[i]->setIcon(sharing::symbol(i == 0 ? Symbol::lifepreserver : Symbol::wrench, menuText));
    }
    // The default widget is the QLabel set in buildMenu.
    auto* note = static_cast<QLabel*>(noteAction_->defaultWidget());
    setTextColour(note, secondaryText(gistMenu_->palette()));
}

void ShareMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // Palette changes before buildMenu has created the menu are skipped, since applyPaletteColours
    // uses every action.
    if (event->type() == QEvent::PaletteChange && menu_ != nullptr) applyPaletteColours();
}

void ShareMenuButton::showGistAlert() {
    sharing::showSharingAlert(this, model_->gistAlert(),
                                   [model = QPointer<ShareMenuModel>(model_)](AlertButton button) {
                                       if (model) model->answerGistAlert(button);
                                   });
}

}  // namespace velto::app
