/*
 * Builds the support window: a fixed toolbar with a step menu and a primary action button over a
 * scroll area holding Flow Guidance, Smart Router, three step pages and a Status section. Every
 * control forwards what the person does to one SupportModel call. The model's changed signal
 * drives refresh(), which writes the model's whole state back into the controls, so the widgets
 * keep no data of their own beyond focus bookkeeping. Support-context requests are observed from
 * showEvent until a non-spontaneous hide, and an application-wide event filter turns Ctrl+Shift
 * with the digit-row keys 1, 2 and 3 into flow-step changes.
 */
#include "app/views/support/SupportWindow.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/LineLength.hpp"
#include "app/views/PlainTextField.hpp"
#include "app/views/SymbolIcon.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {

namespace {

// Field text goes to the model's setters as a UTF-8 std::string.
std::string stdtext(const QString& text) { return text.toStdString(); }

// Drawings for the symbols when the icon theme has none.
constexpr std::string_view listNumberSvg =
    svgDrawing<R"(<g font-family="sans-serif" font-size="8" font-weight="bold">)"
               R"(<text x="1" y="8">1</text><text x="1" y="15.5">2</text><text x="1" y="23">3</text></g>)"
               R"(<rect x="9" y="3.5" width="14" height="2.5" rx="1.25"/>)"
               R"(<rect x="9" y="11" width="14" height="2.5" rx="1.25"/>)"
               R"(<rect x="9" y="18.5" width="14" height="2.5" rx="1.25"/>)">;
constexpr std::string_view warningTriangleSvg =
    svgDrawing<R"(<path fill-rule="evenodd" d="M12 1.5 L23.5 22 H0.5 Z M10.8 8.5 H13.2 V15.5 H10.8 Z )"
               R"(M10.8 17.2 H13.2 V19.6 H10.8 Z"/>)">;
constexpr std::string_view infoCircleSvg =
    svgDrawing<R"(<circle cx="12" cy="12" r="10" fill="none" stroke="black" stroke-width="2"/>)"
               R"(<rect x="10.9" y="10" width="2.2" height="8"/><circle cx="12" cy="6.8" r="1.4"/>)">;

// Side in pixels of the toolbar icons and of the guidance and status symbols; the symbol labels
// are fixed to this size so the pixmaps made at it fill them exactly.
constexpr int symbolSize = 16;


// The monospaced font of a smaller text style, relative to the window's body text.
QFont monospaced(const QFont& body, double factor) {
    // Only the size follows the body text, not the family. A body font sized in pixels reports no
    // point size, and the system fixed font then keeps its own size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Never below 7 points. Example: a 13-point body gives 12 points at calloutScale and 10 at
    // captionScale; an 8-point body gives 8 × 10/13 ≈ 6.2, raised to 7.
    if (body.pointSizeF() > 0) font.setPointSizeF(std::max(7.0, body.pointSizeF() * factor));
    return font;
}
// Relative to a 13-point body: callouts come out at 12 points, captions at 10.
constexpr double calloutScale = 12.0 / 13.0;
constexpr double captionScale = 10.0 / 13.0;

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    // The accessible name repeats the title, so the group is announced by its heading.
    box->setAccessibleName(title);
    return box;
}

// A button that runs `action` when pressed; the window's buttons each make one model call.
QPushButton* button(const QString& title, QWidget* parent, std::function<void()> action) {
    auto* result = new QPushButton(title, parent);
    result->setAutoDefault(false);
    // The button is also the connection's context, so the action is dropped along with the button.
    QObject::connect(result, &QPushButton::clicked, result, std::move(action));
    return result;
}

// A step's sections, one under the other, in line with the window's other sections.
std::pair<QWidget*, QVBoxLayout*> stepPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // No margins of its own, so the step's group boxes line up with the sections added straight to
    // the content layout.
    layout->setContentsMargins(0, 0, 0, 0);
    return {page, layout};
}

// Buttons one under the other, each as wide as its title.
void addButtons(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    // Stretch 0 and left alignment keep each button at its size hint instead of filling the row.
    for (QPushButton* each : buttons) layout->addWidget(each, 0, Qt::AlignLeft);
}

template <typename T, std::size_t N>
int positionOf(const std::array<T, N>& all, T value) {
    // The index of `value` in `all`, or N when it is absent.
    return static_cast<int>(std::find(all.begin(), all.end(), value) - all.begin());
}

