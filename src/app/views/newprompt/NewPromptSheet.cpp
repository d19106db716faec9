/*
 * Builds the new-prompt dialog's widgets and ties them to its NewPromptSheetModel. Edits go into
 * the model through its setters, and the model's change signals come back into updateCreateButton
 * and updateError. The prompt text is not copied on each keystroke: followPromptEdit keeps
 * firstNonBlank_ current step by step, so the model learns only whether the prompt is blank, and
 * passPrompt hands over the full text just before createPrompt. Closing goes through reject, which
 * sets cancelling_ and asks the model to cancel; the model's dismissRequested then ends the dialog
 * as rejected or accepted.
 */
#include "app/views/newprompt/NewPromptSheet.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/model/SheetContexts.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/BusyIndicator.hpp"
#include "app/views/Divider.hpp"
#include "app/views/LineLength.hpp"
#include "app/views/EditorFrame.hpp"
#include "app/views/LinkButton.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/SheetText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/SymbolIcon.hpp"
#include "app/views/SymbolLabel.hpp"
#include "app/views/Styling.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/newprompt/SegmentedControl.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

using namespace sheet;

namespace {

// How many characters a look for one that is not blank reads at a time.
constexpr int blankScanPiece = 256;

// The position of the first character in [from, to) of `text` that is not blank (as
// text::isBlank has it), or -1.
qsizetype firstNonBlank(QStringView text, qsizetype from, qsizetype to) {
    // Reads in pieces of blankScanPiece characters, so a long paste is converted to UTF-8 a slice
    // at a time. A piece that is wholly blank is skipped with one isBlank call; only a piece
    // holding something else is walked character by character. Example: 600 spaces then "x", range
    // [0, 601): pieces of 256 and 256 are skipped, and the piece of 89 has "x" at offset 88, so
    // the result is 512 + 88 = 600.
    while (from < to) {
        QStringView piece = text.sliced(from, std::min<qsizetype>(blankScanPiece, to - from));
        // A pair cut in two would read as a character that is not blank.
        if (piece.size() > 1 && piece.back().isHighSurrogate() && from + piece.size() < to) piece.chop(1);
        if (!text::isBlank(piece.toUtf8().toStdString())) {
            for (qsizetype i = 0; i < piece.size();) {
                // A high surrogate followed by another unit in the piece is read as one two-unit
                // character. A high surrogate can be last in the piece only when the piece ends at
                // `to` or is one unit long, because the chop above keeps pairs whole.
                const qsizetype length = piece.at(i).isHighSurrogate() && i + 1 < piece.size() ? 2 : 1;
                if (!text::isBlank(piece.sliced(i, length).toUtf8().toStdString())) return from + i;
                i += length;
            }
        }
        // After a chop, `from` advances by the shortened size, so the cut-off high surrogate
        // begins the next piece together with its low half.
        from += piece.size();
    }
    // Also the result for an empty range, where `from` is not below `to`.
    return -1;
}

}  // namespace

// Builds the model's ties from the application context with newPromptEnvironment, then runs the
// other constructor.
NewPromptSheet::NewPromptSheet(AppContext& context, QWidget* parent)
    : NewPromptSheet(newPromptEnvironment(context), parent) {}

NewPromptSheet::NewPromptSheet(NewPromptEnvironment environment, QWidget* parent)
    : QDialog(parent), model_(new NewPromptSheetModel(std::move(environment), this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("New Prompt"));
    setFixedSize(560, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar());
    layout->addWidget(new Divider(this));
    layout->addWidget(buildContent(), 1);

    // Both canCreate and creating decide how the create button looks, so either signal refreshes
    // it.
    connect(model_, &NewPromptSheetModel::canCreateChanged, this, &NewPromptSheet::updateCreateButton);
    connect(model_, &NewPromptSheetModel::creatingChanged, this, &NewPromptSheet::updateCreateButton);
    connect(model_, &NewPromptSheetModel::errorMessageChanged, this, &NewPromptSheet::updateError);
    // A finished creation closes the sheet as accepted; Cancel as rejected.
    connect(model_, &NewPromptSheetModel::dismissRequested, this,
            [this] { QDialog::done(cancelling_ ? QDialog::Rejected : QDialog::Accepted); });

    // The signals report only later changes, so the model's starting state is drawn here once.
    updateIcons();
    updateCreateButton();
    updateError();
}

NewPromptSheet::~NewPromptSheet() = default;

