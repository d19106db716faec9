/*
 * Shows one prompt as a window-modal dialog over a RunSheetModel: a toolbar, an optional goal, and
 * a splitter with inputs on the left and output on the right. Each input key gets a Field whose
 * control depends on the input's type. Edits go to model_->setInput; the model's signals come back
 * through updateInputs, updateIssues, followRun, updateOutput and showPrompt. syncing_ keeps
 * values pushed into controls from being written back. The output side stacks an error page, the
 * answer and a placeholder. An event filter put on every child by watchKeys routes Tab through the
 * model and runs on Ctrl+Return.
 */
#include "app/views/run/RunSheet.hpp"

#include "app/views/sharing/ShareMenuButton.hpp"

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/model/Routing.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/BusyIndicator.hpp"
#include "app/views/Divider.hpp"
#include "app/views/EditorFrame.hpp"
#include "app/views/ElidedComboBox.hpp"
#include "app/views/ElidedText.hpp"
#include "app/views/LineLength.hpp"
#include "app/views/LinkButton.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/SheetText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/SymbolIcon.hpp"
#include "app/views/SymbolLabel.hpp"
#include "app/views/Styling.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {

using namespace sheet;

namespace {

// The red panel of the error box.
class ErrorPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(errorRed(palette()), 0.10));
        // The error hue at 10% opacity, filling the whole panel with corners of radius 8.
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Used for the sheet's outer margins, so the title, goal and panels line up.
constexpr int standardPadding = 16;

// The goal: as tall as its text up to a few lines, then scrolling on its own, so that a goal
// of a megabyte leaves the inputs and the answer their room.
class GoalArea final : public QScrollArea {
public:
    // Highest number of lines the goal shows before it scrolls.
    static constexpr int mostLines = 4;

