#pragma once

// The run sheet's state and rules, so that its window only draws them and forwards each
// action: the text of every input, the issues and the reasons that block a run, the run's
// progress, output and error, the copy actions and the run activity. One model per
// presentation of the sheet; it works on its own copy of the prompt.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppServices.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/SupportRoute.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/run/RunInputValidation.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// An input's name as a person reads it: "_" becomes a space, then each word gets an upper-case
// first letter and lower-case others ("max_words" -> "Max Words", "apiKey" -> "Apikey").
std::string inputDisplayLabel(std::string_view name);

// The short words shown under a field and in the blocking reasons: "Required input missing",
// "Enter a valid number", "Turn it on or off", "Choose one of the allowed values", "Input
// format is invalid", "Pattern search was stopped", ...
std::string_view issueMessage(const InputValidationIssue& issue);

// "<Label>: <message>" for each input with an issue, in the prompt's input order.
std::vector<std::string> runBlockingReasons(const PromptDocument& prompt, const InputValidationIssues& issues);

// "Render prompt with current inputs" without reasons, else the reasons, one per line.
std::string runButtonHelpText(const std::vector<std::string>& reasons);

// "Render (Ctrl+Enter)", or "Rendering..." while a run is in progress.
std::string runButtonTitle(bool isRunning);

// A boolean input's switch is on when its text, lower-cased, is "true"; the switch writes
// "true" or "false".
bool booleanInputIsOn(std::string_view value);
std::string booleanInputText(bool on);

// Where Tab moves the focus among `keys`: the next name (Shift: the previous), wrapping
// around; from no focus, or a name not in the list, the first (Shift: the last). Nothing
// when there are no keys.
std::optional<std::string> advancedFocus(const std::vector<std::string>& keys, const std::optional<std::string>& focused,
                                         bool backward);

// Reads a Promptfile as it is on disk now; called on a worker thread.
using PromptfileReader = std::function<PromptDocument(const std::filesystem::path&)>;

// The issues of the inputs of a prompt (validationIssues); called on a worker thread.
using InputChecker = std::function<InputValidationIssues(const PromptDocument&, const RawInputs&)>;

// A loaded prompt's file read again: the prompt as the file holds it now, or why it cannot
// be used, as "Cannot run the Promptfile '<path>' as it is on disk: <reason>" (another use
// than "run" in its place).
struct PromptfileReread {
    std::optional<PromptDocument> prompt;
    std::string error;
};

// Reads the file of `loaded` again with `read`. A file gone, unreadable or no longer a
// Promptfile, and one that now holds a prompt of another id, give the error. Any thread.
PromptfileReread rereadPromptfile(const PromptDocument& loaded, const PromptfileReader& read,
                                  std::string_view use = "run");

// "The run could not be recorded: <reason>"
std::string runNotRecordedMessage(std::string_view reason);

// The routes of the error box's "Quick Fix" and "Diagnostics".
inline constexpr SupportRouteContext runSheetQuickFixRoute{SupportFlowStep::quickFix, SupportCategory::core,
                                                           SupportSurface::app};
inline constexpr SupportRouteContext runSheetDiagnosticsRoute{SupportFlowStep::diagnostics, SupportCategory::core,
                                                              SupportSurface::app};

// What the sheet needs of the rest of the application. The two readers are called on the
// UI thread: the provider settings when a run starts, the recording settings only after the
// model has answered.
struct RunSheetContext {
    std::function<ProviderSettings()> providerSettings;
    RecordingSettingsReader recordingSettings;
    std::shared_ptr<ClipboardWriting> clipboard;
    // The desktop's current activity; a successful run makes its activity current.
    QPointer<UserActivityCenter> activities;
    // Owns the runs, so that they end and are recorded after the sheet has closed. Must live
    // as long as the application (AppState, or the application object when none is given).
    QPointer<QObject> runOwner;
    ProviderMaker providerFactory = velto::app::makeProvider;
    // The keys the factory builds with: a run whose provider needs one waits, holding no
    // thread, until the keyring has answered. None: the factory needs no waiting.
    std::shared_ptr<ProviderKeys> providerKeys;
    // Reads the prompt's file again, on a worker, when the sheet appears and when a run
    // starts, so that the sheet shows and runs the file as it is now. None: the sheet keeps
    // the copy it was given.
    PromptfileReader readPromptfile;
    // Told, on the UI thread, of the prompt as its file reads now, when that differs from
    // the sheet's copy.
    std::function<void(const PromptDocument&)> promptReread;
    // Checks the inputs, on the preparation pool: a pattern's search takes time in proportion
    // to the value, never the UI thread's.
    InputChecker checkInputs = validationIssues;
};

