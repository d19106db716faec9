/*
 * Builds the palette's main window from a toolbar holding the search field, a row of scope
 * choices, the suggestion strip, a notice banner, a stacked content area and a footer, then keeps
 * each part in step with PaletteModel through the model's signals. User actions flow the other
 * way: toolbar, footer, context-menu and state buttons call the model's perform, the field and
 * scope buttons set its search, and list selection sets its selected prompt. Key presses on the
 * window, the field, the list and its viewport pass through one event filter that first offers
 * them to the model's key table. Sheets come from a presenter and are tracked in sheetDialog_
 * until they finish or are replaced.
 */
#include "app/views/palette/PaletteWindow.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMetaEnum>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/model/TimingLog.hpp"
#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/palette/EmptyStateView.hpp"
#include "app/views/palette/FooterButton.hpp"
#include "app/views/palette/NavigateHint.hpp"
#include "app/views/palette/PaletteLook.hpp"
#include "app/views/palette/PaletteSheetPresenter.hpp"
#include "app/views/palette/PromptList.hpp"
#include "app/views/palette/PromptRowDelegate.hpp"
#include "app/views/palette/SuggestionStrip.hpp"
#include "app/views/palette/WarningBanner.hpp"

namespace velto::app {

namespace {

// The style's image named in the command table, shown where no icon of the command's own
// name is found.
QStyle::StandardPixmap standardPixmap(std::string_view name) {
    // A name that is not one of the enum's keys gives SP_CustomBase instead of a real image.
    bool known = false;
    // The copy into std::string is needed because a string_view need not end in a null character,
    // and keyToValue reads a C string.
    const int value = QMetaEnum::fromType<QStyle::StandardPixmap>().keyToValue(std::string(name).c_str(), &known);
    return known ? static_cast<QStyle::StandardPixmap>(value) : QStyle::SP_CustomBase;
}

QIcon commandIcon(PaletteCommand command, const QColor& colour, const QWidget* widget) {
    // The command's table entry supplies both the themed icon name and the style image to fall
    // back on.
    const PaletteCommandInfo& info = paletteCommand(command);
    return palettelook::icon(info.icon, standardPixmap(info.fallbackIcon), colour, widget);
}

// A key press as the palette's key table reads it. A letter comes from the key, never from
// the text, which is a control character while Ctrl is held.
PaletteKeyPress keyPress(const QKeyEvent& event) {
    PaletteKeyPress press;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    press.modifiers.ctrl = modifiers.testFlag(Qt::ControlModifier);
    press.modifiers.alt = modifiers.testFlag(Qt::AltModifier);
    press.modifiers.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.modifiers.meta = modifiers.testFlag(Qt::MetaModifier);
    press.modifiers.numericPad = modifiers.testFlag(Qt::KeypadModifier);
    // Only Ctrl, Alt, Shift and Meta count against plain; the keypad flag does not, so the
    // keypad's arrows and Enter map like the main ones.
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier));
    const int key = event.key();
    // Escape maps whatever modifiers are held, unlike the arrows and Return below.
    if (key == Qt::Key_Escape) {
        press.key = PaletteKey::escape;
    } else if (plain && key == Qt::Key_Up) {
        press.key = PaletteKey::up;
    } else if (plain && key == Qt::Key_Down) {
        press.key = PaletteKey::down;
    } else if (plain && key == Qt::Key_Left) {
        press.key = PaletteKey::left;
    } else if (plain && key == Qt::Key_Right) {
        press.key = PaletteKey::right;
    } else if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        press.key = PaletteKey::enter;
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        press.character = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    } else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        press.character = std::string(1, static_cast<char>(key));
    } else {
        press.character = event.text().toStdString();
    }
    return press;
}

// A key that puts text in a field: printable characters, with no Ctrl, Alt or Super held.
bool typesText(const QKeyEvent& event) {
    // Shift is left out of the test so that capitals and shifted symbols still count as typing.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    // A bare modifier key gives empty text and Tab or Backspace give control characters; neither
    // counts.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// A floor only: fitMinimumWidth raises the minimum when the footer's buttons need more.
constexpr int paletteMinimumWidth = 500;
// The least room between the navigation hint and the buttons.
constexpr int footerSpacerWidth = 8;

}  // namespace