    GoalArea(QLabel* goal, QWidget* parent) : QScrollArea(parent), goal_(goal) {
        setObjectName(QStringLiteral("goalArea"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Resizable with no horizontal bar, so the label is laid out at the viewport's width and
        // wraps. The fixed vertical policy leaves the height to fit.
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setWidget(goal);
    }

    // Fits the height to the goal's text at the present width.
    void fit() {
        const QMargins margins = goal_->contentsMargins();
        // As many lines as a label lays out, in full.
        QTextDocument lines;
        lines.setDocumentMargin(0);
        lines.setDefaultFont(goal_->font());
        lines.setPlainText(QStringLiteral("x\n").repeated(mostLines - 1) + QLatin1Char('x'));
        // Measures mostLines lines of "x" in the label's font, the height a label gives that many
        // lines, plus the label's margins. Example: four lines of 17 and margins of 10 and 0 give
        // 78.
        const int most = static_cast<int>(std::ceil(lines.size().height())) + margins.top() + margins.bottom();
        // A short goal takes its own wrapped height; a longer one is capped at most and scrolls.
        const int height = std::min(goal_->heightForWidth(viewport()->width()), most);
        // Set only on a change: setFixedHeight resizes the area, which runs fit again through
        // resizeEvent, and this check ends that second pass.
        if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // A new width re-wraps the goal, so its height is worked out again.
        fit();
    }

private:
    QLabel* goal_;
};

// A hidden row of `symbol` and a caption in `font`, named `name`, that wraps and can be
// selected, under `panel`; `caption` is set to the caption.
QWidget* noticeRow(QWidget* panel, const QFont& font, Symbol symbol, const QString& name, QLabel*& caption) {
    auto* row = new QWidget(panel);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // Top-aligned, so the symbol stays beside the first line when the caption wraps.
    line->addWidget(new SymbolLabel(symbol, 12, row), 0, Qt::AlignTop);
    caption = label({}, font, true, row);
    caption->setObjectName(name);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(caption, 1);
    row->hide();
    // Hidden until updateOutput has something to say in it.
    return row;
}

}  // namespace

// One input's widgets and state. buildField sets one of line, editor, toggle or choice from the
// input's type, and control points at it. The issue widgets show the model's issue for the key, or
// the refusal.
struct RunSheet::Field {
    std::string key;
    InputDefinition definition;
    QWidget* control = nullptr;
    QLineEdit* line = nullptr;
    PlainTextField* editor = nullptr;
    EditorFrame* frame = nullptr;
    QCheckBox* toggle = nullptr;
    QComboBox* choice = nullptr;
    // What a screen reader says of the control while its value is fine.
    QString description{};
    // A one-line field's own issue, before the model's: a paste it refused, or a value too
    // long for it to show (which it then does not show, and which blocks Render).
    QString refusal{};
    // Set by showLineValue when the resolved value is longer than the line edit's maxLength; while
    // any field has it, Render is blocked.
    bool overlong = false;
    QWidget* issueBox = nullptr;
    SymbolLabel* issueSymbol = nullptr;
    QLabel* issueMessage = nullptr;
    QLabel* issueHint = nullptr;
};

RunSheet::RunSheet(AppContext& context, PromptDocument prompt, QWidget* parent)
    : RunSheet(context, std::move(prompt), runSheetContext(context), parent) {}

RunSheet::RunSheet(AppContext& context, PromptDocument prompt, RunSheetContext modelContext, QWidget* parent)
    : QDialog(parent),
      notifications_(context.notifications),
      scheduler_(context.scheduler),
      model_(new RunSheetModel(std::move(prompt), std::move(modelContext), this)) {
    // Closing deletes the dialog; window-modal blocks only the window it belongs to.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(literalWindowTitle(abbreviatedText(qtext(model_->prompt().title))));
    setMinimumSize(700, 500);
    resize(860, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar(context));
    layout->addWidget(new Divider(this));
    {
        const auto& goal = model_->prompt().goal;
        QLabel* goalLabel = label(wrappedOutsideText(qtext(goal.value_or(""))), font(), true);
        goalLabel->setObjectName(QStringLiteral("goal"));
        goalLabel->setWordWrap(true);
        goalLabel->setContentsMargins(standardPadding, 10, standardPadding, 0);
        goal_ = goalLabel;
        auto* area = new GoalArea(goalLabel, this);
        // The goal area is built even without a goal, so showPrompt can show it later.
        area->setVisible(goal.has_value());
        goalArea_ = area;
        layout->addWidget(area);
    }
    auto* split = new QSplitter(Qt::Horizontal, this);
    split_ = split;
    split->setChildrenCollapsible(false);
    split->addWidget(buildInputsPanel());
    split->addWidget(buildOutputPanel());
    split->setStretchFactor(0, 0);
    // Extra width goes to the output; the inputs keep their size. The starting sizes split 840.
    split->setStretchFactor(1, 1);
    split->setSizes({330, 510});
    layout->addWidget(split, 1);

    connect(model_, &RunSheetModel::inputsChanged, this, &RunSheet::updateInputs);
    connect(model_, &RunSheetModel::issuesChanged, this, &RunSheet::updateIssues);
    connect(model_, &RunSheetModel::runningChanged, this, &RunSheet::followRun);
    connect(model_, &RunSheetModel::outputChanged, this, [this] {
        // Only a new answer sets the flag; error and record-error changes call updateOutput
        // without copying the answer again.
        answerChanged_ = true;
        updateOutput();
    });
    connect(model_, &RunSheetModel::errorChanged, this, &RunSheet::updateOutput);
    connect(model_, &RunSheetModel::recordErrorChanged, this, &RunSheet::updateOutput);
    connect(model_, &RunSheetModel::promptChanged, this, &RunSheet::showPrompt);
    // Closing ends this presentation: the activity is resigned, a run still going on makes
    // none current.
    connect(this, &QDialog::finished, model_, &RunSheetModel::disappear);

    updateIcons();
    // Fills the controls from the model; this also runs updateIssues and updateRunButton.
    updateInputs();
    updateOutput();
    // Covers every child built so far; an inputs panel built later by showPrompt gets its own
    // call.
    watchKeys(this);
    // Tab sets the focus itself, so the scroll area's own following of Tab does not apply:
    // whatever way an input gets the focus, it comes into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Only widgets inside the inputs' scrolled content; the margins of 16 keep a little of the
        // neighbouring fields in view.
        if (now && inputsScroll_->widget() && inputsScroll_->widget()->isAncestorOf(now)) {
            inputsScroll_->ensureWidgetVisible(now, 16, 16);
        }
    });
}

RunSheet::~RunSheet() {
    // The children go after this body; the focus leaving them must not reach a half-gone sheet.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QWidget* RunSheet::buildToolbar(AppContext& context) {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(standardPadding, 8, 12, 8);
    row->setSpacing(6);
    auto* title = new ElidedText(qtext(model_->prompt().title), bar);
    title->setFont(headlineFont(font()));
    title_ = title;
    // The title takes all spare width and is elided, so the buttons stay whole.
    row->addWidget(title, 1);

    const auto toolButton = [bar](const QString& text, const QString& help, const char* name) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(help);
        // The accessible name and description repeat the visible text and the tooltip.
        button->setAccessibleName(text);
        button->setAccessibleDescription(help);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    copyRawButton_ =
        toolButton(QStringLiteral("Copy Raw"), QStringLiteral("Copy unrendered prompt template"), "copyRawButton");
    // Both copy buttons call the model straight away; what is copied is the model's business.
    connect(copyRawButton_, &QToolButton::clicked, model_, &RunSheetModel::copyRaw);
    row->addWidget(copyRawButton_);
    copyOutputButton_ =
        toolButton(QStringLiteral("Copy Output"), QStringLiteral("Copy rendered output"), "copyOutputButton");
    connect(copyOutputButton_, &QToolButton::clicked, model_, &RunSheetModel::copyOutput);
    row->addWidget(copyOutputButton_);

    shareMenu_ = new ShareMenuButton(context, bar);
    shareMenu_->setObjectName(QStringLiteral("shareMenu"));
    // The share menu gets the prompt now; the output is given to it in updateOutput.
    shareMenu_->setPrompt(model_->prompt());
    row->addWidget(shareMenu_);

    auto* done = new QPushButton(QStringLiteral("Done"), bar);
    done->setObjectName(QStringLiteral("doneButton"));
    // Auto-default off, so Done does not become the default button that Return would press.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    row->addSpacing(6);
    row->addWidget(done);
    return bar;
}