template <typename T, std::size_t N>
QComboBox* picker(const std::array<T, N>& all, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // Items go in array order, so item i stands for all[i]; the activated handlers map an index
    // back through at() and rely on this.
    for (T each : all) combo->addItem(qtext(displayTitle(each)));
    // The combo box is as wide as its longest title.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

void setTextIfDifferent(QLineEdit* edit, const std::string& text) {
    const QString value = qtext(text);
    // refresh() writes the model's text back after each edit. An equal text is not set again, so
    // the line edit being typed in keeps its cursor and selection.
    if (edit->text() != value) edit->setText(value);
}

void setTextIfDifferent(PlainTextField* edit, const std::string& text) {
    const QString value = qtext(text);
    // Same rule for the multi-line fields: text equal to the model's is left untouched.
    if (edit->text() != value) edit->setText(value);
}

// The step a key press switches to: Ctrl+Shift with the 1, 2 or 3 key of the digit row,
// whatever the layout puts on its shifted level ("!" on a US layout, "\"" for 2 on a German
// one), so the keys work on every layout. Real key events carry the key's scan code;
// synthetic ones without it are taken by the digit or by its US shifted symbol.
std::optional<SupportFlowStep> flowStepForKey(const QKeyEvent& event) {
    // The modifiers must be exactly Ctrl and Shift; any other modifier fails, such as Alt, or the
    // keypad flag that keypad digits carry.
    if (event.modifiers() != (Qt::ControlModifier | Qt::ShiftModifier)) return std::nullopt;
    // The digit itself (layouts whose shifted digit row types digits).
    switch (event.key()) {
        case Qt::Key_1: return SupportFlowStep::quickFix;
        case Qt::Key_2: return SupportFlowStep::diagnostics;
        case Qt::Key_3: return SupportFlowStep::escalation;
        default: break;
    }
    // Once a scan code is present it decides alone: a shifted symbol typed on some other key gives
    // no step, rather than falling through to the symbol table below.
    if (event.nativeScanCode() != 0) {
        // The keys 1, 2 and 3 of the digit row as X11 and Wayland number them.
        switch (event.nativeScanCode()) {
            case 10: return SupportFlowStep::quickFix;
            case 11: return SupportFlowStep::diagnostics;
            case 12: return SupportFlowStep::escalation;
            default: return std::nullopt;
        }
    }
    // Reached only by events without a scan code.
    switch (event.key()) {
        case Qt::Key_Exclam: return SupportFlowStep::quickFix;
        case Qt::Key_At: return SupportFlowStep::diagnostics;
        case Qt::Key_NumberSign: return SupportFlowStep::escalation;
        default: return std::nullopt;
    }
}

}  // namespace

// A label that wraps at word boundaries, or anywhere in a word too long for a line (paths),
// so it never widens the window. With a line limit, a longer text loses its middle.
class WrappingLabel final : public QWidget {
public:
    // A maxLines of 0 or less means no limit. Height-for-width lets a layout ask how tall the
    // label must be at a given width.
    WrappingLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(maxLines) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Shows `text` as outsideText does; its accessible name is the text as one line shows it,
    // abbreviated past echoCharacterLimit characters.
    void setText(const QString& text) {
        const QString shown = outsideText(text);
        // An unchanged shown text costs no relayout or repaint.
        if (shown == text_) return;
        text_ = shown;
        // The accessible name and tooltip come from the text as given, not from the shown form.
        // Only line-limited labels, which can lose their middle, get a tooltip.
        setAccessibleName(accessibleText(text));
        setToolTip(maxLines_ > 0 ? literalText(abbreviatedText(text)) : QString());
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // One line spacing for each wrapped line, and at least one line, so an empty label still
        // takes a line's height. Example: 3 lines at a spacing of 17 px give 51 px.
        return std::max<int>(1, static_cast<int>(lines(width).size())) * fontMetrics().lineSpacing();
    }
    QSize sizeHint() const override {
        // The text's width on one line plus one pixel.
        const int natural = fontMetrics().horizontalAdvance(text_) + 1;
        // Capped at 60 average characters (420 px at 7 px each), so a long text asks to wrap
        // instead of widening the window.
        const int width = std::min(natural, fontMetrics().averageCharWidth() * 60);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // Eight characters wide and one line high, so layouts can shrink the label and let it
        // wrap.
        return {fontMetrics().averageCharWidth() * 8, fontMetrics().lineSpacing()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QFontMetrics metrics = fontMetrics();
        // The first line's baseline sits one ascent below the top; each later line goes one line
        // spacing lower.
        int y = metrics.ascent();
        for (const QString& line : lines(width())) {
            painter.drawText(0, y, line);
            y += metrics.lineSpacing();
        }
    }
    void changeEvent(QEvent* event) override {
        // A new font changes every line's width and height, so the layout must ask for the size
        // again.
        if (event->type() == QEvent::FontChange) updateGeometry();
        QWidget::changeEvent(event);
    }

private:
    QStringList wrap(const QString& text, int width) const {
        QStringList result;
        QTextOption option;
        // Breaks inside a word only when that word alone cannot fit the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Each '\n' starts a paragraph that is laid out on its own.
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Each line gets the full width; its start and length map it back into the
                // paragraph, and trimming drops the spaces left at the break.
                line.setLineWidth(width);
                result << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            // An empty paragraph, from two '\n' in a row or one at an end, adds an empty line of
            // its own.
            if (paragraph.isEmpty()) result << QString();
        }
        return result;
    }