// The model and presenter are made in the initialiser list because buildScopeBar and buildContent
// read model_ while the window is built.
PaletteWindow::PaletteWindow(AppContext& context, QWidget* parent)
    : QMainWindow(parent),
      model_(std::make_unique<PaletteModel>(context)),
      presenter_(std::make_shared<AppSheetPresenter>(context)) {
    // Closing deletes the window, so the model's dismissRequested, wired to close below, ends the
    // palette for good.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Velto"));
    setMinimumSize(paletteMinimumWidth, 300);
    resize(600, 400);

    // The toolbar comes first because it creates searchField_, which the suggestion strip is
    // handed just below.
    buildToolbar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildScopeBar());
    // Choosing a suggestion sets the field's text, which reaches the model through the field's
    // textChanged connection, then hands the keyboard back to the field.
    suggestionStrip_ = new palette::SuggestionStrip(
        [this](const QString& text) {
            searchField_->setText(text);
            searchField_->setFocus(Qt::OtherFocusReason);
        },
        searchField_, central);
    suggestionStrip_->setObjectName(QStringLiteral("paletteSuggestions"));
    layout->addWidget(suggestionStrip_);
    layout->addSpacing(8);
    loadErrorLine_ = new palette::WarningBanner(central);
    loadErrorLine_->setObjectName(QStringLiteral("paletteLoadError"));
    // Hidden until updateContent finds a notice in the model's state.
    loadErrorLine_->hide();
    layout->addWidget(loadErrorLine_);
    // Stretch 1 gives the content area all the height the other rows leave.
    layout->addWidget(buildContent(), 1);
    layout->addWidget(buildFooter());
    setCentralWidget(central);
    // Called only after the footer exists, because it measures the footer's buttons.
    fitMinimumWidth();

    PaletteModel& model = *model_;
    // Both a new state and a reset of the shown prompts redraw the content; updateContent skips
    // the work when the state is unchanged.
    connect(&model, &PaletteModel::contentStateChanged, this, &PaletteWindow::updateContent);
    connect(&model, &PaletteModel::shownPromptsReset, this, &PaletteWindow::updateContent);
    connect(&model, &PaletteModel::commandsChanged, this, &PaletteWindow::updateCommands);
    connect(&model, &PaletteModel::selectionChanged, this, &PaletteWindow::updateSelection);
    connect(&model, &PaletteModel::searchTextChanged, this, &PaletteWindow::updateSearchField);
    connect(&model, &PaletteModel::searchScopeChanged, this, &PaletteWindow::updateSearchField);
    // Suggestions depend on the search text, the scope and the stored prompts, so any of the three
    // refreshes them.
    connect(&model, &PaletteModel::searchTextChanged, this, &PaletteWindow::updateSuggestions);
    connect(&model, &PaletteModel::searchScopeChanged, this, &PaletteWindow::updateSuggestions);
    connect(&model.appState(), &AppState::promptsChanged, this, &PaletteWindow::updateSuggestions);
    connect(&model, &PaletteModel::activeSheetChanged, this, &PaletteWindow::updateSheet);
    // close() deletes the window because of WA_DeleteOnClose.
    connect(&model, &PaletteModel::dismissRequested, this, &QWidget::close);

    // The hot key, the tray and --open-palette bring up a palette already shown too: the
    // keyboard goes to the search, its text selected to be typed over, as on a fresh open.
    // A sheet over the palette keeps the keyboard until it closes.
    context.notifications.observe(notification::openPaletteWindow, this, [this](const UserInfo&) {
        searchField_->setFocus(Qt::OtherFocusReason);
        searchField_->selectAll();
    });

    // The window's own key presses also pass through eventFilter, where keyTarget treats anything
    // but the field as the list.
    installEventFilter(this);
    orderTabStops();
    // The signals report only later changes, so each part is first brought to the model's current
    // state here.
    updateSearchField();
    updateSuggestions();
    updateContent();
    updateCommands();
    updateIcons();
}

PaletteWindow::~PaletteWindow() {
    // The sheet belongs to this palette; it must not report to a model being destroyed.
    if (sheetDialog_) sheetDialog_->disconnect(this);
}

// A null presenter is ignored and the current one is kept.
void PaletteWindow::setSheetPresenter(std::shared_ptr<PaletteSheetPresenter> presenter) {
    if (presenter) presenter_ = std::move(presenter);
}