// Builds fields_, runButton_, runBusy_, reasonRows_ and reasonLabels_; showPrompt clears the lists
// and calls it again.
QWidget* RunSheet::buildInputsPanel() {
    auto* panel = new QWidget(this);
    panel->setMinimumWidth(280);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(standardPadding, 10, standardPadding, 10);
    header->addWidget(label(QStringLiteral("Inputs"), headlineFont(font()), false));
    header->addStretch(1);
    QLabel* count = label(QString::number(model_->inputKeys().size()), captionFont(font()), true);
    count->setObjectName(QStringLiteral("inputCount"));
    header->addWidget(count);
    column->addLayout(header);
    column->addWidget(new Divider(panel));

    auto* scroll = new QScrollArea(panel);
    inputsScroll_ = scroll;
    // The inputs take the focus, and the area scrolls to the one that has it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);
    if (model_->inputKeys().empty()) {
        QLabel* none = label(QStringLiteral("No inputs required"), font(), true, content);
        none->setObjectName(QStringLiteral("noInputs"));
        stack->addWidget(none);
    } else {
        fields_.reserve(model_->inputKeys().size());
        for (const std::string& key : model_->inputKeys()) {
            // Each key from inputKeys is looked up in the prompt's inputs and the result is used
            // without a check, so every key must be there.
            fields_.push_back(Field{.key = key, .definition = model_->prompt().inputs.find(key)->second});
            stack->addWidget(buildField(fields_.back()));
        }
    }
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(panel));

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(10);
    runButton_ = new QPushButton(panel);
    runButton_->setObjectName(QStringLiteral("runButton"));
    runButton_->setAutoDefault(false);
    runButton_->setMinimumHeight(34);
    runButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    veltoGlassProminentButtonStyle(runButton_);
    // A child of the button, so it is drawn over it; updateRunButton turns it on and off.
    runBusy_ = new BusyIndicator(runButton_);
    connect(runButton_, &QPushButton::clicked, this, &RunSheet::runPrompt);
    footer->addWidget(runButton_);
    // Two rows: only the first two blocking reasons get their own line, while the tooltip's help
    // text is built from all of them.
    for (int i = 0; i < 2; ++i) {
        auto* reason = new QWidget(panel);
        reason->setObjectName(QStringLiteral("blockingReason"));
        auto* line = new QHBoxLayout(reason);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new SymbolLabel(Symbol::exclamationCircle, 12, reason), 0, Qt::AlignTop);
        QLabel* text = label({}, captionFont(font()), true, reason);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        reason->hide();
        reasonRows_.push_back(reason);
        reasonLabels_.push_back(text);
        // Render stays where it is as reasons come and go.
        footer->addWidget(statusRow(reason, panel));
    }
    column->addLayout(footer);
    return panel;
}

