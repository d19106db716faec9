#pragma once

// The "Share Tribe" sheet: pick a tribe of the loaded prompts, see its prompts (a shield on
// those of high confidentiality), choose a secret or a public gist and share them all with
// an index file as one gist; the result comes in the "Tribe Shared" alert. It draws its
// TribeShareModel and forwards each action to it.
//
// A window-modal dialog: open it with open(), never exec(). It deletes itself when it
// closes (Qt::WA_DeleteOnClose), with its model; a share still running then finishes
// without showing anything.

#include <QDialog>

#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/sharing/TribeShareModel.hpp"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velto::app {

class TribeShareSheet final : public QDialog {
    Q_OBJECT

public:
    TribeShareSheet(AppContext& context, QWidget* parent = nullptr);
    ~TribeShareSheet() override;

    TribeShareModel& model() const { return *model_; }
    QComboBox* tribePicker() const { return tribePicker_; }
    QPushButton* shareButton() const { return shareButton_; }

    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildEmptyView();
    QWidget* buildContentView();
    // Shows what the model holds.
    void refresh();
    void fillTribes();
    void fillPrompts();
    void applyPaletteColours();
    void showResultAlert();

    TribeShareModel* model_;
    // Set while the sheet writes the model's values into its controls.
    bool syncing_ = false;
    // What the prompt rows show, so they are rebuilt only when it changes.
    std::vector<std::string> shownPrompts_;
    // The picker's entries after "Choose a tribe...", so it is refilled only when they change.
    std::vector<TribeChoice> shownTribes_;

    QPushButton* shareButton_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QWidget* contentView_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QComboBox* tribePicker_ = nullptr;
    QGroupBox* promptsSection_ = nullptr;
    QVBoxLayout* promptRows_ = nullptr;
    QGroupBox* visibilitySection_ = nullptr;
    QAbstractButton* secretChoice_ = nullptr;
    QAbstractButton* publicChoice_ = nullptr;
    QLabel* visibilityCaption_ = nullptr;
    QWidget* uploadingRow_ = nullptr;
};

}  // namespace velto::app