QWidget* NewPromptSheet::buildToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 12, 8);
    row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("New Prompt"), bar);
    title->setFont(headlineFont(font()));
    row->addWidget(title);
    row->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Not auto-default, so giving Cancel the focus does not make it the button Return presses;
    // Return stays with Create Prompt.
    cancel->setAutoDefault(false);
    // Goes to the overridden reject, which asks the model to cancel instead of closing the dialog
    // itself.
    connect(cancel, &QPushButton::clicked, this, &NewPromptSheet::reject);
    row->addWidget(cancel);

    createButton_ = new QPushButton(bar);
    createButton_->setObjectName(QStringLiteral("createButton"));
    createButton_->setDefault(true);
    veltoGlassProminentButtonStyle(createButton_);
    // The busy indicator lives on the create button. updateCreateButton switches it on and off,
    // and updateIcons gives it its idle icon.
    createBusy_ = new BusyIndicator(createButton_);
    // Room around the label of the filled button, whichever of its two texts it shows.
    createButton_->setText(QStringLiteral("Create Prompt"));
    createButton_->setIcon(symbolIcon(symbolDrawing(Symbol::sparkles), Qt::white, 16));
    createButton_->setMinimumSize(createButton_->sizeHint() + QSize(20, 6));
    connect(createButton_, &QPushButton::clicked, this, [this] {
        // Runs before createPrompt so the model has the editor's current text when creation
        // starts. If nothing was edited since the last pass, nothing is copied.
        passPrompt();
        model_->createPrompt();
    });
    row->addWidget(createButton_);
    return bar;
}

QWidget* NewPromptSheet::buildContent() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* promptSection = new QVBoxLayout;
    promptSection->setSpacing(8);
    promptSection->addWidget(
        label(QStringLiteral("Paste your prompt"), subheadlineFont(font(), QFont::Medium), true, content));
    promptEditor_ = new PlainTextField(content);
    promptEditor_->setObjectName(QStringLiteral("promptEditor"));
    promptEditor_->setAccessibleName(QStringLiteral("Paste your prompt"));
    // Tab moves the focus on to the next field instead of typing a tab into the prompt.
    promptEditor_->setTabChangesFocus(true);
    makeTransparent(promptEditor_);
    // A keystroke copies nothing of the prompt, which may be megabytes pasted: the model
    // learns whether it is blank, and gets the text as a creation starts.
    connect(promptEditor_, &PlainTextField::contentsChange, this, &NewPromptSheet::followPromptEdit);
    auto* frame = new EditorFrame(promptEditor_, 10, 12, content);
    frame->setEditorLabel(QStringLiteral("Paste your prompt"));
    frame->setMinimumHeight(220);
    promptSection->addWidget(frame, 1);
    column->addLayout(promptSection, 1);

    auto* details = new QHBoxLayout;
    details->setSpacing(16);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(4);
    QLabel* titleLabel = label(QStringLiteral("Title"), captionFont(font()), true, content);
    titleColumn->addWidget(titleLabel);
    titleField_ = new QLineEdit(content);
    titleLabel->setBuddy(titleField_);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setAccessibleName(QStringLiteral("Title"));
    titleField_->setPlaceholderText(QStringLiteral("Auto-generated"));
    refuseCutPastes(titleField_);
    // textEdited fires only for the person's own edits, not for setText, so the model is told only
    // of typed titles.
    connect(titleField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setTitle(text.toStdString()); });
    titleColumn->addWidget(titleField_);
    details->addLayout(titleColumn, 1);

    auto* confidentialityColumn = new QVBoxLayout;
    confidentialityColumn->setSpacing(4);
    QLabel* confidentialityLabel = label(QStringLiteral("Confidentiality"), captionFont(font()), true, content);
    confidentialityColumn->addWidget(confidentialityLabel);
    auto* segments = new SegmentedControl(content);
    segments->setObjectName(QStringLiteral("confidentiality"));
    exposeAsGroup(segments, QStringLiteral("Confidentiality"));
    confidentialityLabel->setBuddy(segments);
    segments->setFixedWidth(120);
    // Each segment's id is its Confidentiality value as an int, and the segment matching the
    // model's current level starts checked. The idClicked handler below casts the id back to a
    // Confidentiality.
    for (const auto& [text, level] : {std::pair{QStringLiteral("Low"), Confidentiality::low},
                                      std::pair{QStringLiteral("High"), Confidentiality::high}}) {
        segments->addSegment(text, static_cast<int>(level))->setChecked(level == model_->confidentiality());
    }
    connect(segments->group(), &QButtonGroup::idClicked, this,
            [this](int level) { model_->setConfidentiality(static_cast<Confidentiality>(level)); });
    confidentialityColumn->addWidget(segments);
    details->addLayout(confidentialityColumn);
    column->addLayout(details);

    column->addWidget(label(QStringLiteral("AI will wrap your prompt and extract real variables."), captionFont(font()),
                            true, content));

    errorRow_ = new QWidget(content);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(6);
    errorSymbol_ = new SymbolLabel(Symbol::exclamationTriangle, 13, errorRow_);
    errorLine->addWidget(errorSymbol_, 0, Qt::AlignTop);
    errorText_ = plainLabel({}, errorRow_);
    errorText_->setObjectName(QStringLiteral("errorText"));
    errorText_->setFont(captionFont(font()));
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLine->addWidget(errorText_, 1);
    // The editor above gives the sheet's fixed height its room: an error line that took
    // room of its own would move the editor's end and the fields under the pointer.
    column->addWidget(statusRow(errorRow_, content));

    column->addWidget(new Divider(content));

    auto* help = new QVBoxLayout;
    help->setSpacing(6);
    help->addWidget(label(QStringLiteral("Need help?"), captionFont(font(), QFont::DemiBold), true, content));
    auto* links = new QHBoxLayout;
    links->setSpacing(14);
    for (const NewPromptHelpLink& link : newPromptHelpLinks) {
        auto* button = new LinkButton(qtext(link.title), content);
        button->setFont(captionFont(font()));
        // The step is captured by value, so each button keeps its own link's step after the loop
        // ends.
        connect(button, &QPushButton::clicked, this, [this, step = link.step] { model_->openHelp(step); });
        links->addWidget(button);
    }
    links->addStretch(1);
    help->addLayout(links);
    column->addLayout(help);
    return content;
}