QWidget* RunSheet::buildField(Field& field) {
    // No parent yet; adding it to the stack in buildInputsPanel reparents it.
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(6);
    const QString name = qtext(inputDisplayLabel(field.key));

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    QLabel* nameLabel = label(name, subheadlineFont(font(), QFont::Medium), false);
    title->addWidget(nameLabel);
    if (field.definition.required) {
        auto* tag = new QWidget(box);
        tag->setObjectName(QStringLiteral("requiredTag"));
        auto* tagRow = new QHBoxLayout(tag);
        tagRow->setContentsMargins(0, 0, 0, 0);
        tagRow->setSpacing(3);
        tagRow->addWidget(new SymbolLabel(Symbol::asterisk, 9, tag));
        tagRow->addWidget(label(QStringLiteral("Required"), caption2Font(font(), QFont::DemiBold), true, tag));
        title->addWidget(tag);
    }
    title->addStretch(1);
    stack->addLayout(title);

    // Copied, so the lambdas below hold the key itself and look fields up by it rather than keep a
    // reference into fields_.
    const std::string key = field.key;
    const auto write = [this, key](const QString& text) {
        // While updateInputs copies the model's values into the controls, nothing is written back;
        // a text editor's textChanged also fires on setText.
        if (!syncing_) model_->setInput(key, text.toStdString());
    };
    switch (field.definition.type) {
        case InputType::text: {
            field.editor = new PlainTextField(box);
            makeTransparent(field.editor);
            // Four lines plus 8, at least 40: a line spacing of 17 gives 76.
            field.editor->setFixedHeight(std::max(40, field.editor->fontMetrics().lineSpacing() * 4 + 8));
            // Tab moves the focus instead of being typed, so the sheet's Tab handling applies in a
            // text input too.
            field.editor->setTabChangesFocus(true);
            connect(field.editor, &PlainTextField::textChanged, this,
                    [write, editor = field.editor] { write(editor->text()); });
            field.frame = new EditorFrame(field.editor, 8, 8, box);
            field.control = field.editor;
            stack->addWidget(field.frame);
            break;
        }
        case InputType::boolean:
            field.toggle = new QCheckBox(QStringLiteral("Enabled"), box);
            // clicked fires only on the person's action, not on setChecked from updateInputs.
            connect(field.toggle, &QCheckBox::clicked, this,
                    [write](bool on) { write(QString::fromStdString(booleanInputText(on))); });
            field.control = field.toggle;
            stack->addWidget(field.toggle);
            break;
        case InputType::enum_: {
            auto* choice = new ElidedComboBox(box);
            for (const std::string& value : field.definition.enumValues.value_or(std::vector<std::string>{})) {
                choice->addChoice(qtext(value));
            }
            field.choice = choice;
            connect(field.choice, &QComboBox::activated, this,
                    [write, choice = field.choice](int index) { write(choice->itemData(index).toString()); });
            field.control = field.choice;
            stack->addWidget(field.choice);
            break;
        }
        case InputType::number:
        case InputType::string:
        case InputType::json:
            field.line = new QLineEdit(box);
            field.line->setPlaceholderText(field.definition.type == InputType::number ? QStringLiteral("Enter number")
                                                                                      : QStringLiteral("Enter value"));
            // A cut-off paste reports its length to refusePaste, which shows it as this field's
            // issue.
            refuseCutPastes(field.line, [this, key](qsizetype length) { refusePaste(key, length); });
            connect(field.line, &QLineEdit::textEdited, this, [this, key] {
                for (Field& each : fields_) {
                    if (each.key == key) each.refusal.clear();
                }
            });
            connect(field.line, &QLineEdit::textEdited, this, write);
            field.control = field.line;
            stack->addWidget(field.line);
            break;
    }
    // The name labels the control (a drop-down speaks its value as its name); the input's
    // description describes it, not the field's placeholder.
    field.control->setAccessibleName(abbreviatedText(name));
    // Clicking the name, or its mnemonic, focuses the control.
    nameLabel->setBuddy(field.control);
    if (field.frame) field.frame->setEditorLabel(abbreviatedText(name));
    if (field.definition.description) field.description = accessibleText(qtext(*field.definition.description));
    // The plain description is kept in field.description, since updateIssues replaces the
    // control's description while there is an issue and restores it afterwards.
    field.control->setAccessibleDescription(field.description);

    if (const auto& description = field.definition.description) {
        QLabel* caption = label(wrappedOutsideText(qtext(*description)), captionFont(font()), true, box);
        caption->setWordWrap(true);
        stack->addWidget(caption);
    }

    field.issueBox = new QWidget(box);
    field.issueBox->setObjectName(QStringLiteral("issue"));
    auto* issue = new QVBoxLayout(field.issueBox);
    issue->setContentsMargins(0, 0, 0, 0);
    issue->setSpacing(2);
    auto* message = new QHBoxLayout;
    message->setSpacing(4);
    field.issueSymbol = new SymbolLabel(Symbol::exclamationCircle, 12, field.issueBox);
    message->addWidget(field.issueSymbol);
    field.issueMessage = label({}, captionFont(font()), true, field.issueBox);
    message->addWidget(field.issueMessage, 1);
    issue->addLayout(message);
    field.issueHint = label({}, caption2Font(font()), true, field.issueBox);
    field.issueHint->setWordWrap(true);
    issue->addWidget(field.issueHint);
    // Hidden until updateIssues finds an issue or a refusal for this key.
    field.issueBox->hide();
    // The fields below stay where they are as the issue comes and goes.
    stack->addWidget(statusRow(field.issueBox, box));
    return box;
}