void PaletteWindow::setApplicationMenu(std::function<void(QMenu*)> fill) {
    auto* existing = toolbar_->findChild<QToolButton*>(QStringLiteral("paletteApplicationMenu"));
    // A null fill removes the menu button, if there is one.
    if (!fill) {
        if (!existing) return;
        // The keyboard stays in the palette.
        if (existing->hasFocus()) searchField_->setFocus(Qt::OtherFocusReason);
        // The menu's parent is the window, not the button, so it is deleted on its own.
        delete existing->menu();
        // The guard clears if deleting the toolbar's action already took the button with it, and
        // deleting a null pointer does nothing.
        const QPointer<QToolButton> button(existing);
        for (QAction* action : toolbar_->actions()) {
            if (toolbar_->widgetForAction(action) == existing) delete action;
        }
        delete button.data();
        // The tab chain is rebuilt without the removed button.
        orderTabStops();
        return;
    }
    // Only one menu button is made; a fill passed while one exists is dropped.
    if (existing) return;
    auto* menu = new QMenu(this);
    // Filled when first opened: the start shows the button, not its items.
    connect(menu, &QMenu::aboutToShow, this, [menu, fill = std::move(fill)]() mutable {
        if (!fill) return;
        // Swapping fill for null makes it run on the first opening only; later openings return at
        // the check above.
        const auto filling = std::exchange(fill, nullptr);
        filling(menu);
    });
    auto* button = new QToolButton(toolbar_);
    button->setObjectName(QStringLiteral("paletteApplicationMenu"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAccessibleName(QStringLiteral("Velto Menu"));
    button->setToolTip(QStringLiteral("Velto Menu"));
    toolbar_->addWidget(button);
    // The new button joins the tab chain and gets its icon tinted like the others.
    orderTabStops();
    updateIcons();
}

// --- Building ----------------------------------------------------------------------------------

void PaletteWindow::buildToolbar() {
    toolbar_ = addToolBar(QStringLiteral("Palette"));
    toolbar_->setObjectName(QStringLiteral("paletteToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    nameOverflowButton(toolbar_);

    // Each toolbar item becomes an action that performs its command; TabFocus lets Tab reach the
    // button while a click leaves the keyboard where it was.
    const auto addItem = [this](const PaletteToolbarItem& item) {
        QAction* action = toolbar_->addAction(qtext(item.label));
        action->setToolTip(QString::fromStdString(item.toolTip));
        const PaletteCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { model_->perform(command); });
        if (QWidget* button = toolbar_->widgetForAction(action)) {
            button->setAccessibleName(qtext(item.label));
            button->setFocusPolicy(Qt::TabFocus);
        }
        // Kept so updateCommands can enable and updateIcons can tint each action by its command.
        toolbarActions_.emplace_back(command, action);
    };

    const auto items = paletteToolbarItems();
    // Navigation items go left of the search field; all the others are added after it below.
    for (const auto& item : items) {
        if (item.group == PaletteToolbarGroup::navigation) addItem(item);
    }

    searchField_ = new QLineEdit(toolbar_);
    searchField_->setObjectName(QStringLiteral("paletteSearchField"));
    searchField_->setAccessibleName(QStringLiteral("Search prompts"));
    // The clear button shows only over text: it is made with the first text, off the start's
    // way (its icon is the style's first image).
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button is switched on once, with the first non-empty text, and stays on
        // afterwards.
        if (text.isEmpty() || searchField_->isClearButtonEnabled()) return;
        searchField_->setClearButtonEnabled(true);
        nameClearButton(searchField_);
    });
    searchField_->setMinimumWidth(160);
    searchField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field's keys go through eventFilter before the field sees them.
    searchField_->installEventFilter(this);
    // The leading action carries the search icon, which updateIcons sets and recolours; its text
    // names it.
    searchIcon_ = searchField_->addAction(QIcon(), QLineEdit::LeadingPosition);
    searchIcon_->setText(QStringLiteral("Search"));
    // Every edit goes to the model; updateSearchField writes the text back only when it differs,
    // so the round trip ends there.
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setSearchText(text.toStdString()); });
    toolbar_->addSeparator();
    toolbar_->addWidget(searchField_);
    toolbar_->addSeparator();

    for (const auto& item : items) {
        if (item.group != PaletteToolbarGroup::navigation) addItem(item);
    }
}

