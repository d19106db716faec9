/*
 * Helpers that frame each sharing sheet: a window-modal dialog, its top bar and the alerts that
 * report a result. A sheet first calls setUpSheet, which returns the column that sheetToolbar's
 * bar is then added to. The bar's dismiss button rejects the sheet. Its "Need Help?" button opens
 * a menu whose items pass their SupportFlowStep to the given opener. showSharingAlert opens a
 * message box without blocking and reports the chosen button to its callback once.
 */
#include "app/views/sharing/SharingSheetFrame.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>
#include <vector>

#include "app/views/ViewBasics.hpp"
#include "app/views/sharing/SharingStyle.hpp"
#include "app/views/sharing/SharingSymbol.hpp"

namespace velto::app::sharing {

void addSharingHelpItems(QMenu* menu, const std::function<void(SupportFlowStep)>& open) {
    // Symbols take the menu's text colour, so they match the item titles in light or dark
    // palettes.
    const QColor tint = menu->palette().color(QPalette::WindowText);
    for (const SharingHelpLink& link : sharingHelpLinks) {
        // quickFix gets the lifepreserver; every other step gets the wrench.
        const Symbol icon = link.step == SupportFlowStep::quickFix ? Symbol::lifepreserver : Symbol::wrench;
        QAction* action = menu->addAction(symbol(icon, tint), qtext(link.title));
        // `open` is captured by value, so the item keeps working after the caller's reference is
        // gone; the menu is the connection's context, so the link ends with the menu.
        QObject::connect(action, &QAction::triggered, menu, [open, step = link.step] { open(step); });
    }
}

QToolButton* needHelpButton(QWidget* parent, const std::function<void(SupportFlowStep)>& open) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("Need Help?"));
    button->setToolTip(QStringLiteral("Need Help?"));
    button->setAccessibleName(QStringLiteral("Need Help?"));
    button->setIcon(symbol(Symbol::lifepreserver, parent->palette().color(QPalette::ButtonText)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // InstantPopup shows the menu on the first click, as the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // Parented to the button, the menu is destroyed with it.
    auto* menu = new QMenu(button);
    addSharingHelpItems(menu, open);
    button->setMenu(menu);
    return button;
}

QVBoxLayout* setUpSheet(QDialog* sheet, const QString& title, QSize minimum, QSize initial) {
    // The dialog is deleted after it closes, so callers must not keep its pointer past that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->setMinimumSize(minimum);
    sheet->resize(initial);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

SheetToolbar sheetToolbar(QDialog* sheet, const QString& dismissTitle, const QString& title,
                          const std::function<void(SupportFlowStep)>& openHelp) {
    auto* bar = new QWidget(sheet);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);

    auto* dismiss = new QPushButton(dismissTitle, bar);
    // Without auto-default, Enter goes to the sheet's default button (such as Share) instead of
    // dismissing.
    dismiss->setAutoDefault(false);
    QObject::connect(dismiss, &QPushButton::clicked, sheet, &QDialog::reject);
    row->addWidget(dismiss);

    auto* heading = new QLabel(title, bar);
    heading->setFont(styledFont(sheet->font(), TextStyle::headline));
    // Equal stretches on both sides keep the title near the middle of the bar.
    row->addStretch(1);
    row->addWidget(heading);
    row->addStretch(1);
    row->addWidget(needHelpButton(bar, openHelp));
    return {bar, row};
}

void showSharingAlert(QWidget* parent, const SharingAlert& alert, std::function<void(AlertButton)> answered) {
    // The box sits over the top-level window; a null parent leaves it without one.
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(literalWindowTitle(qtext(alert.title)));
    // The title is escaped before it is bolded, so markup in it shows as text.
    box->setText(QStringLiteral("<b>%1</b>").arg(outsideText(qtext(alert.title)).toHtmlEscaped()));
    box->setInformativeText(literalText(qtext(alert.message)));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Shared because the finished handler copies it; each pair maps a clicked button back to its
    // AlertButton.
    auto buttons = std::make_shared<std::vector<std::pair<QAbstractButton*, AlertButton>>>();
    for (const AlertButton each : alert.buttons) {
        // done and ok take RejectRole and become the escape button; if there are several, the last
        // one wins.
        const bool cancels = each == AlertButton::done || each == AlertButton::ok;
        QPushButton* button = box->addButton(qtext(alertButtonTitle(each)),
                                             cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        buttons->emplace_back(button, each);
        if (cancels) box->setEscapeButton(button);
    }
    if (!buttons->empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons->front().first));

    // Exactly one answer, whichever way the box closes.
    auto answer = std::make_shared<std::function<void(AlertButton)>>(std::move(answered));
    // Answer used when no listed button was clicked: the last button, or ok when the alert has
    // none.
    const AlertButton cancel = alert.buttons.empty() ? AlertButton::ok : alert.buttons.back();
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer, cancel] {
        AlertButton chosen = cancel;
        for (const auto& [button, value] : *buttons) {
            if (button == box->clickedButton()) chosen = value;
        }
        // Clearing the callback before calling it means any later finished signal answers nothing.
        if (*answer) std::exchange(*answer, nullptr)(chosen);
    });
    // open() returns at once; the answer arrives only through finished.
    box->open();
}

}  // namespace velto::app::sharing
