#pragma once

// What the sharing sheets are framed with: the window-modal sheet itself, its top bar with
// the "Need Help?" menu, and the alerts that report a result.

#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

#include "app/model/sharing/GistSharing.hpp"

class QDialog;
class QHBoxLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velto::app::sharing {

// Opens the support window from a view's model for as long as that model exists.
template <class Model>
std::function<void(SupportFlowStep)> helpOpener(Model* model) {
    return [model = QPointer<Model>(model)](SupportFlowStep step) {
        if (model) model->openHelp(step);
    };
}

// "Sharing Quick Fix" and "Sharing Diagnostics" with their symbols, each calling `open`.
void addSharingHelpItems(QMenu* menu, const std::function<void(SupportFlowStep)>& open);
// The toolbar's "Need Help?" menu button holding those two entries.
QToolButton* needHelpButton(QWidget* parent, const std::function<void(SupportFlowStep)>& open);

// Makes `sheet` a window-modal sheet that deletes itself once closed, with its title and
// sizes; returns its layout, a column without margins.
QVBoxLayout* setUpSheet(QDialog* sheet, const QString& title, QSize minimum, QSize initial);

// The top bar of a sharing sheet: the dismissing button (it rejects the sheet), the title in
// the middle and "Need Help?"; the sheet's own action goes at the end of `row`.
struct SheetToolbar {
    QWidget* bar;
    QHBoxLayout* row;
};
SheetToolbar sheetToolbar(QDialog* sheet, const QString& dismissTitle, const QString& title,
                          const std::function<void(SupportFlowStep)>& openHelp);

// Shows `alert` as a window-modal message box over `parent`'s window (opened, not run
// modally); `answered` learns the button that closed it, the cancel button when it was
// closed any other way. The box deletes itself once closed.
void showSharingAlert(QWidget* parent, const SharingAlert& alert, std::function<void(AlertButton)> answered);

}  // namespace velto::app::sharing