QWidget* RunSheet::buildOutputPanel() {
    auto* panel = new QWidget(this);
    panel->setMinimumWidth(300);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(standardPadding, standardPadding, standardPadding, standardPadding);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Output"), headlineFont(font()), false));
    header->addStretch(1);
    column->addLayout(header);

    // The answer is shown all the same; this line says that it is nowhere but here.
    recordErrorRow_ = noticeRow(panel, captionFont(font()), Symbol::exclamationCircle, QStringLiteral("recordError"),
                                recordError_);
    column->addWidget(recordErrorRow_);

    // A reply the provider cut short is shown as what came, never as the whole answer.
    cutNoteRow_ =
        noticeRow(panel, captionFont(font()), Symbol::exclamationTriangle, QStringLiteral("cutNote"), cutNote_);
    column->addWidget(cutNoteRow_);

    outputStack_ = new QStackedWidget(panel);
    outputStack_->setObjectName(QStringLiteral("outputStack"));
    outputStack_->setAccessibleName(QStringLiteral("Output"));
    // A long error with its help links scrolls where the window is short.
    auto* errorScroll = new QScrollArea(outputStack_);
    errorScroll->setFocusPolicy(Qt::NoFocus);
    errorScroll->setFrameShape(QFrame::NoFrame);
    errorScroll->setWidgetResizable(true);
    errorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorPage_ = errorScroll;
    auto* errorContent = new QWidget(errorScroll);
    auto* errorColumn = new QVBoxLayout(errorContent);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->addWidget(buildErrorBox());
    errorColumn->addStretch(1);
    errorScroll->setWidget(errorContent);
    outputStack_->addWidget(errorPage_);

    outputPage_ = new QWidget(outputStack_);
    outputPage_->setObjectName(QStringLiteral("outputPanel"));
    veltoGlassEffect(outputPage_, 12);
    auto* outputColumn = new QVBoxLayout(outputPage_);
    outputColumn->setContentsMargins(12, 12, 4, 12);
    outputText_ = new PlainTextField(outputPage_);
    outputText_->setObjectName(QStringLiteral("outputText"));
    outputText_->setAccessibleName(QStringLiteral("Output"));
    outputText_->setReadOnly(true);
    outputText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    outputText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    makeTransparent(outputText_);
    outputColumn->addWidget(outputText_);
    outputStack_->addWidget(outputPage_);

    placeholderPage_ = label(QStringLiteral("Fill in the inputs and click Render"), font(), true, outputStack_);
    placeholderPage_->setObjectName(QStringLiteral("outputPlaceholder"));
    static_cast<QLabel*>(placeholderPage_)->setAlignment(Qt::AlignCenter);
    outputStack_->addWidget(placeholderPage_);

    column->addWidget(outputStack_, 1);
    return panel;
}

QWidget* RunSheet::buildErrorBox() {
    auto* box = new ErrorPanel(errorPage_);
    box->setObjectName(QStringLiteral("errorBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(standardPadding, standardPadding, standardPadding, standardPadding);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* symbol = new SymbolLabel(Symbol::exclamationTriangle, 15, box);
    symbol->setObjectName(QStringLiteral("errorSymbol"));
    heading->addWidget(symbol);
    QLabel* title = label(QStringLiteral("Error"), font(), false, box);
    title->setObjectName(QStringLiteral("errorTitle"));
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);

    errorText_ = label({}, captionFont(font()), true, box);
    errorText_->setObjectName(QStringLiteral("errorText"));
    errorText_->setWordWrap(true);
    // The keyboard comes here when a run fails, and can select the text.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    exposeAsAlert(errorText_);
    column->addWidget(errorText_);

    auto* divider = new QVBoxLayout;
    divider->setContentsMargins(0, 2, 0, 2);
    divider->addWidget(new Divider(box));
    column->addLayout(divider);

    auto* help = new QHBoxLayout;
    help->setSpacing(8);
    help->addWidget(label(QStringLiteral("Need help?"), captionFont(font(), QFont::DemiBold), true, box));
    const auto link = [this, box, help](const QString& text, const char* name, SupportRouteContext route) {
        auto* button = new LinkButton(text, box);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(captionFont(font()));
        connect(button, &QPushButton::clicked, this,
                [this, route] { dispatchSupportRoute(notifications_, scheduler_, route); });
        help->addWidget(button);
    };
    link(QStringLiteral("Quick Fix"), "quickFixLink", runSheetQuickFixRoute);
    link(QStringLiteral("Diagnostics"), "diagnosticsLink", runSheetDiagnosticsRoute);
    help->addStretch(1);
    column->addLayout(help);
    return box;
}

void RunSheet::updateInputs() {
    // Raised while the model's values are copied in, so write does not send them straight back.
    syncing_ = true;
    for (Field& field : fields_) {
        const QString value = QString::fromStdString(model_->input(field.key));
        if (field.line) showLineValue(field, value);
        if (field.editor && field.editor->text() != value) field.editor->setText(value);
        if (field.toggle) field.toggle->setChecked(booleanInputIsOn(model_->input(field.key)));
        if (field.choice) {
            // A value that is not in the list (a default outside it) selects no row.
            const int index = field.choice->findData(value);
            if (field.choice->currentIndex() != index) field.choice->setCurrentIndex(index);
        }
    }
    syncing_ = false;
    // Runs after the values, so issues and Render's state match what is shown.
    updateIssues();
}

void RunSheet::showLineValue(Field& field, const QString& value) {
    // The value the run takes: a blank field stands for the default.
    RawInputs typed;
    typed.insert_or_assign(field.key, value.toStdString());
    const std::optional<std::string> resolved = resolvedInputValue(model_->prompt(), typed, field.key);
    // Length of the value the run would use, the default when the field is blank; no resolved
    // value counts as 0.
    const qsizetype length = resolved ? QString::fromStdString(*resolved).size() : 0;
    // Example: a resolved value of 40,000 characters in a field whose maxLength is 32,767 is
    // overlong.
    const bool overlong = length > field.line->maxLength();
    if (overlong) {
        // Shown cut, it would be sent whole; the field shows nothing of it and Render waits
        // until the person gives a value the field holds.
        field.refusal = lineLimitHint(field, QStringLiteral("The value is %1 characters long, and a one-line field "
                                                           "holds %2: it is not shown, and cannot be rendered.")
                                                 .arg(QLocale(QLocale::English).toString(qlonglong(length)),
                                                      QLocale(QLocale::English).toString(field.line->maxLength())));
        // Cleared only if not empty already, so the field does not emit a change for nothing.
        if (!field.line->text().isEmpty()) field.line->clear();
    } else {
        // Only a refusal that came from the overlong value is cleared; a paste refusal stays until
        // the person types.
        if (field.overlong) field.refusal.clear();
        if (field.line->text() != value) field.line->setText(value);
    }
    // Set after the branch, so the branch can tell whether the field was overlong before.
    field.overlong = overlong;
}

void RunSheet::refusePaste(const std::string& key, qsizetype length) {
    for (Field& field : fields_) {
        // An overlong field keeps its own message; a refused paste does not replace it.
        if (field.key != key || field.overlong) continue;
        field.refusal = lineLimitHint(field, tooLongForLineMessage(length, field.line->maxLength()));
    }
    updateIssues();
}

QString RunSheet::lineLimitHint(const Field& field, const QString& message) const {
    // The hint about the text type is added only to inputs of type string.
    if (field.definition.type != InputType::string) return message;
    return message + QStringLiteral(" An input of type text takes long values.");
}

bool RunSheet::holdsOverlongValue() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const Field& field) { return field.overlong; });
}