    QStringList lines(int width) const {
        // A label not laid out yet has width 0; at least one pixel still gives a wrapping.
        width = std::max(width, 1);
        QStringList result = wrap(text_, width);
        // With no limit, or when the full text fits the limit, every line is kept.
        if (maxLines_ <= 0 || result.size() <= maxLines_) return result;
        // Cut from the middle until what is left fits the lines.
        for (int budget = width * maxLines_; budget > 0; budget -= std::max(1, width / 8)) {
            result = wrap(fontMetrics().elidedText(text_, Qt::ElideMiddle, budget), width);
            if (result.size() <= maxLines_) return result;
        }
        // When no budget fits, the first maxLines lines of the last attempt are kept.
        return result.mid(0, maxLines_);
    }

    int maxLines_;
    QString text_;
};

// A multi-line field that grows with its text between a least and a most number of lines,
// then scrolls. Tab moves on to the next field.
class GrowingTextEdit final : public PlainTextField {
public:
    GrowingTextEdit(int minLines, int maxLines, QWidget* parent)
        : PlainTextField(parent), minLines_(minLines), maxLines_(maxLines) {
        setTabChangesFocus(true);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The vertical policy is fixed because fitHeight() alone sets the height.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Every text change can add or remove a wrapped row.
        connect(this, &PlainTextField::textChanged, this, [this] { fitHeight(); });
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        PlainTextField::resizeEvent(event);
        // A new width changes the wrapping, and with it the row count.
        fitHeight();
    }
    void changeEvent(QEvent* event) override {
        PlainTextField::changeEvent(event);
        // Font and style changes alter the line spacing and the frame width the height is made
        // from.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitHeight();
    }

private:
    void fitHeight() {
        // Shows between minLines_ and maxLines_ rows. Example: with 2 and 4, one line of text
        // still shows 2 rows; six lines show 4 rows and scroll.
        const int shown = std::clamp(rowCount(maxLines_), minLines_, maxLines_);
        // The margin above and below the text, the frame, and the one pixel the field keeps
        // free before it offers to scroll.
        const int height = shown * fontMetrics().lineSpacing() + 2 * textMargin + 2 * frameWidth() + 1;
        // fitHeight() runs from resizeEvent, so a height is only set when it differs; setting an
        // equal one again would start a new resize round.
        if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    }

    int minLines_;
    int maxLines_;
};

// Delegates with default model options.
SupportWindow::SupportWindow(AppContext& context, QWidget* parent)
    : SupportWindow(context, SupportModelOptions{}, parent) {}

SupportWindow::SupportWindow(AppContext& context, SupportModelOptions options, QWidget* parent)
    : QMainWindow(parent),
      context_(context),
      model_(
          context.state.services(),
          [&state = context.state, &provider = context.providerSettings] {
              // The settings file as it is now, as runs read it.
              state.followSettingsFile();
              // The model calls this each time it needs the settings, so every run sees the file
              // and provider settings as they are then; an unset OpenAI model gives an empty
              // string. The lambda holds references into the context, which must outlive the
              // model.
              return SupportAppSettings{state.workspacePath(), provider.providerSelection(), provider.openAIKey(),
                                        provider.text(prefkey::openaiModel).value_or("")};
          },
          std::move(options)) {
    setWindowTitle(QStringLiteral("Support"));
    resize(600, 700);
    setMinimumSize(500, 600);
    closeOnEscape(this);

    // The toolbar and frame must exist before applyPaletteColours() and refresh(), which use the
    // widgets they create.
    buildToolbar();
    auto* scroll = new QScrollArea(this);
    // Kept for followSupportPack(), which scrolls a result into view.
    scroll_ = scroll;
    // The controls take the keyboard, and Tab scrolls to them; the area is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // A resizable widget makes the content as wide as the viewport, so the wrapping labels wrap at
    // the window's width and nothing scrolls sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildFrame());
    setCentralWidget(scroll);

    // Any model change rewrites every control from the model.
    connect(&model_, &SupportModel::changed, this, [this] { refresh(); });
    // While the window exists, a new workspace path in the app state reaches the model's prefill.
    connect(&context_.state, &AppState::workspacePathChanged, this,
            [this] { model_.prefillWorkspacePath(context_.state.workspacePath()); });
    // The step keys work wherever the focus is inside the window, before a focused field or
    // picker can take them as typing.
    qApp->installEventFilter(this);

    // The colours and symbols come first: refresh() tints the status text and picks the status
    // symbol from them.
    applyPaletteColours();
    refresh();
}