QWidget* PaletteWindow::buildScopeBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("paletteScopes"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 12, 0);
    layout->setSpacing(4);
    // One choice of several, as they behave.
    exposeAsGroup(bar, QStringLiteral("Search Scope"));
    // Each button's id is its scope's enum value, so idClicked maps straight back to a scope and
    // updateSearchField finds the button by the same id.
    scopes_ = new QButtonGroup(bar);
    scopes_->setExclusive(true);
    for (const PromptSearchScope scope : allPromptSearchScopes) {
        auto* button = new QToolButton(bar);
        button->setText(qtext(searchScopeLabel(scope)));
        button->setCheckable(true);
        button->setAutoRaise(true);
        // Only the model's current scope starts checked; the exclusive group keeps one checked
        // after that.
        button->setChecked(scope == model_->searchScope());
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolTip(qtext(searchPlaceholder(scope)));
        exposeAsChoice(button);
        scopes_->addButton(button, static_cast<int>(scope));
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(scopes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_->setSearchScope(static_cast<PromptSearchScope>(id)); });
    return bar;
}

QWidget* PaletteWindow::buildContent() {
    // Three pages: the list, the loading view and the full-size state; updateContent picks one
    // with setCurrentWidget, so their order does not matter.
    content_ = new QStackedWidget(this);

    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("palettePromptList"));
    list_->setAccessibleName(QStringLiteral("Prompts"));
    // The list model reads the palette model and is owned by the list view.
    listModel_ = new PromptListModel(*model_, list_);
    list_->setModel(listModel_);
    list_->setItemDelegate(new PromptRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    // Mouse tracking sends the viewport move events without a button held, which eventFilter turns
    // into the hovered prompt.
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // No background of its own: the window shows through.
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // While updateSelection copies the model's row into the view, the guard keeps that change
        // from being sent back to the model.
        if (syncingSelection_ || !index.isValid()) return;
        model_->setSelectedPromptId(index.data(PromptListModel::IdRole).toString().toStdString());
    });
    // A double click selects the row before running it, so the run acts on the clicked prompt.
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        model_->setSelectedPromptId(index.data(PromptListModel::IdRole).toString().toStdString());
        model_->runSelectedPrompt();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, &PaletteWindow::showContextMenu);
    content_->addWidget(list_);

    loadingView_ = new QWidget(content_);
    auto* loadingLayout = new QVBoxLayout(loadingView_);
    loadingLayout->addStretch(1);
    auto* spinner = new QProgressBar(loadingView_);
    // A range of 0 to 0 makes the bar a busy indicator rather than a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinner->setAccessibleName(QStringLiteral("Loading prompts..."));
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingLabel = new QLabel(QStringLiteral("Loading prompts..."), loadingView_);
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingLabel);
    loadingLayout->addStretch(1);
    content_->addWidget(loadingView_);

    // A state's buttons report their action back to the model.
    emptyView_ = new palette::EmptyStateView([this](const PaletteStateAction& action) { model_->perform(action); },
                                                  content_);
    emptyView_->setObjectName(QStringLiteral("paletteEmptyState"));
    content_->addWidget(emptyView_);
    return content_;
}