void RunSheet::runPrompt() {
    // Ctrl+Return reaches here whether or not the button is enabled, so the overlong check is made
    // again; the model's own checks are its concern.
    if (!holdsOverlongValue()) model_->runPrompt();
}

void RunSheet::updateIssues() {
    const InputValidationIssues& issues = model_->issues();
    for (Field& field : fields_) {
        const auto issue = issues.find(field.key);
        const bool hasIssue = issue != issues.end() || !field.refusal.isEmpty();
        // A field's own refusal takes the place of the model's issue for that key.
        if (!field.refusal.isEmpty()) {
            field.issueSymbol->setSymbol(Symbol::exclamationCircle);
            field.issueMessage->setText(field.overlong ? QStringLiteral("Value too long to show")
                                                       : QStringLiteral("Paste too long"));
            field.issueHint->setText(field.refusal);
        } else if (hasIssue) {
            // A missing required value gets the circled asterisk; any other issue gets the
            // exclamation mark.
            field.issueSymbol->setSymbol(issue->second.kind() == InputValidationIssue::Kind::missingRequired
                                             ? Symbol::asteriskCircle
                                             : Symbol::exclamationCircle);
            field.issueMessage->setText(oneLineOutsideText(oneLineText(qtext(issueMessage(issue->second)))));
            field.issueHint->setText(wrappedOutsideText(QString::fromStdString(issue->second.hint())));
        } else {
            // Emptied, the hidden box keeps the room of a line each.
            field.issueMessage->clear();
            field.issueHint->clear();
        }
        field.issueBox->setVisible(hasIssue);
        if (field.frame) field.frame->setHasIssue(hasIssue);
        // Qt has no state for a wrong value that reaches a screen reader: the message
        // describes the control while the value is wrong.
        const QString description =
            hasIssue ? accessibleText(field.issueMessage->text()) + QStringLiteral(". ") +
                           accessibleText(field.issueHint->text())
                     : field.description;
        // Set only on a change, so unchanged fields cause no accessibility update.
        if (field.control->accessibleDescription() != description) field.control->setAccessibleDescription(description);
    }
    // Issues decide whether Render is usable, so the button follows.
    updateRunButton();
}