// Drops the observation that showEvent() adds, even when the window goes without a non-spontaneous
// hide.
SupportWindow::~SupportWindow() { context_.notifications.removeObserver(this); }

void SupportWindow::buildToolbar() {
    auto* toolbar = addToolBar(QStringLiteral("Support"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // The toolbar offers no context menu, so it cannot be hidden from one.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    nameOverflowButton(toolbar);
    toolbar->setIconSize(QSize(symbolSize, symbolSize));

    stepMenuButton_ = new QToolButton(toolbar);
    // A click opens the step menu at once; the button has no action of its own.
    stepMenuButton_->setPopupMode(QToolButton::InstantPopup);
    stepMenuButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const std::string firstKey = shortcutText({.ctrl = true, .shift = true}, "1");
    // Only the first key is spelled in full; "/2/3" stands for the same modifiers with the other
    // digits.
    stepMenuButton_->setToolTip(QStringLiteral("Switch flow step (%1/2/3)").arg(qtext(firstKey)));
    auto* menu = new QMenu(stepMenuButton_);
    int number = 1;
    // Numbers are given in allSupportFlowSteps order, while flowStepForKey() maps 1, 2 and 3 to
    // quickFix, diagnostics and escalation, so the shown keys are right only while the array keeps
    // that order.
    for (SupportFlowStep step : allSupportFlowSteps) {
        // The key is shown beside the item; the window itself takes the key (eventFilter).
        const std::string key = shortcutText({.ctrl = true, .shift = true}, std::to_string(number++));
        // In a menu item's text, what follows the tab shows in the shortcut column.
        QAction* action = menu->addAction(qtext(displayTitle(step)) + QLatin1Char('\t') + qtext(key));
        // The new step comes back through the model's changed signal, and refresh() then switches
        // the pages.
        connect(action, &QAction::triggered, this, [this, step] { model_.setFlowStep(step); });
    }
    stepMenuButton_->setMenu(menu);
    toolbar->addWidget(stepMenuButton_);

    auto* spacer = new QWidget(toolbar);
    // The expanding spacer pushes the primary button to the toolbar's right end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    // Built without a title: refresh() sets its title, tooltip and enabled state from the model.
    primaryButton_ = button(QString(), toolbar, [this] { model_.performPrimaryStepAction(); });
    toolbar->addWidget(primaryButton_);
}

QWidget* SupportWindow::buildFrame() {
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);

    // Flow Guidance
    auto* guidance = section(QStringLiteral("Flow Guidance"), content);
    auto* guidanceRow = new QHBoxLayout(guidance);
    guidanceIcon_ = new QLabel(guidance);
    // The icon stays aligned with the first line of wrapped guidance text.
    guidanceIcon_->setFixedSize(symbolSize, symbolSize);
    guidanceText_ = new QLabel(guidance);
    guidanceText_->setWordWrap(true);
    guidanceRow->addWidget(guidanceIcon_, 0, Qt::AlignTop);
    guidanceRow->addWidget(guidanceText_, 1);
    layout->addWidget(guidance);

    // Smart Router
    auto* router = section(QStringLiteral("Smart Router"), content);
    auto* routerForm = new QFormLayout(router);
    categoryPicker_ = picker(allSupportCategories, router);
    // activated fires only for the person's choice, never for setCurrentIndex(), so refresh()
    // setting the picker does not feed back into the model.
    connect(categoryPicker_, &QComboBox::activated, this,
            [this](int index) { model_.setCategory(allSupportCategories.at(static_cast<std::size_t>(index))); });
    surfacePicker_ = picker(allSupportSurfaces, router);
    connect(surfacePicker_, &QComboBox::activated, this,
            [this](int index) { model_.setSurface(allSupportSurfaces.at(static_cast<std::size_t>(index))); });
    auto* scenario = new QWidget(router);
    auto* scenarioColumn = new QVBoxLayout(scenario);
    scenarioColumn->setContentsMargins(0, 0, 0, 0);
    scenarioColumn->setSpacing(6);
    scenarioTitle_ = new QLabel(scenario);
    QFont headline = font();
    headline.setBold(true);
    scenarioTitle_->setFont(headline);
    scenarioTitle_->setWordWrap(true);
    // No line limit: a scenario's detail wraps in full.
    scenarioDetail_ = new WrappingLabel(0, scenario);
    scenarioColumn->addWidget(scenarioTitle_);
    scenarioColumn->addWidget(scenarioDetail_);
    routerForm->addRow(QStringLiteral("Category"), categoryPicker_);
    routerForm->addRow(QStringLiteral("Surface"), surfacePicker_);
    routerForm->addRow(QStringLiteral("Scenario"), scenario);
    layout->addWidget(router);

    // All three pages are built once and stay in the layout; refresh() shows only the current
    // step's page.
    quickFixStep_ = buildQuickFixStep();
    diagnosticsStep_ = buildDiagnosticsStep();
    escalationStep_ = buildEscalationStep();
    for (QWidget* step : {quickFixStep_, diagnosticsStep_, escalationStep_}) {
        // stepPage() makes the pages without a parent; here they join the content.
        step->setParent(content);
        layout->addWidget(step);
    }

    // Status
    statusSection_ = section(QStringLiteral("Status"), content);
    auto* statusRow = new QHBoxLayout(statusSection_);
    statusIcon_ = new QLabel(statusSection_);
    statusIcon_->setFixedSize(symbolSize, symbolSize);
    statusText_ = new WrappingLabel(0, statusSection_);
    // Each action's outcome is spoken where it shows, whichever control has the keyboard.
    exposeAsAlert(statusText_);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusRow->addWidget(statusText_, 1);
    layout->addWidget(statusSection_);

    // When a short step leaves room, the stretch keeps the sections at the top.
    layout->addStretch(1);
    return content;
}

QWidget* SupportWindow::buildQuickFixStep() {
    auto [step, layout] = stepPage();

    auto* quickFix = section(QStringLiteral("Quick Fix"), step);
    auto* buttons = new QVBoxLayout(quickFix);
    auto* run = button(QStringLiteral("Run Quick Fix"), quickFix, [this] { model_.runQuickFix(); });
    auto* next = button(QStringLiteral("Continue to Diagnostics"), quickFix,
                        [this] { model_.setFlowStep(SupportFlowStep::diagnostics); });
    addButtons(buttons, {run, next});
    layout->addWidget(quickFix);
    return step;
}

QWidget* SupportWindow::buildDiagnosticsStep() {
    auto [step, layout] = stepPage();
    // Commands and paths use the monospaced font at callout size.
    const QFont mono = monospaced(font(), calloutScale);

    auto* commands = section(QStringLiteral("Diagnostics Commands"), step);
    auto* commandButtons = new QVBoxLayout(commands);
    const std::pair<const char*, DiagnosticsCommand> copies[] = {
        {"Copy Doctor Command", DiagnosticsCommand::doctor},
        {"Copy Reindex Command", DiagnosticsCommand::reindex},
        {"Copy Advanced Show Command", DiagnosticsCommand::advancedShow},
        {"Copy Advanced Run Command", DiagnosticsCommand::advancedRun},
    };
    for (const auto& [title, kind] : copies) {
        auto* copy =
            button(QString::fromUtf8(title), commands, [this, kind = kind] { model_.copyDiagnosticsCommand(kind); });
        addButtons(commandButtons, {copy});
    }
    layout->addWidget(commands);

    auto* availability = section(QStringLiteral("CLI Availability"), step);
    auto* availabilityColumn = new QVBoxLayout(availability);
    auto* preferredRow = new QFormLayout;
    // Unlimited lines: the full command is always shown.
    preferredCommand_ = new WrappingLabel(0, availability);
    preferredCommand_->setFont(mono);
    preferredRow->addRow(QStringLiteral("Preferred command"), preferredCommand_);
    availabilityColumn->addLayout(preferredRow);
    auto* install =
        button(QStringLiteral("Install velto PATH alias"), availability, [this] { model_.installCLIAlias(); });
    auto* fallback =
        button(QStringLiteral("Copy fallback CLI path"), availability, [this] { model_.copyFallbackCLIPath(); });
    addButtons(availabilityColumn, {install, fallback});
    layout->addWidget(availability);

    auto* pack = section(QStringLiteral("Support Pack"), step);
    // The section's content in a plain widget: where the keyboard waits while a pack is made
    // (a group box hands its focus on to its first button).
    auto* packFrame = new QVBoxLayout(pack);
    auto* packBody = new QWidget(pack);
    packBody->setAccessibleName(QStringLiteral("Support Pack"));
    // followSupportPack() parks the keyboard here while a pack is made.
    supportPackSection_ = packBody;
    packFrame->addWidget(packBody);
    auto* packColumn = new QVBoxLayout(packBody);
    packColumn->setContentsMargins(0, 0, 0, 0);
    supportPackButton_ = button(QString(), pack, [this] { model_.generateSupportPack(); });
    addButtons(packColumn, {supportPackButton_});
    // Hidden by refresh() until the model has a pack path.
    latestBundle_ = new QWidget(pack);
    auto* latestColumn = new QVBoxLayout(latestBundle_);
    latestColumn->setContentsMargins(0, 0, 0, 0);
    auto* latestRow = new QFormLayout;
    // At most two lines: a longer path loses its middle, and the tooltip keeps it whole.
    latestBundlePath_ = new WrappingLabel(2, latestBundle_);
    latestBundlePath_->setFont(mono);
    latestRow->addRow(QStringLiteral("Latest bundle"), latestBundlePath_);
    latestColumn->addLayout(latestRow);
    auto* show = button(QStringLiteral("Show Support Pack in File Manager"), latestBundle_,
                        [this] { model_.showSupportPackInFileManager(); });
    // followSupportPack() moves the keyboard here once a pack is made.
    showSupportPackButton_ = show;
    auto* share = button(QStringLiteral("Share Support Pack"), latestBundle_, [this] { model_.shareSupportPack(); });
    addButtons(latestColumn, {show, share});
    packColumn->addWidget(latestBundle_);
    layout->addWidget(pack);

    // Untitled, but framed like the other sections.
    auto* onward = new QGroupBox(step);
    auto* onwardColumn = new QVBoxLayout(onward);
    auto* next = button(QStringLiteral("Continue to Escalation"), onward,
                        [this] { model_.setFlowStep(SupportFlowStep::escalation); });
    addButtons(onwardColumn, {next});
    layout->addWidget(onward);
    return step;
}

QWidget* SupportWindow::buildEscalationStep() {
    auto [step, layout] = stepPage();

    auto* details = section(QStringLiteral("Issue Details"), step);
    auto* form = new QFormLayout(details);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The setter is a member-function pointer, so each field calls its own. textEdited fires only
    // for typing, not for the setText() in refresh(), so model text written back is not sent
    // again.
    const auto lineField = [&](const char* label, void (SupportModel::*set)(const std::string&)) {
        auto* edit = new QLineEdit(details);
        refuseCutPastes(edit);
        connect(edit, &QLineEdit::textEdited, this, [this, set](const QString& text) { (model_.*set)(stdtext(text)); });
        form->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    // Unlike the line fields, these react to textChanged; refresh() writes a field only when its
    // text differs from the model's.
    const auto textField = [&](const char* label, int minLines, int maxLines,
                               void (SupportModel::*set)(const std::string&)) {
        auto* edit = new GrowingTextEdit(minLines, maxLines, details);
        connect(edit, &PlainTextField::textChanged, this,
                [this, edit, set] { (model_.*set)(stdtext(edit->text())); });
        form->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    // Rows follow the order of these calls.
    issueSummary_ = lineField("Issue summary", &SupportModel::setIssueSummary);
    severityPicker_ = picker(allCaseSeverities, details);
    connect(severityPicker_, &QComboBox::activated, this,
            [this](int index) { model_.setCaseSeverity(allCaseSeverities.at(static_cast<std::size_t>(index))); });
    form->addRow(QStringLiteral("Severity"), severityPicker_);
    reproducibilityPicker_ = picker(allCaseReproducibilities, details);
    connect(reproducibilityPicker_, &QComboBox::activated, this, [this](int index) {
        model_.setCaseReproducibility(allCaseReproducibilities.at(static_cast<std::size_t>(index)));
    });
    form->addRow(QStringLiteral("Reproducibility"), reproducibilityPicker_);
    caseWorkspacePath_ = lineField("Workspace path", &SupportModel::setCaseWorkspacePath);
    caseSupportPackPath_ = lineField("Support pack path or link", &SupportModel::setCaseSupportPackPath);
    // Example: shows 2 rows when empty, grows to 4, then scrolls.
    caseErrorText_ = textField("Error text", 2, 4, &SupportModel::setCaseErrorText);
    caseSteps_ = textField("Steps to reproduce", 2, 4, &SupportModel::setCaseSteps);
    caseExpected_ = textField("Expected behavior", 2, 3, &SupportModel::setCaseExpected);
    caseActual_ = textField("Actual behavior", 2, 3, &SupportModel::setCaseActual);
    layout->addWidget(details);

    auto* actions = section(QStringLiteral("Casefile Actions"), step);
    auto* actionButtons = new QVBoxLayout(actions);
    auto* generate = button(QStringLiteral("Generate Casefile"), actions, [this] { model_.generateCasefilePreview(); });
    auto* save = button(QStringLiteral("Save Casefile to Workspace"), actions, [this] { model_.saveCasefile(); });
    auto* share = button(QStringLiteral("Share Casefile"), actions, [this] { model_.shareCasefile(); });
    auto* contact = button(QStringLiteral("Contact Support"), actions, [this] { model_.openSupportEmail(); });
    addButtons(actionButtons, {generate, save, share, contact});
    layout->addWidget(actions);

    auto* preview = section(QStringLiteral("Casefile Preview"), step);
    auto* previewColumn = new QVBoxLayout(preview);
    casefilePreview_ = new PlainTextField(preview);
    casefilePreview_->setReadOnly(true);
    casefilePreview_->setAccessibleName(QStringLiteral("Casefile Preview"));
    casefilePreview_->setFont(monospaced(font(), captionScale));
    casefilePreview_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The scroll bar is always there, so the width the preview wraps at does not change as the
    // text grows past its height.
    casefilePreview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // At least 180 px high, however short the casefile is.
    casefilePreview_->setMinimumHeight(180);
    previewColumn->addWidget(casefilePreview_);
    layout->addWidget(preview);
    return step;
}

void SupportWindow::refresh() {
    const bool generating = model_.isGeneratingSupportPack();
    // Start of generation: the model's flag is set while the window's copy is not. The keyboard is
    // parked before setEnabled(false) below, which would otherwise push it onward from the
    // disabled button.
    if (generating && !generatingSupportPack_) followSupportPack(true);
    const SupportFlowStep step = model_.flowStep();
    stepMenuButton_->setText(qtext(displayTitle(step)));
    primaryButton_->setText(qtext(model_.primaryStepActionTitle()));
    primaryButton_->setEnabled(model_.isPrimaryStepActionEnabled());
    primaryButton_->setToolTip(qtext(primaryStepActionHelp(step)));

    guidanceText_->setText(qtext(flowGuidanceText(step)));
    categoryPicker_->setCurrentIndex(positionOf(allSupportCategories, model_.category()));
    surfacePicker_->setCurrentIndex(positionOf(allSupportSurfaces, model_.surface()));
    const SupportQuickFixScenario scenario = model_.scenario();
    scenarioTitle_->setText(qtext(scenario.title));
    scenarioDetail_->setText(qtext(scenario.detail));

    // Exactly one page matches the step.
    quickFixStep_->setVisible(step == SupportFlowStep::quickFix);
    diagnosticsStep_->setVisible(step == SupportFlowStep::diagnostics);
    escalationStep_->setVisible(step == SupportFlowStep::escalation);

    // Read only while the diagnostics page shows; otherwise the label keeps its last text.
    if (step == SupportFlowStep::diagnostics) preferredCommand_->setText(qtext(model_.preferredCommand()));
    supportPackButton_->setText(generating ? QStringLiteral("Generating Support Pack...")
                                           : QStringLiteral("Generate Support Pack"));
    supportPackButton_->setEnabled(!generating);
    const auto& packPath = model_.generatedSupportPackPath();
    latestBundle_->setVisible(packPath.has_value());
    // Without a path the label keeps its last text, hidden along with latestBundle_.
    if (packPath) latestBundlePath_->setText(qtext(*packPath));

    const SupportCase& form = model_.supportCase();
    setTextIfDifferent(issueSummary_, form.issueSummary);
    severityPicker_->setCurrentIndex(positionOf(allCaseSeverities, form.severity));
    reproducibilityPicker_->setCurrentIndex(positionOf(allCaseReproducibilities, form.reproducibility));
    setTextIfDifferent(caseWorkspacePath_, form.workspacePath);
    setTextIfDifferent(caseSupportPackPath_, form.supportPackPath);
    setTextIfDifferent(caseErrorText_, form.errorText);
    setTextIfDifferent(caseSteps_, form.steps);
    setTextIfDifferent(caseExpected_, form.expected);
    setTextIfDifferent(caseActual_, form.actual);
    setTextIfDifferent(casefilePreview_, model_.generatedCasefilePreview());

    const auto& status = model_.supportStatus();
    // Hidden with no status or an empty one; an empty status still passes the check below and is
    // set, hidden.
    statusSection_->setVisible(status && !status->empty());
    if (status) {
        const bool warning = model_.supportStatusIsWarning();
        statusText_->setText(qtext(*status));
        setTextColour(statusText_, warning ? warningColour_ : secondaryColour_);
        statusIcon_->setPixmap(warning ? warningSymbol_ : infoSymbol_);
        statusIcon_->setAccessibleName(warning ? QStringLiteral("Warning") : QStringLiteral("Information"));
    }
    // End of generation, handled after the status is set, so the keyboard follows the result.
    const bool packMade = !generating && generatingSupportPack_;
    if (packMade) followSupportPack(false);
    // A new outcome, and every support pack's even when it reads as the last one did.
    const QString spoken = status ? qtext(*status) : QString();
    if (spoken != spokenStatus_ || packMade) {
        spokenStatus_ = spoken;
        if (!spoken.isEmpty()) announce(statusText_);
    }
}

// With true, records the focused button and moves the keyboard to the pack section; with false,
// brings it back. The stored QPointer becomes null when its widget is destroyed.
void SupportWindow::followSupportPack(bool generating) {
    generatingSupportPack_ = generating;
    QWidget* focus = focusWidget();
    if (generating) {
        // Before the buttons go out of use: the keyboard waits in their section.
        if (focus == supportPackButton_ || focus == primaryButton_) {
            supportPackFocus_ = focus;
            supportPackSection_->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    QPointer<QWidget> pressed = std::exchange(supportPackFocus_, nullptr);
    // Only while the keyboard is still waiting there.
    if (!pressed || (focus && focus != supportPackSection_ && focus != pressed)) return;
    // Prefers the Show button when a pack path exists; otherwise focus returns to the button that
    // was pressed.
    QWidget* next = latestBundle_->isVisibleTo(this) && model_.generatedSupportPackPath()
                        ? static_cast<QWidget*>(showSupportPackButton_)
                        : pressed.data();
    // For example, when the step has changed meanwhile and the page is hidden.
    if (!next->isVisibleTo(this)) return;
    next->setFocus(Qt::OtherFocusReason);
    if (scroll_->widget()->isAncestorOf(next)) {
        // Where the result now stands, once the rows it added are laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll_->ensureWidgetVisible(next);
    }
}

void SupportWindow::applyPaletteColours() {
    // Runs from the constructor and on every palette change, so the colours and tinted symbols
    // follow the current theme.
    secondaryColour_ = secondaryText(palette());
    warningColour_ = errorRed(palette());
    const auto symbol = [](const char* themeName, std::string_view fallback, const QColor& tint) {
        return symbolIcon(QString::fromUtf8(themeName), fallback, tint).pixmap(symbolSize, symbolSize);
    };
    warningSymbol_ = symbol("dialog-warning-symbolic", warningTriangleSvg, warningColour_);
    infoSymbol_ = symbol("dialog-information-symbolic", infoCircleSvg, secondaryColour_);
    setTextColour(guidanceText_, secondaryColour_);
    setTextColour(scenarioDetail_, secondaryColour_);
    guidanceIcon_->setPixmap(symbol("view-list-ordered-symbolic", listNumberSvg, secondaryColour_));
    // The toolbar's icon is tinted with the button text colour, not the secondary text colour.
    stepMenuButton_->setIcon(
        symbolIcon(QStringLiteral("view-list-ordered-symbolic"), listNumberSvg, palette().color(QPalette::ButtonText)));
}

void SupportWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Removing first keeps a repeated show from observing twice. WindowHost::openWindow() posts
    // its kept requests right after show(), so the observer must be in place by the end of this
    // event.
    context_.notifications.removeObserver(this);
    context_.notifications.observe(
        notification::requestSupportContext, this, [this](const UserInfo& info) { model_.applySupportContext(info); },
        NotificationCenter::Delivery::duringPost);
    // Each show takes the app state's current workspace path.
    model_.prefillWorkspacePath(context_.state.workspacePath());
}

void SupportWindow::hideEvent(QHideEvent* event) {
    // A minimised window still counts as open: a route sent to it still applies.
    if (!event->spontaneous()) context_.notifications.removeObserver(this);
    QMainWindow::hideEvent(event);
}

void SupportWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Skips palette changes that arrive before buildFrame() has set the labels that
    // applyPaletteColours() uses.
    if (event->type() == QEvent::PaletteChange && guidanceText_ != nullptr) {
        applyPaletteColours();
        refresh();
    }
}

bool SupportWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        if (const auto step = flowStepForKey(*static_cast<QKeyEvent*>(event))) {
            model_.setFlowStep(*step);
            // Consumed, so the focused field or picker never receives the key as typing.
            return true;
        }
    }
    // All other events go on as usual.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace velto::app