class RunSheetModel : public QObject {
    Q_OBJECT

public:
    RunSheetModel(PromptDocument prompt, RunSheetContext context, QObject* parent = nullptr);
    // Resigns the activity this sheet made current. A run still going on is not cancelled.
    ~RunSheetModel() override;

    const PromptDocument& prompt() const noexcept { return *prompt_; }
    // The declared input names in display order.
    const std::vector<std::string>& inputKeys() const noexcept { return inputKeys_; }

    // The text of each input as the person sees it.
    const RawInputs& inputs() const noexcept { return inputs_; }
    // The text of one input; empty when it has none.
    std::string input(std::string_view name) const;
    // Stores the text (an emptied field keeps the empty text); inputsChanged when it differs.
    void setInput(const std::string& name, std::string text);

    // The issues of the inputs as last checked. Each change of the inputs, or of the inputs
    // the prompt declares, is checked once, on a worker (context's checkInputs): until its
    // verdict is in (issuesChanged), `checking` holds and the issues are those of the inputs
    // before. Changes made one after the other while a check runs are checked together next.
    const InputValidationIssues& issues() const noexcept { return issues_; }
    std::optional<InputValidationIssue> issue(std::string_view name) const;
    bool checking() const noexcept { return checkedVersion_ != inputsVersion_; }
    std::vector<std::string> runBlockingReasons() const;
    std::string runButtonHelpText() const;
    std::string runButtonTitle() const { return velto::app::runButtonTitle(isRunning_); }
    // Whether the Render button is enabled: no run going on, and the inputs have been checked
    // and had no issue when they last were.
    bool canRun() const;

    // The sheet came on screen. The first time in this presentation it fills the inputs
    // (initializeInputs), reads the prompt's file again (see RunSheetContext) and returns
    // true; again (a window restored from minimised) it changes nothing and returns false.
    bool appear();
    // Defaults over whatever the inputs hold; an enum without default and without text yet
    // takes its first value; other inputs stay as they are.
    void initializeInputs();
    // The input that gets the focus when the sheet appears with none focused.
    std::optional<std::string> initialFocus() const;
    // What Tab does: the input to focus, or nothing when the key is not the sheet's (Ctrl,
    // Alt or Meta held, or no inputs). Shift moves backward.
    std::optional<std::string> tabFocusTarget(ShortcutModifiers modifiers, const std::optional<std::string>& focused) const;
    // The sheet went away: its activity is resigned, a run still going on will not make one
    // current, and a later appear() is a new presentation.
    void disappear();

    bool isRunning() const noexcept { return isRunning_; }
    // The output of the last successful run; kept through later runs and failures.
    const std::string& output() const noexcept { return *output_; }
    bool hasOutput() const noexcept { return !output_->empty(); }
    // The same text, for a view that keeps it as long as it shows it (a share menu): an answer
    // of tens of megabytes is not copied for each.
    std::shared_ptr<const std::string> sharedOutput() const noexcept { return output_; }
    // Why the provider marked the output as cut short (the cut's description), shown beside
    // it; absent for a whole reply. Changes with the output (outputChanged).
    const std::optional<std::string>& cutNote() const noexcept { return cutNote_; }
    // The description of the last failure; cleared when a run starts. Also a file read
    // again that can no longer be run (PromptfileReread's error).
    const std::optional<std::string>& error() const noexcept { return error_; }
    // Why the last successful run could not be recorded (runNotRecordedMessage); cleared
    // when a run starts.
    const std::optional<std::string>& recordError() const noexcept { return recordError_; }

