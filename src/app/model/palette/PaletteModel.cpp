#include "app/model/palette/PaletteModel.hpp"

#include <QPointer>

#include <filesystem>
#include <utility>

#include "app/model/Background.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/Routing.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/state/AppState.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

namespace {

bool sameId(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return text::canonicalEquals(*a, *b);
}

// Whether two shown lists name the same ids in the same order; each list is positions into
// its own table of ids.
bool sameShownIds(const std::vector<std::string>& oldIds, const std::vector<std::size_t>& oldShown,
                  const std::vector<std::string>& newIds, const std::vector<std::size_t>& newShown) {
    if (oldShown.size() != newShown.size()) return false;
    for (std::size_t i = 0; i < oldShown.size(); ++i) {
        // The same table and the same position: the same id, without comparing texts.
        if (&oldIds == &newIds && oldShown[i] == newShown[i]) continue;
        if (!text::canonicalEquals(oldIds[oldShown[i]], newIds[newShown[i]])) return false;
    }
    return true;
}

// An id from the command line or the bus, as a person reads it back: one line, cut short.
std::string echoedId(std::string_view id) {
    std::string line;
    for (const char32_t c : text::codePoints(text::toValidUtf8(id))) {
        text::appendUtf8(line, text::isLineBreak(c) || c < 0x20 || c == 0x7F ? U' ' : c);
    }
    return text::abbreviated(line);
}

// The prompt's file as it is now, for a command that uses what it holds; on a worker.
PromptfileReread readAsOnDisk(const PromptDocument& prompt, std::string_view use) {
    return rereadPromptfile(
        prompt, [](const std::filesystem::path& file) { return PromptfileParser().parseAt(file); }, use);
}

}  // namespace

PaletteModel::PaletteModel(AppContext context, QObject* parent)
    : QObject(parent),
      context_(context),
      state_(context.state),
      notifications_(context.notifications),
      scheduler_(context.scheduler) {
    // The line says what is wrong with the settings file as it is now.
    state_.followSettingsFile();
    refreshShown(true);

    connect(&state_, &AppState::promptsChanged, this, [this] {
        commandFailure_.reset();
        refreshShown(true);
    });
    connect(&state_, &AppState::workspacePathChanged, this, [this] {
        emit contentStateChanged();
        emit commandsChanged();
    });
    connect(&state_, &AppState::isLoadingChanged, this, &PaletteModel::contentStateChanged);
    connect(&state_, &AppState::errorMessageChanged, this, &PaletteModel::contentStateChanged);
    connect(&state_, &AppState::loadErrorMessageChanged, this, &PaletteModel::contentStateChanged);
    connect(&state_, &AppState::indexNoticeChanged, this, &PaletteModel::contentStateChanged);
    connect(&state_, &AppState::settingsErrorMessageChanged, this, &PaletteModel::contentStateChanged);
    // A command of a palette closed since failed late: this palette says so instead.
    const auto takeKeptFailure = [this] {
        if (auto failure = state_.takePaletteFailure()) setCommandFailure(std::move(failure));
    };
    connect(&state_, &AppState::paletteFailureKept, this, takeKeptFailure);
    takeKeptFailure();
    observeRequests();
}

PaletteModel::~PaletteModel() { notifications_.removeObserver(this); }

void PaletteModel::observeRequests() {
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (info.request.empty()) continue;
        notifications_.observe(info.request, this, [this, command = info.id](const UserInfo&) { perform(command); });
    }
    notifications_.observe(notification::requestRunPrompt, this, [this](const UserInfo& info) {
        if (auto id = userInfoText(info, "promptId")) openPrompt(std::move(*id));
    });
    notifications_.observe(notification::requestPaletteSearch, this, [this](const UserInfo& info) {
        if (auto text = userInfoText(info, notification::searchTextKey)) search(std::move(*text));
    });
}

void PaletteModel::appear() { synchronizeSelection(); }

// --- View state ------------------------------------------------------------------------------

void PaletteModel::setSearchText(std::string text) {
    if (text == searchText_) return;
    searchText_ = std::move(text);
    missingPromptNotice_.clear();
    // A search is the person's next action: the last one's failure is behind them.
    commandFailure_.reset();
    emit searchTextChanged();
    refreshShown(false);
    emit contentStateChanged();
}

void PaletteModel::search(std::string text) {
    setSearchText(std::move(text));
    if (!shown_.empty()) setSelectedPromptId(shownId(0));
}

void PaletteModel::setSearchScope(PromptSearchScope scope) {
    if (scope == searchScope_) return;
    searchScope_ = scope;
    emit searchScopeChanged();
    refreshShown(false);
    setCommandFailure(std::nullopt);
}

void PaletteModel::setSelectedPromptId(std::optional<std::string> id) {
    if (sameId(id, selectedPromptId_)) return;
    selectedPromptId_ = std::move(id);
    updateCurrentRow();
    publishSelection();
}