void RunSheet::updateRunButton() {
    runButton_->setText(QString::fromStdString(model_->runButtonTitle()));
    // Disabled when the model says it cannot run or when any field holds an overlong value.
    runButton_->setEnabled(model_->canRun() && !holdsOverlongValue());
    runBusy_->setBusy(model_->isRunning());
    const std::vector<std::string> reasons = model_->runBlockingReasons();
    const QString help = QString::fromStdString(velto::app::runButtonHelpText(reasons));
    runButton_->setToolTip(literalText(abbreviatedText(help)));
    runButton_->setAccessibleDescription(abbreviatedText(help));
    for (std::size_t i = 0; i < reasonRows_.size(); ++i) {
        // A reason row shows for each of the first two reasons; the rest are emptied and hidden.
        reasonLabels_[i]->setText(i < reasons.size() ? wrappedOutsideText(QString::fromStdString(reasons[i])) : QString());
        reasonRows_[i]->setVisible(i < reasons.size());
    }
}

void RunSheet::followRun(bool running) {
    if (running) {
        // Remembers where the keyboard was when the run began, to tell later whether the person
        // moved on.
        runFocus_ = focusWidget();
        // Render goes out of use while the run goes on, and the answer or error of the run
        // before goes away: the keyboard waits where the answer comes, not on a control nobody
        // chose.
        if (runFocus_ && (runFocus_ == runButton_ || outputStack_->isAncestorOf(runFocus_))) {
            runFocus_ = outputStack_;
            // The output stack takes the focus and becomes the place to wait.
            outputStack_->setFocus(Qt::OtherFocusReason);
        }
        updateRunButton();
        return;
    }
    updateRunButton();
    updateOutput();
    // The answer or the error takes the keyboard, which is how a screen reader learns of it,
    // unless the person has moved on meanwhile.
    QWidget* now = focusWidget();
    // Waiting means no focus, the focus where the run began, or the output stack. Example:
    // Ctrl+Return from an input leaves runFocus_ on that input; if it is still there at the end,
    // the answer takes the keyboard.
    const bool waiting = !now || now == runFocus_ || now == outputStack_;
    runFocus_ = nullptr;
    if (model_->error()) {
        if (waiting) {
            errorText_->setFocus(Qt::OtherFocusReason);
        } else {
            // The person has moved on, so the error is announced without taking the focus.
            announce(errorText_);
        }
    } else if (model_->hasOutput() && waiting) {
        outputText_->setFocus(Qt::OtherFocusReason);
    }
}

void RunSheet::updateOutput() {
    // The answer (tens of megabytes, maybe) is copied on only when it changed.
    if (answerChanged_) {
        answerChanged_ = false;
        // The share menu offers the output only when there is some.
        shareMenu_->setOutput(model_->hasOutput() ? model_->sharedOutput() : nullptr);
        outputText_->setText(QString::fromStdString(model_->output()));
    }
    if (const auto& error = model_->error()) {
        errorText_->setText(wrappedOutsideText(QString::fromStdString(*error)));
        outputStack_->setCurrentWidget(errorPage_);
    } else if (model_->hasOutput() || model_->cutNote()) {
        outputStack_->setCurrentWidget(outputPage_);
    } else {
        outputStack_->setCurrentWidget(placeholderPage_);
    }
    // Copy Output shows only when there is output.
    copyOutputButton_->setVisible(model_->hasOutput());
    const auto& recordError = model_->recordError();
    recordError_->setText(wrappedOutsideText(QString::fromStdString(recordError.value_or(""))));
    // Shown only with an answer on screen and no error, since it speaks of where the answer was
    // kept.
    recordErrorRow_->setVisible(recordError.has_value() && model_->hasOutput() && !model_->error());
    const auto& cutNote = model_->cutNote();
    cutNote_->setText(wrappedOutsideText(QString::fromStdString(cutNote.value_or(""))));
    // A cut note shows whenever there is one and no error.
    cutNoteRow_->setVisible(cutNote.has_value() && !model_->error());
}

void RunSheet::showPrompt(bool inputsChanged) {
    const PromptDocument& prompt = model_->prompt();
    setWindowTitle(literalWindowTitle(abbreviatedText(qtext(prompt.title))));
    title_->setText(qtext(prompt.title));
    goal_->setText(wrappedOutsideText(qtext(prompt.goal.value_or(""))));
    goalArea_->setVisible(prompt.goal.has_value());
    static_cast<GoalArea*>(goalArea_)->fit();
    shareMenu_->setPrompt(prompt);
    // Only the title, goal and share menu change; the input widgets stay.
    if (!inputsChanged) return;
    // The inputs are built anew; the texts typed so far stay in the model.
    QWidget* old = split_->widget(0);
    // Taken before the old panel is hidden, so the focus can be put back into the new panel.
    const bool focusWasThere = focusWidget() && old->isAncestorOf(focusWidget());
    // The person's splitter position is kept across the swap.
    const QList<int> sizes = split_->sizes();
    fields_.clear();
    reasonRows_.clear();
    // Emptied before building, since buildInputsPanel appends to these lists.
    reasonLabels_.clear();
    QWidget* panel = buildInputsPanel();
    split_->replaceWidget(0, panel);
    split_->setSizes(sizes);
    old->hide();
    // Hidden at once and deleted once control returns to the event loop.
    old->deleteLater();
    // The new panel's widgets did not exist when the constructor ran watchKeys.
    watchKeys(panel);
    // Fills the new controls from the values the model kept.
    updateInputs();
    if (focusWasThere) {
        if (const auto first = model_->initialFocus()) {
            // The model's first input gets the focus, or Render when there is none.
            focusInput(*first, Qt::OtherFocusReason);
        } else {
            runButton_->setFocus(Qt::OtherFocusReason);
        }
    }
}