    // Starts a run with the effective inputs of this moment (Render, Ctrl+Enter); false
    // (nothing happens) while a run is going on or when the inputs, checked, had an issue.
    // Inputs still being checked are checked for the run, which starts only when they have
    // no issue: a key typed just before Ctrl+Enter is not lost. With a file reader, the
    // prompt's file is read again first and the run goes on only when it still holds a prompt
    // whose inputs have no issue, with what the file holds now; else the sheet shows why, and
    // no run starts.
    bool runPrompt();

    // "Copy Raw": the template with its placeholders. "Copy Output": the output, when there is one.
    void copyRaw() const;
    void copyOutput() const;

    // The run activity this sheet made current, if any.
    const UserActivityCenter::Activity& currentActivity() const noexcept { return currentActivity_; }

signals:
    // The prompt's file read again holds another version of the prompt, now the sheet's;
    // `inputsChanged` when its declared inputs differ.
    void promptChanged(bool inputsChanged);
    void inputsChanged();
    // A check of the inputs has come back: issues() and checking() hold its verdict.
    void issuesChanged();
    void runningChanged(bool isRunning);
    void outputChanged();
    void errorChanged();
    void recordErrorChanged();

private:
    // Reads the prompt's file on a worker, then `then` gets the result on the UI thread,
    // with this model or null when it went meanwhile.
    void rereadPrompt(std::function<void(RunSheetModel*, PromptfileReread)> then);
    // Takes a second read's result: the prompt it holds, or its error; false when the prompt
    // can no longer run.
    bool applyReread(const PromptfileReread& reread);
    void replacePrompt(PromptDocument prompt);
    // The inputs, or the inputs the prompt declares, changed: they are checked again, in a
    // later turn of the event loop, so that the changes of one turn are checked together.
    void inputsTouched();
    // Starts the check of the current inputs unless one is under way, whose end starts it.
    void checkInputs();
    void takeIssues(std::uint64_t version, InputValidationIssues issues);
    // Starts the run of the sheet's prompt and inputs: at once when they were checked
    // without issue, else once a check of their own finds none.
    void runWhenValid();
    // Checks `inputs` against `prompt` on a worker and starts the run when they have no
    // issue; else `receiver`, while it exists, is no longer running.
    static void startCheckedRun(std::shared_ptr<const PromptDocument> prompt, RawInputs inputs,
                                const RunSheetContext& context, QPointer<RunSheetModel> receiver);
    // Starts the run of `prompt` with `inputs`, handed back to `receiver` while it exists.
    static void startRun(const PromptDocument& prompt, const RawInputs& inputs, const RunSheetContext& context,
                         RunSheetModel* receiver);
    void finishRun(RunOutcome outcome);
    void setError(std::optional<std::string> error);
    void setRecordError(std::optional<std::string> error);
    void setRunning(bool running);
    void donateRunActivity();
    void resignRunActivity();

    // Shared with the checks and the runs under way, never changed: a new version replaces it.
    std::shared_ptr<const PromptDocument> prompt_;
    std::vector<std::string> inputKeys_;
    RunSheetContext context_;
    RawInputs inputs_;
    // The verdict of the last check, on the inputs of version checkedVersion_ (0: none yet);
    // inputsVersion_ counts the changes.
    InputValidationIssues issues_;
    std::uint64_t inputsVersion_ = 1;
    std::uint64_t checkedVersion_ = 0;
    bool checkUnderWay_ = false;
    bool checkScheduled_ = false;
    std::shared_ptr<const std::string> output_ = std::make_shared<const std::string>();
    std::optional<std::string> cutNote_;
    std::optional<std::string> error_;
    std::optional<std::string> recordError_;
    // Second reads of the file started so far: the opening's read counts only when no other
    // started after it.
    std::uint64_t readsStarted_ = 0;
    bool isRunning_ = false;
    bool presented_ = false;
    // Between disappear() and the next appear(): a run that ends then makes no activity
    // current, since nothing would resign it.
    bool dismissed_ = false;
    UserActivityCenter::Activity currentActivity_;
};

}  // namespace velto::app