QWidget* PaletteWindow::buildFooter() {
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("paletteFooter"));
    auto* layout = new QHBoxLayout(footer_);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);
    navigateHint_ = new palette::NavigateHint(footer_);
    layout->addWidget(navigateHint_);
    // The expanding spacer pushes the buttons to the right edge; its least width is the
    // footerSpacerWidth that footerButtonsWidth counts.
    layout->addSpacerItem(new QSpacerItem(footerSpacerWidth, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (const PaletteFooterItem& item : paletteFooterItems()) {
        auto* button = new palette::FooterButton(item, footer_);
        const PaletteCommand command = item.command;
        connect(button, &QAbstractButton::clicked, this, [this, command] { model_->perform(command); });
        layout->addWidget(button);
        // The footer's buttons are kept for enabling, the tab chain and width checks.
        footerButtons_.push_back(button);
    }
    return footer_;
}

// --- Following the model -----------------------------------------------------------------------

void PaletteWindow::updateContent() {
    PaletteContentState state = model_->contentState();
    // Nothing is done when the state equals the one already shown, as when both connected signals
    // fire for one change.
    if (shownContent_ && *shownContent_ == state) return;
    const bool samePage = shownContent_ && shownContent_->kind == state.kind;
    // A state's button that was just used, or the list, may be about to go away with the
    // keyboard in it: the search field takes the keyboard back, so typing goes on.
    QWidget* focused = QApplication::focusWidget();
    const bool focusInContent = focused && content_->isAncestorOf(focused);
    const bool focusOnButton = focusInContent && emptyView_->isAncestorOf(focused);
    // A full-size state that comes while the person types ("No Results") is spoken.
    bool speak = false;
    switch (state.kind) {
        case PaletteContentKind::list: content_->setCurrentWidget(list_); break;
        case PaletteContentKind::loading: content_->setCurrentWidget(loadingView_); break;
        default:
            // Speaks when the first state shown is a full-size one, when the kind changes, or when
            // the title changes; a "No Results" state that differs only in its message is not
            // spoken again.
            speak = !shownContent_ || shownContent_->kind != state.kind || shownContent_->title != state.title;
            emptyView_->show(state);
            // The state's buttons are made anew, so the tab chain is rebuilt to include them.
            orderTabStops();
            content_->setCurrentWidget(emptyView_);
            break;
    }
    QStringList noticeLines;
    for (const std::string& line : state.noticeLines) noticeLines << QString::fromStdString(line);
    loadErrorLine_->setLines(noticeLines, QString::fromStdString(state.noticeDetail));
    // The lines are set every time, but the banner shows only while the state's notice is
    // non-empty.
    loadErrorLine_->setVisible(!state.notice.empty());
    // For example, with the keyboard on the list and a "No Results" state arriving, the page
    // changes and the field takes the keyboard; on a state's button it moves even on the same
    // page, because those buttons were just replaced.
    if (focusInContent && (!samePage || focusOnButton)) searchField_->setFocus(Qt::OtherFocusReason);
    // Saved only after the comparisons above, which need the previous state.
    shownContent_ = std::move(state);
    // Spoken last, once the new page is current and its labels are set.
    if (speak) emptyView_->speak();
}

void PaletteWindow::orderTabStops() {
    // The toolbar's buttons first, then the field, from which Tab goes on down the window
    // to the results.
    QList<QWidget*> stops;
    for (QAction* action : toolbar_->actions()) {
        QWidget* widget = toolbar_->widgetForAction(action);
        // The field is skipped here and added explicitly below; separators and other widgets with
        // no focus are left out.
        if (widget && widget != searchField_ && widget->focusPolicy() != Qt::NoFocus) stops.push_back(widget);
    }
    stops.push_back(searchField_);
    for (QAbstractButton* scope : scopes_->buttons()) stops.push_back(scope);
    stops.push_back(list_);
    for (QPushButton* button : emptyView_->buttons()) stops.push_back(button);
    for (palette::FooterButton* button : footerButtons_) stops.push_back(button);
    // Each stop is chained to the next, so Tab runs in the list's order and Shift+Tab back.
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void PaletteWindow::updateCommands() {
    for (const auto& [command, action] : toolbarActions_) action->setEnabled(model_->isEnabled(command));
    for (palette::FooterButton* button : footerButtons_) button->setEnabled(model_->isEnabled(button->command()));
}

void PaletteWindow::updateSelection() {
    // An empty row means no prompt is selected, and the view's selection is cleared.
    const auto row = model_->currentRow();
    syncingSelection_ = true;
    if (row) {
        const QModelIndex index = listModel_->index(static_cast<int>(*row));
        // ClearAndSelect keeps a single selected row that follows the current one.
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clear();
    }
    syncingSelection_ = false;
}

void PaletteWindow::updateSearchField() {
    const QString text = QString::fromStdString(model_->searchText());
    // Comparing first keeps the cursor in place and avoids sending the same text back to the
    // model.
    if (searchField_->text() != text) searchField_->setText(text);
    searchField_->setPlaceholderText(qtext(searchPlaceholder(model_->searchScope())));
    // Checking one button of the exclusive group unchecks the others.
    if (QAbstractButton* button = scopes_->button(static_cast<int>(model_->searchScope()))) button->setChecked(true);
}

void PaletteWindow::updateSuggestions() {
    QStringList texts;
    for (const std::string& suggestion : model_->searchSuggestions()) texts.push_back(QString::fromStdString(suggestion));
    suggestionStrip_->setSuggestions(texts);
}

void PaletteWindow::updateSheet() {
    // Every change of the active sheet closes the dialog shown, whatever comes next.
    if (sheetDialog_) {
        // Replaced or gone: it must not report its end as the new sheet's.
        sheetDialog_->disconnect(this);
        // close() deletes it, since WA_DeleteOnClose is set below.
        sheetDialog_->close();
        sheetDialog_ = nullptr;
    }
    const auto& sheet = model_->activeSheet();
    if (!sheet) return;
    // A run sheet gets the model's copy of the prompt; any other sheet is the new-prompt sheet.
    QDialog* dialog = sheet->isRun() ? presenter_->presentRunSheet(this, *sheet->prompt())
                                     : presenter_->presentNewPromptSheet(this);
    // With no dialog to show, the model is told at once that the sheet is over, so it does not
    // keep a sheet that is not on screen.
    if (!dialog) {
        model_->sheetDismissed();
        return;
    }
    // Set here as well, so any presenter's dialog is deleted when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    sheetDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this] {
        // Cleared before the model hears of it: if sheetDismissed leads back to updateSheet, there
        // is no finished dialog left for it to close.
        sheetDialog_ = nullptr;
        model_->sheetDismissed();
        // The keyboard comes back to the palette, also where no window manager hands it back.
        if (isVisible()) activateWindow();
    });
}