void PaletteModel::setActiveSheet(std::optional<PaletteSheet> sheet) {
    const bool sameIdentity = sheet.has_value() == activeSheet_.has_value() &&
                              (!sheet || sheet->id() == activeSheet_->id());
    // A sheet that opens is the person's next action.
    if (sheet) setCommandFailure(std::nullopt);
    activeSheet_ = std::move(sheet);
    if (!sameIdentity) emit activeSheetChanged();
}

void PaletteModel::sheetDismissed() { setActiveSheet(std::nullopt); }

void PaletteModel::setHoveredPromptId(std::optional<std::string> id) {
    if (sameId(id, hoveredPromptId_)) return;
    const auto previousRow = hoveredPromptId_ ? rowOf(*hoveredPromptId_) : std::nullopt;
    hoveredPromptId_ = std::move(id);
    emit hoveredPromptChanged(previousRow, hoveredPromptId_ ? rowOf(*hoveredPromptId_) : std::nullopt);
}

// --- Derived values --------------------------------------------------------------------------

const PromptDocument& PaletteModel::shownPrompt(std::size_t row) const { return state_.prompts().at(shown_.at(row)); }

const std::string& PaletteModel::shownId(std::size_t row) const { return allIds_.at(shown_.at(row)); }

std::optional<std::size_t> PaletteModel::rowOf(std::string_view id) const {
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (text::canonicalEquals(allIds_[shown_[row]], id)) return row;
    }
    return std::nullopt;
}

const PromptDocument* PaletteModel::currentPrompt() const {
    return currentRow_ ? &shownPrompt(*currentRow_) : nullptr;
}

std::optional<PromptDocument> PaletteModel::actedOnPrompt() const {
    if (const PromptDocument* current = currentPrompt()) return *current;
    return state_.selectedPrompt();
}

std::vector<std::string> PaletteModel::searchSuggestions() const {
    return state_.searchSuggestions(searchText_, searchScope_);
}

PaletteContentState PaletteModel::contentState() const {
    PaletteContentState state = paletteContentState(state_.workspacePath().has_value(), state_.isLoading(),
                                                     state_.errorMessage(), !shown_.empty(), searchText_);
    // A reload that failed kept the list: it must not pass for a current one. A prompt that
    // could not be copied, shared or opened in the editor says so there too, until the list
    // is loaded again.
    if (state.kind == PaletteContentKind::list && commandFailure_) {
        state.notice = *commandFailure_;
    } else if (state.kind == PaletteContentKind::list && state_.loadErrorMessage()) {
        state.notice = *state_.loadErrorMessage();
    } else if (state.kind == PaletteContentKind::list && missingPromptNotice_.empty() && state_.indexNotice()) {
        // The list is current, but what the command line reads may not be.
        state.notice = *state_.indexNotice();
    } else {
        state.notice = missingPromptNotice_;
    }
    if (!state.notice.empty()) state.noticeLines.push_back(state.notice);
    // What is wrong with the settings shows whatever the list shows.
    if (const auto settings = state_.settingsErrorMessage()) {
        const auto joined = [&](const std::string& line) {
            return state.notice.empty() ? line : line + "\n" + state.notice;
        };
        if (const auto detail = state_.settingsErrorDetail(); detail && *detail != *settings) {
            state.noticeDetail = joined(*detail);
        }
        state.notice = joined(*settings);
        std::vector<std::string> lines = state_.settingsErrorLines();
        lines.insert(lines.end(), state.noticeLines.begin(), state.noticeLines.end());
        state.noticeLines = std::move(lines);
    }
    return state;
}

bool PaletteModel::isEnabled(PaletteCommand command) const {
    return paletteCommandEnabled(command, currentRow_.has_value(), state_.workspacePath().has_value());
}

// --- Shown list and selection ----------------------------------------------------------------

void PaletteModel::refreshShown(bool promptsReplaced) {
    std::vector<std::size_t> shown = state_.filteredPromptPositions(searchText_, searchScope_);
    bool sameIds = false;
    if (promptsReplaced) {
        std::vector<std::string> ids;
        ids.reserve(state_.prompts().size());
        for (const PromptDocument& prompt : state_.prompts()) ids.push_back(prompt.id);
        sameIds = sameShownIds(allIds_, shown_, ids, shown);
        allIds_ = std::move(ids);
    } else {
        sameIds = shown == shown_ || sameShownIds(allIds_, shown_, allIds_, shown);
    }
    shown_ = std::move(shown);
    if (sameIds) {
        // The selection stays as it is; the rows show the reloaded documents.
        if (promptsReplaced) emit shownPromptsUpdated();
        return;
    }
    emit shownPromptsReset();
    synchronizeSelection();
    emit contentStateChanged();
}

