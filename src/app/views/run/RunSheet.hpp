#pragma once

// The run sheet of one prompt: its inputs on the left, each with a control for its type and
// its issue in place, the Render button with what blocks it; the output of the last run, or
// the error of the last attempt with two ways into the support window, on the right, with a
// line when the run could not be recorded and one when the reply was cut short; copy buttons, the share menu and Done above. The
// sheet draws its RunSheetModel and forwards each action to it; when the prompt's file turns
// out to hold a newer version, the sheet shows that one.
//
// A window-modal dialog: open it with open(), never exec(). It deletes itself when it
// closes (Qt::WA_DeleteOnClose), with its model. A run still going on then is not
// cancelled: it is recorded when the rules allow, and never reaches the closed sheet.

#include <QDialog>
#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/run/RunSheetModel.hpp"
#include "veltokit/models/PromptDocument.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace velto::app {

class ElidedText;
class NotificationCenter;
class PlainTextField;
class Scheduler;
class ShareMenuButton;

namespace sheet {
class BusyIndicator;
class SymbolLabel;
}  // namespace sheet

class RunSheet final : public QDialog {
    Q_OBJECT

public:
    // The sheet as the application shows it: settings, clipboard, activity and run owner
    // come from `context` (runSheetContext).
    RunSheet(AppContext& context, PromptDocument prompt, QWidget* parent = nullptr);
    // The same with the model's ties given, such as another provider factory.
    RunSheet(AppContext& context, PromptDocument prompt, RunSheetContext modelContext, QWidget* parent = nullptr);
    ~RunSheet() override;

    RunSheetModel& model() const { return *model_; }

    // The control of input `key`; nullptr when the prompt declares no such input.
    QWidget* inputControl(std::string_view key) const;


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Field;

    QWidget* buildToolbar(AppContext& context);
    QWidget* buildInputsPanel();
    QWidget* buildField(Field& field);
    QWidget* buildOutputPanel();
    QWidget* buildErrorBox();

    // Keeps the widgets of every input, the issues and the Render button in step with the model.
    void updateInputs();
    // A one-line field shows the model's value, or, when that is too long for it, nothing
    // and why.
    void showLineValue(Field& field, const QString& value);
    // A paste into the one-line field of `key` was refused: its issue says why.
    void refusePaste(const std::string& key, qsizetype length);
    QString lineLimitHint(const Field& field, const QString& message) const;
    bool holdsOverlongValue() const;
    // Render, unless a field holds a value it cannot show.
    void runPrompt();
    // The issues as the model last checked them, under their inputs and on the Render button.
    void updateIssues();
    void updateRunButton();
    // Where the keyboard goes when a run starts and ends.
    void followRun(bool running);
    void updateOutput();
    void updateIcons();
    // The model's prompt changed: its title and goal, and, when they changed, its inputs.
    void showPrompt(bool inputsChanged);
    // Catches Tab and Ctrl+Enter in `widget` and all widgets inside it.
    void watchKeys(QWidget* widget);
    // The name of the input whose control has the focus in this sheet.
    std::optional<std::string> focusedInput() const;
    void focusInput(const std::string& key, Qt::FocusReason reason);

    NotificationCenter& notifications_;
    Scheduler& scheduler_;
    RunSheetModel* model_;
    std::vector<Field> fields_;
    QScrollArea* inputsScroll_ = nullptr;
    QSplitter* split_ = nullptr;
    ElidedText* title_ = nullptr;
    QLabel* goal_ = nullptr;
    QScrollArea* goalArea_ = nullptr;

    QToolButton* copyRawButton_ = nullptr;
    QToolButton* copyOutputButton_ = nullptr;
    ShareMenuButton* shareMenu_ = nullptr;
    QPushButton* runButton_ = nullptr;
    sheet::BusyIndicator* runBusy_ = nullptr;
    std::vector<QWidget*> reasonRows_;
    std::vector<QLabel*> reasonLabels_;
    QStackedWidget* outputStack_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* recordErrorRow_ = nullptr;
    QLabel* recordError_ = nullptr;
    QWidget* cutNoteRow_ = nullptr;
    QLabel* cutNote_ = nullptr;
    QWidget* outputPage_ = nullptr;
    PlainTextField* outputText_ = nullptr;
    // The model's answer changed since the answer box last showed it.
    bool answerChanged_ = false;
    QWidget* placeholderPage_ = nullptr;
    // The focus when the run started, to know whether the person moved it since.
    QPointer<QWidget> runFocus_;
    // Set while the sheet writes the model's values into its controls.
    bool syncing_ = false;
};

}  // namespace velto::app