void NewPromptSheet::updateCreateButton() {
    const bool creating = model_->isCreating();
    // The label follows `creating`, but enabled follows canCreate alone, so whether the button can
    // be pressed during a creation is the model's decision.
    createButton_->setText(creating ? QStringLiteral("Creating...") : QStringLiteral("Create Prompt"));
    createButton_->setEnabled(model_->canCreate());
    createBusy_->setBusy(creating);
}

void NewPromptSheet::updateError() {
    const auto& message = model_->errorMessage();
    // With no message the text is cleared and the row hidden rather than removed.
    errorText_->setText(message ? wrappedOutsideText(QString::fromStdString(*message)) : QString());
    errorRow_->setVisible(message.has_value());
}

void NewPromptSheet::followPromptEdit(qsizetype position, qsizetype removed, qsizetype added) {
    // Any edit makes the text the model holds stale, so the next Create passes it again.
    promptPassed_ = false;
    const QString text = promptEditor_->text();
    const qsizetype end = text.size();
    // Everything before the first character that is not blank is blank: only an edit at or
    // before it needs a look, and that only at what it added, unless it took that character.
    if (firstNonBlank_ < 0) {
        // With no non-blank character before the edit, only the added range can hold one. Example:
        // a blank prompt and "a" typed at 0: the scan of [0, 1) gives 0.
        firstNonBlank_ = firstNonBlank(text, position, std::min(position + added, end));
    } else if (position + removed <= firstNonBlank_) {
        const qsizetype inAdded = firstNonBlank(text, position, std::min(position + added, end));
        // The edit ends at or before the old first non-blank character, so that character
        // survives, shifted. If the added text holds a non-blank character, that one is now first;
        // otherwise the old position moves by added − removed. Example: first at 10 and three
        // spaces inserted at 2 gives 13; two characters deleted at 4 gives 8.
        firstNonBlank_ = inAdded >= 0 ? inAdded : firstNonBlank_ + added - removed;
    } else if (position <= firstNonBlank_) {
        // The edit removed the old first non-blank character, so everything from the edit's start
        // to the end is scanned again. Edits wholly after that character leave it as it was.
        firstNonBlank_ = firstNonBlank(text, position, end);
    }
    // The model gets only blankness here; the text itself waits for passPrompt.
    model_->setPromptBlank(firstNonBlank_ < 0);
}

void NewPromptSheet::passPrompt() {
    // Skips the copy when the model already holds the current text, as on a second Create with no
    // edit between.
    if (promptPassed_) return;
    promptPassed_ = true;
    model_->setRawPrompt(promptEditor_->text().toStdString());
}

void NewPromptSheet::updateIcons() {
    // The prominent look draws the button's text in the highlighted-text colour.
    createBusy_->setIdleIcon(
        symbolIcon(symbolDrawing(Symbol::sparkles), palette().color(QPalette::HighlightedText), 16));
    // The error symbol and the error text both take errorRed of the current palette, which is why
    // changeEvent reruns this on palette changes.
    const QColor red = errorRed(palette());
    errorSymbol_->setColour(red);
    QPalette colours = errorText_->palette();
    colours.setColor(QPalette::WindowText, red);
    errorText_->setPalette(colours);
}

void NewPromptSheet::reject() {
    // Read later, when the model asks for dismissal, so the dialog ends as Rejected.
    cancelling_ = true;
    model_->cancel();
}

void NewPromptSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The prompt editor takes focus only on the first show; showing the sheet again keeps the
    // focus wherever it was.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        promptEditor_->setFocus(Qt::OtherFocusReason);
    }
}

void NewPromptSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateIcons();
}

}  // namespace velto::app
