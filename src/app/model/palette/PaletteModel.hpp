#pragma once

// The palette's state and actions, so that its window only draws them and forwards each
// user action: the search text and scope, the selection kept in step with
// AppState.selectedPrompt, the sheet on screen, the row under the pointer, the list of shown
// prompts (as positions in AppState.prompts(): a keystroke copies no document), the key
// table, the content state and the enabled flags of the commands.
//
// Lifetime: one model per palette window, made with the window and destroyed with it. The
// palette window is destroyed when it closes, so the view state starts afresh each time
// the palette is opened. The model observes the palette's request notifications from
// construction until it is destroyed, that is while the palette exists (and is on screen):
// the request of each command in the command table, "velto.requestRunPrompt" (whose
// "promptId" must be text, else the request is ignored), and "velto.requestPaletteSearch"
// (search() with its text "searchText").
//
// Everything here runs on the UI thread.

#include <QFuture>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteContent.hpp"
#include "app/model/palette/PaletteInteractionModel.hpp"
#include "app/model/state/PromptSearch.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class AppState;

// The sheet the palette presents: a prompt's run sheet (with the palette's copy of the
// prompt, taken when it was requested) or the new-prompt sheet.
class PaletteSheet {
public:
    static PaletteSheet run(PromptDocument prompt) { return PaletteSheet(std::move(prompt)); }
    static PaletteSheet newPrompt() { return PaletteSheet(std::nullopt); }

    bool isRun() const { return prompt_.has_value(); }
    // The run sheet's prompt; nothing for the new-prompt sheet.
    const std::optional<PromptDocument>& prompt() const { return prompt_; }
    // "run-<prompt id>" or "new": a sheet of another identity replaces the one on screen.
    std::string id() const { return prompt_ ? "run-" + prompt_->id : "new"; }

private:
    explicit PaletteSheet(std::optional<PromptDocument> prompt) : prompt_(std::move(prompt)) {}
    std::optional<PromptDocument> prompt_;
};

// A key press as the palette's key table reads it. `character` is the key's own character
// (the letter key for Ctrl+C, never the control character the press types).
enum class PaletteKey { up, down, left, right, enter, escape, other };
struct PaletteKeyPress {
    PaletteKey key = PaletteKey::other;
    std::string character;
    PaletteModifiers modifiers;
};

// Where the press happened: the prompt list, or the search field (with or without selected
// text, which Ctrl+C then copies as any text field does).
enum class PaletteKeyTarget { list, searchField, searchFieldWithSelection };

// What a key press does in the palette: one of its commands, or a move of its own. `none`
// keeps the press without doing anything (Left and Right in the list); `submit` runs only a
// selected row, where the Run command also takes AppState's selection.
enum class PaletteKeyAction { none, moveUp, moveDown, submit, dismiss };
using PaletteKeyEffect = std::variant<PaletteKeyAction, PaletteCommand>;

// The key table: the effect of a press, or nothing when the press goes on to the focused
// widget (letters without Ctrl, Left and Right in the search field, other modifiers).
std::optional<PaletteKeyEffect> paletteKeyEffect(const PaletteKeyPress& press, PaletteKeyTarget target);

class PaletteModel : public QObject {
    Q_OBJECT

public:
    explicit PaletteModel(AppContext context, QObject* parent = nullptr);
    ~PaletteModel() override;

    AppState& appState() const { return state_; }

    // The palette came on screen: selects the first shown prompt unless the selection is
    // still shown.
    void appear();

    // --- View state --------------------------------------------------------------------------
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    // A search asked from outside: the text, and the first match selected so that Return
    // runs it.
    void search(std::string text);
    PromptSearchScope searchScope() const { return searchScope_; }
    void setSearchScope(PromptSearchScope scope);
    const std::optional<std::string>& selectedPromptId() const { return selectedPromptId_; }
    // Every change also sets AppState.selectedPrompt to the current prompt.
    void setSelectedPromptId(std::optional<std::string> id);
    const std::optional<PaletteSheet>& activeSheet() const { return activeSheet_; }
    // The sheet on screen closed.
    void sheetDismissed();
    const std::optional<std::string>& hoveredPromptId() const { return hoveredPromptId_; }
    void setHoveredPromptId(std::optional<std::string> id);

    // --- Derived values ----------------------------------------------------------------------
    // The shown prompts: the search's matches in list order, as positions in
    // AppState.prompts().
    std::size_t shownCount() const { return shown_.size(); }
    const PromptDocument& shownPrompt(std::size_t row) const;
    const std::string& shownId(std::size_t row) const;
    // The row of the first shown prompt with this id.
    std::optional<std::size_t> rowOf(std::string_view id) const;
    // The row of the shown, selected prompt.
    std::optional<std::size_t> currentRow() const { return currentRow_; }
    // The shown, selected prompt.
    const PromptDocument* currentPrompt() const;
    // What run, copy and edit act on: the current prompt, else AppState.selectedPrompt.
    std::optional<PromptDocument> actedOnPrompt() const;
    // Up to eight completions for the search field.
    std::vector<std::string> searchSuggestions() const;
    // With the notice of the last action when it failed (until the next action), else of a
    // failed load over a kept list, else of a prompt asked for that does not exist, else of
    // the index (a write that failed and is tried again, or in step again:
    // AppState::indexNotice), after the state's settingsErrorMessage (the settings file is
    // read as the palette opens).
    PaletteContentState contentState() const;
    bool isEnabled(PaletteCommand command) const;