void PaletteModel::synchronizeSelection() {
    if (shown_.empty()) {
        selectedPromptId_.reset();
    } else if (!selectedPromptId_ || !rowOf(*selectedPromptId_)) {
        selectedPromptId_ = shownId(0);
    }
    updateCurrentRow();
    publishSelection();
}

void PaletteModel::updateCurrentRow() { currentRow_ = selectedPromptId_ ? rowOf(*selectedPromptId_) : std::nullopt; }

void PaletteModel::publishSelection() {
    const PromptDocument* current = currentPrompt();
    const auto& published = state_.selectedPrompt();
    // Typing that keeps the selected row copies no document.
    const bool unchanged = current ? published && *published == *current : !published;
    if (!unchanged) state_.setSelectedPrompt(current ? std::optional<PromptDocument>(*current) : std::nullopt);
    emit selectionChanged();
    emit commandsChanged();
}

// --- Actions ---------------------------------------------------------------------------------

void PaletteModel::moveSelection(std::ptrdiff_t offset) {
    std::vector<std::string_view> ids;
    ids.reserve(shown_.size());
    for (std::size_t position : shown_) ids.emplace_back(allIds_[position]);
    setSelectedPromptId(PaletteInteractionModel::moveSelection(selectedPromptId_, ids, offset));
}

void PaletteModel::runSelectedPrompt() {
    auto prompt = actedOnPrompt();
    if (!prompt) return;
    state_.setSelectedPrompt(prompt);
    setActiveSheet(PaletteSheet::run(std::move(*prompt)));
}

QFuture<void> PaletteModel::copySelectedPrompt() {
    const auto prompt = actedOnPrompt();
    if (!prompt) return QtFuture::makeReadyFuture();
    setCommandFailure(std::nullopt);
    const std::uint64_t number = ++*copiesAsked_;
    // The state outlives the palette: a copy asked for lands after the palette has closed.
    const FolderLine folder = folderLineOf(prompt->filePath, state_.workspacePath());
    return runInBackground(
        &state_, [prompt = *prompt] { return readAsOnDisk(prompt, "copy"); },
        [state = &state_, palette = QPointer<PaletteModel>(this), asked = copiesAsked_,
         number](QFuture<PromptfileReread> done) {
            if (number != *asked) return;
            const PromptfileReread reread = done.takeResult();
            if (!reread.prompt) {
                if (palette) palette->setCommandFailure(reread.error);
                return;
            }
            if (const auto& clipboard = state->services().clipboardWriter) clipboard->copy(reread.prompt->body);
            replaceLoadedPrompt(*state, *reread.prompt);
        },
        folder);
}

void PaletteModel::editSelectedPrompt() {
    const auto prompt = actedOnPrompt();
    if (!prompt) return;
    const auto& opener = state_.services().fileOpener;
    if (!opener) return;
    setCommandFailure(std::nullopt);
    opener->openFile(prompt->filePath, [self = QPointer<PaletteModel>(this), state = QPointer<AppState>(&state_),
                                        path = prompt->filePath](bool opened) {
        if (opened) return;
        std::string failure = couldNotOpenText(path);
        // An opener can fail seconds after it started, once the palette has closed.
        if (self) {
            self->setCommandFailure(std::move(failure));
        } else if (state) {
            state->keepPaletteFailure(std::move(failure));
        }
    });
}

void PaletteModel::setCommandFailure(std::optional<std::string> failure) {
    if (failure == commandFailure_) return;
    commandFailure_ = std::move(failure);
    emit contentStateChanged();
}

QFuture<void> PaletteModel::sharePrompt(const PromptDocument& prompt) {
    if (prompt.filePath.empty()) return QtFuture::makeReadyFuture();
    setCommandFailure(std::nullopt);
    const FolderLine folder = folderLineOf(prompt.filePath, state_.workspacePath());
    return runInBackground(
        &state_, [prompt] { return readAsOnDisk(prompt, "share"); },
        [state = &state_, palette = QPointer<PaletteModel>(this)](QFuture<PromptfileReread> done) {
            const PromptfileReread reread = done.takeResult();
            if (!reread.prompt) {
                if (palette) palette->setCommandFailure(reread.error);
                return;
            }
            replaceLoadedPrompt(*state, *reread.prompt);
            // The menu comes up over the palette, not once it has gone.
            if (!palette) return;
            const auto& presenter = state->services().sharePresenter;
            if (!presenter) return;
            // A way to share may fail seconds later, once the palette has closed.
            presenter->share({reread.prompt->filePath},
                             [palette, state = QPointer<AppState>(state)](std::string failure) {
                                 if (palette) {
                                     palette->setCommandFailure(std::move(failure));
                                 } else if (state) {
                                     state->keepPaletteFailure(std::move(failure));
                                 }
                             });
        },
        folder);
}

