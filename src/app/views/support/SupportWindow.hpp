#pragma once

// The "Support" window: the guided flow (quick fix, diagnostics, escalation) over the
// support model. The application shows it as a single window; while it is shown it
// answers "velto.requestSupportContext" by switching to the route, also when it is already
// open.

#include <QColor>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include "app/model/AppContext.hpp"
#include "app/model/support/SupportModel.hpp"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace velto::app {

class GrowingTextEdit;
class PlainTextField;
class WrappingLabel;

class SupportWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit SupportWindow(AppContext& context, QWidget* parent = nullptr);
    // The same with the model's ties to the system replaced (tests).
    SupportWindow(AppContext& context, SupportModelOptions options, QWidget* parent = nullptr);
    ~SupportWindow() override;

    SupportModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    QWidget* buildFrame();
    QWidget* buildQuickFixStep();
    QWidget* buildDiagnosticsStep();
    QWidget* buildEscalationStep();
    // Shows what the model holds; widgets the user is editing keep their cursor.
    void refresh();
    // Icons and the colours that are not palette roles, again after a palette change.
    void applyPaletteColours();
    // Keeps the keyboard off a support-pack button while it is out of use, and brings it to
    // the result once the pack is made.
    void followSupportPack(bool generating);

    AppContext& context_;
    SupportModel model_;

    QToolButton* stepMenuButton_ = nullptr;
    QPushButton* primaryButton_ = nullptr;

    QLabel* guidanceIcon_ = nullptr;
    QLabel* guidanceText_ = nullptr;
    QComboBox* categoryPicker_ = nullptr;
    QComboBox* surfacePicker_ = nullptr;
    QLabel* scenarioTitle_ = nullptr;
    WrappingLabel* scenarioDetail_ = nullptr;

    QWidget* quickFixStep_ = nullptr;
    QWidget* diagnosticsStep_ = nullptr;
    QWidget* escalationStep_ = nullptr;

    WrappingLabel* preferredCommand_ = nullptr;
    QPushButton* supportPackButton_ = nullptr;
    QWidget* supportPackSection_ = nullptr;
    QWidget* latestBundle_ = nullptr;
    QPushButton* showSupportPackButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool generatingSupportPack_ = false;
    // The button whose press is making the support pack, while the keyboard waits for it.
    QPointer<QWidget> supportPackFocus_;
    QString spokenStatus_;
    WrappingLabel* latestBundlePath_ = nullptr;

    QLineEdit* issueSummary_ = nullptr;
    QComboBox* severityPicker_ = nullptr;
    QComboBox* reproducibilityPicker_ = nullptr;
    QLineEdit* caseWorkspacePath_ = nullptr;
    QLineEdit* caseSupportPackPath_ = nullptr;
    GrowingTextEdit* caseErrorText_ = nullptr;
    GrowingTextEdit* caseSteps_ = nullptr;
    GrowingTextEdit* caseExpected_ = nullptr;
    GrowingTextEdit* caseActual_ = nullptr;
    PlainTextField* casefilePreview_ = nullptr;

    // Made from the palette by applyPaletteColours().
    QColor secondaryColour_;
    QColor warningColour_;
    QPixmap warningSymbol_;
    QPixmap infoSymbol_;

    QGroupBox* statusSection_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    WrappingLabel* statusText_ = nullptr;
};

}  // namespace velto::app
