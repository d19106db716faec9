#pragma once

// The new-prompt sheet: paste a prompt, give an optional title hint and a confidentiality,
// and "Create Prompt" has a model propose its inputs, saves the new Promptfile in the
// workspace, reloads the prompts and opens the file. The sheet draws its NewPromptSheetModel
// and forwards each action to it.
//
// A window-modal dialog of fixed size: open it with open(), never exec(). It deletes itself
// when it closes (Qt::WA_DeleteOnClose), with its model. Cancel, Escape or the window's close
// button close it at any time; a creation already running goes on without it.

#include <QDialog>

#include "app/model/AppContext.hpp"
#include "app/model/newprompt/NewPromptSheetModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velto::app {

class PlainTextField;

namespace sheet {
class BusyIndicator;
class SymbolLabel;
}  // namespace sheet

class NewPromptSheet final : public QDialog {
    Q_OBJECT

public:
    // The sheet as the application shows it, tied to the state by newPromptEnvironment.
    NewPromptSheet(AppContext& context, QWidget* parent = nullptr);
    // The same with the model's ties given, such as another provider.
    explicit NewPromptSheet(NewPromptEnvironment environment, QWidget* parent = nullptr);
    ~NewPromptSheet() override;

    NewPromptSheetModel& model() const { return *model_; }

public slots:
    // Cancel, Escape and the close button: the model lets a running creation go on alone.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildContent();
    void updateCreateButton();
    void updateError();
    void updateIcons();
    // Follows an edit of the prompt: whether it left the prompt blank.
    void followPromptEdit(qsizetype position, qsizetype removed, qsizetype added);
    // Hands the model the editor's text, when it changed since it last did.
    void passPrompt();

    NewPromptSheetModel* model_;
    PlainTextField* promptEditor_ = nullptr;
    // Where the first character of the prompt that is not blank is, -1 while there is none.
    qsizetype firstNonBlank_ = -1;
    // Whether the model has the editor's text.
    bool promptPassed_ = true;
    QLineEdit* titleField_ = nullptr;
    QPushButton* createButton_ = nullptr;
    sheet::BusyIndicator* createBusy_ = nullptr;
    QWidget* errorRow_ = nullptr;
    sheet::SymbolLabel* errorSymbol_ = nullptr;
    QLabel* errorText_ = nullptr;
    bool focusedOnce_ = false;
    // Set once the person closed the sheet.
    bool cancelling_ = false;
};

}  // namespace velto::app