    // --- Actions -----------------------------------------------------------------------------
    void moveSelection(std::ptrdiff_t offset);
    void runSelectedPrompt();
    // Puts the template body (not a rendering) on the clipboard as the prompt's file holds it
    // now: the file is read again on a worker, as a run sheet reads it, and the loaded prompt
    // becomes what it holds. A file gone, broken or holding another prompt copies nothing and
    // says why ("Cannot copy the Promptfile '<path>' as it is on disk: <reason>") as the list's
    // notice until the next action (a command, a search or its scope, a sheet opened) or a
    // load that changes the list. The copy lands after the palette has closed too;
    // of two copies asked in a row, the second ends on the clipboard. The future ends when
    // the copy is done.
    QFuture<void> copySelectedPrompt();
    // Opens the prompt's file with the desktop's opener; one that fails, also seconds later
    // (after the palette has closed: see AppState::keepPaletteFailure), leaves "Could not
    // open <path>." as the list's notice until the next action or load, as a copy's.
    void editSelectedPrompt();
    // Offers the prompt's file for sharing once it has been read again as for a copy ("Cannot
    // share the Promptfile ..."); nothing for a prompt without a file, and nothing is offered
    // once the palette has closed. A way to share that then fails, also seconds later, is
    // said as the list's notice as an edit's is. The future ends when that is done.
    QFuture<void> sharePrompt(const PromptDocument& prompt);
    void newPrompt();
    // Carries out one of the palette's commands (toolbar, footer, keys, requests) as the
    // command table says: Share offers the prompt that run, copy and edit act on.
    void perform(PaletteCommand command);
    // Carries out a command of a row's context menu on that row's prompt: Share offers it
    // as it is, the others select it first.
    void perform(PaletteCommand command, const PromptDocument& prompt);
    // Carries out a button of a full-size state.
    void perform(const PaletteStateAction& action);
    // Loads first when no prompt is loaded; then selects the first prompt (of all, not only
    // the shown ones) with exactly this id and opens its run sheet. An unknown id opens
    // nothing and says "Prompt not found: <id>" in the content state's notice, until the
    // search changes or a prompt opens (nothing while the workspace folder is missing, which
    // the palette says already). The future ends when that is done.
    QFuture<void> openPrompt(std::string id);

    // Carries out the key table's effect; true when the press is handled (and must not go
    // on), even when there was nothing to act on.
    bool handleKey(const PaletteKeyPress& press, PaletteKeyTarget target);

signals:
    void searchTextChanged();
    void searchScopeChanged();
    // The shown ids changed (rows were added, removed or reordered).
    void shownPromptsReset();
    // The same ids in the same order, with reloaded documents.
    void shownPromptsUpdated();
    void selectionChanged();
    void activeSheetChanged();
    void hoveredPromptChanged(std::optional<std::size_t> previousRow, std::optional<std::size_t> row);
    void contentStateChanged();
    void commandsChanged();
    // Escape: the window closes.
    void dismissRequested();

private:
    // Filters again; `promptsReplaced` after a load replaced AppState.prompts().
    void refreshShown(bool promptsReplaced);
    void synchronizeSelection();
    void updateCurrentRow();
    void publishSelection();
    void setActiveSheet(std::optional<PaletteSheet> sheet);
    void openLoadedPrompt(const std::string& id);
    void observeRequests();
    void setCommandFailure(std::optional<std::string> failure);

    AppContext context_;
    AppState& state_;
    NotificationCenter& notifications_;
    Scheduler& scheduler_;

    std::string searchText_;
    std::string missingPromptNotice_;
    PromptSearchScope searchScope_ = PromptSearchScope::all;
    std::optional<std::string> selectedPromptId_;
    std::optional<PaletteSheet> activeSheet_;
    std::optional<std::string> hoveredPromptId_;

    // The ids of AppState.prompts() as last seen, so that a load can be told apart from a
    // reload of the same ids after the old documents are gone.
    std::vector<std::string> allIds_;
    std::vector<std::size_t> shown_;
    std::optional<std::size_t> currentRow_;
    // Why the last copy, share or edit failed.
    std::optional<std::string> commandFailure_;
    // How many copies were asked for; shared with the reads on their way, which may end
    // after the palette.
    std::shared_ptr<std::uint64_t> copiesAsked_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace velto::app