void PaletteWindow::updateIcons() {
    // Icons are tinted with the current button text colour and redrawn on every palette change, so
    // they follow a light or dark desktop.
    const QColor colour = palette().color(QPalette::ButtonText);
    for (const auto& [command, action] : toolbarActions_) action->setIcon(commandIcon(command, colour, this));
    if (auto* menuButton = toolbar_->findChild<QToolButton*>(QStringLiteral("paletteApplicationMenu"))) {
        menuButton->setIcon(palettelook::icon("open-menu", QStyle::SP_TitleBarMenuButton, colour, this));
    }
    // The search icon is drawn in the secondary text colour rather than the button colour.
    searchIcon_->setIcon(
        palettelook::icon("edit-find", QStyle::SP_FileDialogContentsView, secondaryText(palette()), this));
}

// The sum covers both side margins, the spacer's least width, and each button's width plus one
// spacing for the gap before it; margins 16 and 16, spacing 10 and buttons of 120, 100 and 110
// give 32 + 8 + 130 + 110 + 120 = 400.
int PaletteWindow::footerButtonsWidth() const {
    const QLayout* layout = footer_->layout();
    int needed = layout->contentsMargins().left() + layout->contentsMargins().right() + footerSpacerWidth;
    for (const auto* button : footerButtons_) needed += button->sizeHint().width() + layout->spacing();
    return needed;
}

void PaletteWindow::fitFooter() {
    // The hint gives way first when the window is narrow. The footer spans the window.
    const int needed = footerButtonsWidth() + navigateHint_->sizeHint().width() + footer_->layout()->spacing();
    navigateHint_->setVisible(width() >= needed);
}

void PaletteWindow::fitMinimumWidth() {
    // The footer's buttons stay whole: with a larger desktop font they need more than the
    // usual minimum.
    setMinimumWidth(std::max(paletteMinimumWidth, footerButtonsWidth()));
}

// --- Events ------------------------------------------------------------------------------------

void PaletteWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only a show the application asks for, not one the window system causes such as restoring
    // from minimised, resets the model, the selection and the keyboard.
    if (!event->spontaneous()) {
        model_->appear();
        updateSelection();
        searchField_->setFocus(Qt::OtherFocusReason);
    }
}

void PaletteWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The hint's room is checked again at every new width.
    fitFooter();
}

void PaletteWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A palette change recolours the icons; a font change resizes the footer's buttons, so the
    // minimum width and the hint are checked again.
    if (event->type() == QEvent::PaletteChange) updateIcons();
    if (event->type() == QEvent::FontChange) {
        fitMinimumWidth();
        fitFooter();
    }
}