void RunSheet::updateIcons() {
    // Icons are drawn in the palette's colours, so they are remade when the palette or style
    // changes.
    const QColor buttonText = palette().color(QPalette::ButtonText);
    copyRawButton_->setIcon(symbolIcon(symbolDrawing(Symbol::document), buttonText, 16));
    copyOutputButton_->setIcon(symbolIcon(symbolDrawing(Symbol::documents), buttonText, 16));
    const QColor red = errorRed(palette());
    // Found by the object names buildErrorBox gave them.
    if (auto* symbol = findChild<SymbolLabel*>(QStringLiteral("errorSymbol"))) symbol->setColour(red);
    if (auto* title = findChild<QLabel*>(QStringLiteral("errorTitle"))) {
        QPalette colours = title->palette();
        colours.setColor(QPalette::WindowText, red);
        title->setPalette(colours);
    }
}

void RunSheet::watchKeys(QWidget* widget) {
    widget->installEventFilter(this);
    // Only widgets that exist now: anything created later needs its own call.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

std::optional<std::string> RunSheet::focusedInput() const {
    const QWidget* focus = focusWidget();
    if (!focus) return std::nullopt;
    for (const Field& field : fields_) {
        // isAncestorOf also matches a widget inside a control, such as the line edit of a
        // drop-down.
        if (field.control == focus || field.control->isAncestorOf(focus)) return field.key;
    }
    return std::nullopt;
}

void RunSheet::focusInput(const std::string& key, Qt::FocusReason reason) {
    for (const Field& field : fields_) {
        // Every field with the key is focused; the keys come from inputKeys.
        if (field.key == key) field.control->setFocus(reason);
    }
}

QWidget* RunSheet::inputControl(std::string_view key) const {
    for (const Field& field : fields_) {
        if (field.key == key) return field.control;
    }
    // Null for a key with no field.
    return nullptr;
}

bool RunSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = press->modifiers();
        if (press->key() == Qt::Key_Tab || press->key() == Qt::Key_Backtab) {
            const ShortcutModifiers held{
                .ctrl = modifiers.testFlag(Qt::ControlModifier),
                .alt = modifiers.testFlag(Qt::AltModifier),
                .shift = modifiers.testFlag(Qt::ShiftModifier) || press->key() == Qt::Key_Backtab,
                .meta = modifiers.testFlag(Qt::MetaModifier)};
            // The model chooses the next input from the modifiers and the input that has the
            // focus; an empty answer leaves Tab to the rules below.
            if (const auto target = model_->tabFocusTarget(held, focusedInput())) {
                focusInput(*target, Qt::TabFocusReason);
                return true;
            }
            // Ctrl+Tab leaves the inputs for the sheet's other controls (the toolbar, Render,
            // the output), as it leaves a control that keeps Tab for itself elsewhere on the
            // desktop: without it the keyboard could not reach them.
            if (held.ctrl && !held.alt && !held.meta) return focusNextPrevChild(!held.shift);
            // Tab with no target and no Ctrl goes on to the widget's own handling.
            return false;
        }
        if ((press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) &&
            (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            runPrompt();
            return true;
        }
    }
    // Every other event takes the base class's path.
    return QDialog::eventFilter(watched, event);
}

// The focus is set only when appear() returns true and no input has the focus yet;
// WA_KeyboardFocusChange is set in the same case.
void RunSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored from minimised, or shown again after a hide, is the same
    // presentation: the person's inputs stay.
    if (model_->appear() && !focusedInput()) {
        // The sheet's choice, not the person's: a drop-down given it does not take the wheel.
        if (const auto first = model_->initialFocus()) focusInput(*first, Qt::OtherFocusReason);
        // Drawn with its focus frame from the start, as where Tab brought the keyboard: a
        // drop-down given it takes the letters typed next, and must show that it has it.
        setAttribute(Qt::WA_KeyboardFocusChange);
    }
}

void RunSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Palette or style changes recolour the icons, the error symbol and the error title.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateIcons();
}

}  // namespace velto::app