void PaletteModel::newPrompt() { setActiveSheet(PaletteSheet::newPrompt()); }

void PaletteModel::perform(PaletteCommand command) {
    // A line about the last action ends with the next one; one that fails says so anew.
    setCommandFailure(std::nullopt);
    performPaletteCommand(command, context_, this);
}

void PaletteModel::perform(PaletteCommand command, const PromptDocument& prompt) {
    if (command == PaletteCommand::share) {
        sharePrompt(prompt);
        return;
    }
    setSelectedPromptId(prompt.id);
    perform(command);
}

void PaletteModel::perform(const PaletteStateAction& action) {
    switch (action.effect) {
        case PaletteStateEffect::setWorkspace: state_.selectWorkspace(); break;
        case PaletteStateEffect::reloadPrompts: perform(PaletteCommand::reload); break;
        case PaletteStateEffect::clearSearch: setSearchText({}); break;
        case PaletteStateEffect::supportRoute:
            dispatchSupportRoute(notifications_, scheduler_, action.route, followUpDelay);
            break;
    }
}

QFuture<void> PaletteModel::openPrompt(std::string id) {
    if (!state_.prompts().empty()) {
        openLoadedPrompt(id);
        return QtFuture::makeReadyFuture();
    }
    // The load's continuation runs on the state; the palette may be gone by then.
    QPointer<PaletteModel> self(this);
    return state_.loadPrompts().then(&state_, [self, id = std::move(id)] {
        if (self) self->openLoadedPrompt(id);
    });
}

void PaletteModel::openLoadedPrompt(const std::string& id) {
    const auto& prompts = state_.prompts();
    // An exact match: the id as the request gives it.
    const auto found = std::find_if(prompts.begin(), prompts.end(), [&](const PromptDocument& p) { return p.id == id; });
    if (found == prompts.end()) {
        // Its folder is missing or unreadable, which the palette says already: the prompt may
        // well be there.
        if (state_.isWorkspaceMissing() || state_.isWorkspaceUnreadable()) return;
        missingPromptNotice_ = "Prompt not found: " + echoedId(id);
        emit contentStateChanged();
        return;
    }
    if (!missingPromptNotice_.empty()) {
        missingPromptNotice_.clear();
        emit contentStateChanged();
    }
    PromptDocument prompt = *found;
    state_.setSelectedPrompt(prompt);
    // Selecting a prompt the search hides leaves no current prompt, and so AppState's
    // selection becomes none again; the run sheet still opens.
    setSelectedPromptId(prompt.id);
    setActiveSheet(PaletteSheet::run(std::move(prompt)));
}

// --- Keys ------------------------------------------------------------------------------------

std::optional<PaletteKeyEffect> paletteKeyEffect(const PaletteKeyPress& press, PaletteKeyTarget target) {
    const bool inField = target != PaletteKeyTarget::list;
    switch (press.key) {
        case PaletteKey::up: return PaletteKeyAction::moveUp;
        case PaletteKey::down: return PaletteKeyAction::moveDown;
        // In the search field they move the text cursor.
        case PaletteKey::left:
        case PaletteKey::right: return inField ? std::nullopt : std::optional<PaletteKeyEffect>(PaletteKeyAction::none);
        // Submitting the field runs only a selected row; the list's Return is the Run command,
        // which also falls back to AppState's selection. Either way the press ends here.
        case PaletteKey::enter:
            return inField ? PaletteKeyEffect(PaletteKeyAction::submit) : PaletteKeyEffect(PaletteCommand::run);
        case PaletteKey::escape: return PaletteKeyAction::dismiss;
        case PaletteKey::other: break;
    }
    const auto command = PaletteInteractionModel::keyboardAction(press.character, press.modifiers);
    if (!command) return std::nullopt;
    // Selected text in the field is copied as text, as in any text field.
    if (target == PaletteKeyTarget::searchFieldWithSelection && paletteCommand(*command).keyYieldsToSelectedText) {
        return std::nullopt;
    }
    return *command;
}

bool PaletteModel::handleKey(const PaletteKeyPress& press, PaletteKeyTarget target) {
    const auto effect = paletteKeyEffect(press, target);
    if (!effect) return false;
    if (const auto* command = std::get_if<PaletteCommand>(&*effect)) {
        perform(*command);
        return true;
    }
    switch (std::get<PaletteKeyAction>(*effect)) {
        case PaletteKeyAction::none: break;
        case PaletteKeyAction::moveUp: moveSelection(-1); break;
        case PaletteKeyAction::moveDown: moveSelection(+1); break;
        case PaletteKeyAction::submit:
            if (selectedPromptId_) runSelectedPrompt();
            break;
        case PaletteKeyAction::dismiss: emit dismissRequested(); break;
    }
    return true;
}

}  // namespace velto::app