void PaletteWindow::showContextMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    // A right click below the last row shows no menu.
    if (!index.isValid()) return;
    // The prompt is copied and captured by the choice's handler, so the command acts on the prompt
    // that was clicked even if the list changes before the choice.
    const PromptDocument prompt = model_->shownPrompt(static_cast<std::size_t>(index.row()));
    const QColor colour = palette().color(QPalette::WindowText);

    // Shown with popup(), never exec(): the palette may be closed, and so deleted, while its
    // menu is open (the window manager's Close), and a menu of its own event loop would then
    // be torn down under that loop. The menu goes with the palette; a choice comes as a signal.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Commands in group 0 are left out; a separator goes between neighbours of different groups,
    // so groups 1, 1, 2 give one separator before the third item.
    int group = 0;
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (info.contextMenuGroup == 0) continue;
        if (group != 0 && info.contextMenuGroup != group) menu->addSeparator();
        group = info.contextMenuGroup;
        QAction* action = menu->addAction(commandIcon(info.id, colour, this), qtext(info.title));
        // The command's id rides on the action and is read back when the action is chosen.
        action->setData(static_cast<int>(info.id));
    }
    connect(menu, &QMenu::triggered, this, [this, prompt](const QAction* chosen) {
        model_->perform(static_cast<PaletteCommand>(chosen->data().toInt()), prompt);
    });
    // The position is in the viewport's coordinates, so it is mapped from the viewport to the
    // screen.
    menu->popup(list_->viewport()->mapToGlobal(position));
}

bool PaletteWindow::eventFilter(QObject* watched, QEvent* event) {
    // Filters are installed while the window is built; keys count once it is complete.
    if (!list_ || !suggestionStrip_) return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) return handleKeyPress(static_cast<QKeyEvent*>(event), watched);
    if (event->type() == QEvent::ShortcutOverride) {
        // The palette's keys come as key presses, before any shortcut of the same keys (the
        // application menu's, say) can take them.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as a key press, which reaches
        // handleKeyPress; keys the model would not act on return false and go to shortcuts as
        // usual.
        if (paletteKeyEffect(keyPress(*key), keyTarget(watched))) {
            key->accept();
            return true;
        }
        return false;
    }
    if (watched == list_->viewport()) {
        // The first paint with rows is counted once, because shownWithList_ stays set afterwards.
        if (event->type() == QEvent::Paint && !shownWithList_ && listModel_->rowCount() > 0) {
            shownWithList_ = true;
            // Once this paint has reached the screen.
            if (timingLog().isInfoEnabled()) {
                // The zero-delay timer logs after the current paint is done; the row count is
                // taken at paint time.
                QTimer::singleShot(0, this, [rows = listModel_->rowCount()] {
                    qCInfo(timingLog, "palette shown: %d prompts", rows);
                });
            }
        }
        if (event->type() == QEvent::MouseMove) {
            // A pointer over no row clears the hovered prompt.
            const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            model_->setHoveredPromptId(index.isValid() ? std::optional<std::string>(
                                                             index.data(PromptListModel::IdRole).toString().toStdString())
                                                       : std::nullopt);
        } else if (event->type() == QEvent::Leave) {
            // The pointer leaving the list clears the hover too.
            model_->setHoveredPromptId(std::nullopt);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

PaletteKeyTarget PaletteWindow::keyTarget(const QObject* watched) const {
    // Any watched object except the field counts as the list, including the window itself and the
    // list's viewport.
    if (watched != searchField_) return PaletteKeyTarget::list;
    return searchField_->hasSelectedText() ? PaletteKeyTarget::searchFieldWithSelection : PaletteKeyTarget::searchField;
}

bool PaletteWindow::handleKeyPress(QKeyEvent* event, QObject* watched) {
    // Up, Down and Return stay the list's; the suggestions are entered on purpose.
    if (watched == searchField_ && event->key() == Qt::Key_Down &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        // The key is consumed even when enter() finds no chip to focus.
        suggestionStrip_->enter();
        event->accept();
        return true;
    }
    // The model's key table goes first; a key it handles goes no further.
    if (model_->handleKey(keyPress(*event), keyTarget(watched))) {
        event->accept();
        return true;
    }
    // Text typed in the list is a search: it goes on in the field, not to the list's own
    // jump to a row.
    if (watched == list_ && typesText(*event)) {
        searchField_->setFocus(Qt::OtherFocusReason);
        // The cursor moves to the end without selecting, so the typed character is added rather
        // than replacing a selection.
        searchField_->end(false);
        // A copy of the press is sent straight to the field; the original is consumed so the list
        // does not jump to a row.
        QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QApplication::sendEvent(searchField_, &typed);
        event->accept();
        return true;
    }
    // Any other key reaches its widget as usual.
    return false;
}

}  // namespace velto::app
