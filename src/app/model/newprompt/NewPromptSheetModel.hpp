#pragma once

// The new-prompt sheet's state and its creation flow: paste a prompt, let a model propose
// a plan, save the composed Promptfile as a new file in the workspace, reload the prompts,
// open the file. The view only shows this model and calls one operation per user action.
//
// A creation outlives the sheet: Cancel (or closing the sheet any other way, even
// destroying this model) does not stop it. It still saves, reloads and opens the file,
// but once the sheet is cancelled or gone it never reports back to it. A file the editor
// could not open is told to the environment, as the sheet has closed by then.

#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/AppServices.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/SupportRoute.hpp"
#include "app/model/newprompt/ScaffoldPlanRequest.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// What a creation needs of the application. Every member is used on the UI thread.
struct NewPromptEnvironment {
    // Reads the settings of this moment, once as a creation starts, and returns what makes
    // the provider on a worker once whenKeysKnown has let it go: that call throws the
    // factory's error, which the sheet then shows.
    std::function<newprompt::ScaffoldProviderMaker()> makeProvider;
    // The server the same settings send requests to (providerServer), read with them: the
    // creation waits in its line. Unset or absent: no line.
    std::function<std::optional<std::string>()> server;
    // Calls `then` once the keys the settings of this moment need are known (the keyring has
    // answered at start), at once when they are or when none is needed; the provider is made
    // only then, so that a creation waiting for its key holds no thread. Unset: at once.
    std::function<void(std::function<void()> then)> whenKeysKnown;
    // The workspace path, read once the model has answered.
    std::function<std::optional<std::string>()> workspacePath;
    // Reloads the prompts and calls `done` once the reload has ended, whatever its outcome
    // (the application state reports a failed load itself).
    std::function<void(std::function<void()> done)> reloadPrompts;
    std::shared_ptr<FileOpening> fileOpener;
    // Told "Could not open <path>." when the new file could not be opened, also seconds
    // later: the sheet has closed by then, so it is said elsewhere.
    std::function<void(std::string failure)> fileNotOpened;
    // For the need-help links.
    NotificationCenter* notifications = nullptr;
    Scheduler* scheduler = nullptr;
    // A long-lived object (the application state) that creations finish on; the
    // application object when none is given.
    QObject* owner = nullptr;
    // Called as composing starts, on the worker that composes, the one member not used on
    // the UI thread: lets tests see that composing holds no server's turn. Unset: nothing.
    std::function<void()> composing;
};

// The need-help links, in the order the sheet shows them; each opens the support window
// at that step of the core category, for the app.
struct NewPromptHelpLink {
    std::string_view title;
    SupportFlowStep step;
};
inline constexpr std::array newPromptHelpLinks{
    NewPromptHelpLink{"Prompt Creation Quick Fix", SupportFlowStep::quickFix},
    NewPromptHelpLink{"Prompt Creation Diagnostics", SupportFlowStep::diagnostics},
};

// One per presentation of the sheet; its fields start empty, with low confidentiality.
class NewPromptSheetModel : public QObject {
    Q_OBJECT

public:
    explicit NewPromptSheetModel(NewPromptEnvironment environment, QObject* parent = nullptr);

    // The prompt as last given: the editor gives it as a creation starts.
    const std::string& rawPrompt() const { return rawPrompt_; }
    void setRawPrompt(std::string text);
    // What a keystroke tells: whether the editor's text is blank, with no copy of a prompt
    // that may be megabytes pasted. The text itself follows through setRawPrompt.
    void setPromptBlank(bool blank);
    // The title hint.
    const std::string& title() const { return title_; }
    void setTitle(std::string text);
    Confidentiality confidentiality() const { return confidentiality_->load(); }
    void setConfidentiality(Confidentiality confidentiality);

    bool isCreating() const { return creating_; }
    // The last failure, shown until the next creation starts.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // Not creating, and the prompt is not blank.
    bool canCreate() const;

    // Starts a creation unless one runs or the prompt is blank; returns at once. A failure
    // (no provider, no workspace, a write that failed) ends as errorMessage with every
    // field kept; success asks the view to close.
    void createPrompt();
    // The sheet is going away: asks the view to close. A running creation goes on without
    // the sheet.
    void cancel();
    // Opens the support window at `step` of the core category (one of newPromptHelpLinks).
    void openHelp(SupportFlowStep step);

signals:
    void canCreateChanged(bool canCreate);
    void creatingChanged(bool creating);
    void errorMessageChanged();
    // The view closes the sheet.
    void dismissRequested();

private:
    void setCreating(bool creating);
    void canCreateMayHaveChanged();
    void creationFailed(const std::string& message);
    void creationFinished();

    NewPromptEnvironment environment_;
    std::string rawPrompt_;
    bool promptBlank_ = true;
    std::string title_;
    // Shared with a running creation, which reads it when it composes the file, also
    // after the sheet is gone.
    std::shared_ptr<std::atomic<Confidentiality>> confidentiality_;
    bool creating_ = false;
    bool cancelled_ = false;
    bool couldCreate_ = false;
    std::optional<std::string> errorMessage_;
};

}  // namespace velto::app
