/*
 * Holds the state of one run sheet: the typed inputs, the latest issues checked on a worker, the
 * running flag, the output, the errors and the current activity. Each input change bumps a version
 * and queues a check; only one check is scheduled or under way at a time, and its result is stored
 * with the version it saw. appear fills the inputs and rereads the Promptfile. runPrompt rereads
 * it again, checks the inputs again and starts a RunSession, whose completion comes back to
 * finishRun. Free functions build the labels, messages, button texts and Tab order that the sheet
 * shows.
 */
#include "app/model/run/RunSheetModel.hpp"

#include <QCoreApplication>
#include <QFuture>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/model/Background.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

// Underscores become spaces, the first grapheme of each word is uppercased and the rest
// lowercased: "first_NAME" gives "First Name".
std::string inputDisplayLabel(std::string_view name) {
    const std::string spaced = text::replacingAll(name, "_", " ");
    std::string label;
    bool wordStart = true;
    for (const std::string& character : text::graphemes(spaced)) {
        // Only the grapheme's first code point decides. White space is copied as is, so runs of
        // spaces are kept, and it starts the next word.
        if (text::isWhiteSpace(text::codePoints(character).front())) {
            label += character;
            wordStart = true;
        } else {
            label += wordStart ? text::uppercased(character) : text::lowercased(character);
            wordStart = false;
        }
    }
    return label;
}

// The short label shown after the input's name; the fuller advice is InputValidationIssue::hint.
std::string_view issueMessage(const InputValidationIssue& issue) {
    switch (issue.kind()) {
        case InputValidationIssue::Kind::missingRequired: return "Required input missing";
        case InputValidationIssue::Kind::invalidNumber: return "Enter a valid number";
        case InputValidationIssue::Kind::invalidBoolean: return "Turn it on or off";
        case InputValidationIssue::Kind::invalidJson: return "JSON is not valid";
        case InputValidationIssue::Kind::invalidEnum: return "Choose one of the allowed values";
        case InputValidationIssue::Kind::patternMismatch: return "Input format is invalid";
        case InputValidationIssue::Kind::patternTooSlow: return "Pattern search was stopped";
        case InputValidationIssue::Kind::refused: return "Render would refuse this value";
    }
    return {};
}

// Reasons follow prompt.inputKeys(); an issue under a name the prompt does not list is never
// shown.
std::vector<std::string> runBlockingReasons(const PromptDocument& prompt, const InputValidationIssues& issues) {
    std::vector<std::string> reasons;
    for (const std::string& name : prompt.inputKeys()) {
        if (const auto found = issues.find(name); found != issues.end()) {
            reasons.push_back(inputDisplayLabel(name) + ": " + std::string(issueMessage(found->second)));
        }
    }
    return reasons;
}

std::string runButtonHelpText(const std::vector<std::string>& reasons) {
    // With nothing blocking, the button's help describes what it does.
    if (reasons.empty()) return "Render prompt with current inputs";
    std::string help;
    for (const std::string& reason : reasons) {
        // One reason per line, with no line break at the end.
        if (!help.empty()) help += '\n';
        help += reason;
    }
    return help;
}

std::string runButtonTitle(bool isRunning) {
    if (isRunning) return "Rendering...";
    return "Render (" + shortcutText(ShortcutModifiers{.ctrl = true}, "Enter") + ")";
}

PromptfileReread rereadPromptfile(const PromptDocument& loaded, const PromptfileReader& read, std::string_view use) {
    // With no file path or no reader, the loaded document is used as it is, with no error.
    if (loaded.filePath.empty() || !read) return {loaded, {}};
    const auto cannotRun = [&](std::string_view reason) {
        return PromptfileReread{std::nullopt, "Cannot " + std::string(use) + " the Promptfile '" + loaded.filePath +
                                                  "' as it is on disk: " + std::string(reason)};
    };
    try {
        PromptDocument now = read(loaded.filePath);
        // Ids are compared in canonical form. A file that now holds another prompt fails, so the
        // sheet never runs a different prompt under this one's name.
        if (!text::canonicalEquals(now.id, loaded.id)) {
            return cannotRun("it now holds another prompt (id " + now.id + "). Reload the prompts to list it.");
        }
        return {std::move(now), {}};
    } catch (const std::exception& error) {
        return cannotRun(error.what());
    } catch (...) {
        return cannotRun("it could not be read.");
    }
}

std::string runNotRecordedMessage(std::string_view reason) {
    return "The run could not be recorded: " + std::string(reason);
}

// Only "true", in any letter case, turns the switch on; "yes" or "1" leaves it off.
bool booleanInputIsOn(std::string_view value) { return text::lowercased(value) == "true"; }

std::string booleanInputText(bool on) { return on ? "true" : "false"; }

std::optional<std::string> advancedFocus(const std::vector<std::string>& keys, const std::optional<std::string>& focused,
                                         bool backward) {
    // With no inputs there is nothing to focus.
    if (keys.empty()) return std::nullopt;
    const auto position = focused ? std::find(keys.begin(), keys.end(), *focused) : keys.end();
    // When nothing is focused, or the focused name is no longer an input, Tab goes to the first
    // input and Shift+Tab to the last.
    if (position == keys.end()) return backward ? keys.back() : keys.front();
    // Wraps around: with keys [a, b, c], Shift+Tab from a gives c.
    if (backward) return position == keys.begin() ? keys.back() : *(position - 1);
    // Tab from c gives a.
    return position + 1 == keys.end() ? keys.front() : *(position + 1);
}

RunSheetModel::RunSheetModel(PromptDocument prompt, RunSheetContext context, QObject* parent)
    : QObject(parent),
      prompt_(std::make_shared<const PromptDocument>(std::move(prompt))),
      inputKeys_(prompt_->inputKeys()),
      context_(std::move(context)) {
    // Without a checker from the context, the renderer's own checks (validationIssues) are used.
    if (!context_.checkInputs) context_.checkInputs = validationIssues;
    // Queues the first check. checkedVersion_ stays 0 until it answers, so canRun is false before
    // then.
    inputsTouched();
}

RunSheetModel::~RunSheetModel() { resignRunActivity(); }

std::string RunSheetModel::input(std::string_view name) const {
    const auto found = inputs_.find(name);
    return found == inputs_.end() ? std::string() : found->second;
}

void RunSheetModel::setInput(const std::string& name, std::string text) {
    const auto found = inputs_.find(name);
    // Text that has not changed neither bumps the version nor emits a signal.
    if (found != inputs_.end() && found->second == text) return;
    inputs_.insert_or_assign(name, std::move(text));
    inputsTouched();
    emit inputsChanged();
}

std::optional<InputValidationIssue> RunSheetModel::issue(std::string_view name) const {
    const auto found = issues_.find(name);
    if (found == issues_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> RunSheetModel::runBlockingReasons() const {
    return velto::app::runBlockingReasons(*prompt_, issues_);
}

std::string RunSheetModel::runButtonHelpText() const { return velto::app::runButtonHelpText(runBlockingReasons()); }

// The button keeps its state while a change is checked, rather than blinking at every key.
bool RunSheetModel::canRun() const { return !isRunning_ && checkedVersion_ != 0 && issues_.empty(); }

// The version grows with every change, but a new check is queued only when none is queued or under
// way. For example, three keystrokes made during a check lead to one more check after it, not
// three.
void RunSheetModel::inputsTouched() {
    ++inputsVersion_;
    if (checkUnderWay_ || checkScheduled_) return;
    checkScheduled_ = true;
    // Queued, so that all changes made in one turn of the event loop share one check, and the
    // constructor's call runs only once the object is built.
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkScheduled_ = false;
            checkInputs();
        },
        Qt::QueuedConnection);
}

void RunSheetModel::checkInputs() {
    // Starts no check while one is under way, or when checking() is false.
    if (checkUnderWay_ || !checking()) return;
    checkUnderWay_ = true;
    // The worker gets copies of the prompt pointer and the inputs, so it never reads the sheet's
    // own state. The QPointer drops the result if the sheet was deleted first.
    runInBackground(
        this, [check = context_.checkInputs, prompt = prompt_, inputs = inputs_] { return check(*prompt, inputs); },
        [self = QPointer<RunSheetModel>(this), version = inputsVersion_](QFuture<InputValidationIssues> done) {
            if (self) self->takeIssues(version, done.takeResult());
        },
        CallerLine{});
}

void RunSheetModel::takeIssues(std::uint64_t version, InputValidationIssues issues) {
    // The version recorded is the one the finished check saw, not the current one.
    checkUnderWay_ = false;
    // A verdict on inputs changed since is still the newest there is: shown while the next
    // check, of the inputs as they are now, runs.
    checkedVersion_ = version;
    issues_ = std::move(issues);
    emit issuesChanged();
    checkInputs();
}

bool RunSheetModel::appear() {
    // A second appear while the sheet is shown does nothing and returns false.
    if (presented_) return false;
    presented_ = true;
    dismissed_ = false;
    initializeInputs();
    if (context_.readPromptfile) {
        // A run started meanwhile has read the file later; its read decides.
        rereadPrompt([number = readsStarted_ + 1](RunSheetModel* self, PromptfileReread reread) {
            if (self && number == self->readsStarted_) self->applyReread(reread);
        });
    }
    return true;
}

namespace {

// An input's text when the sheet fills it: its default, else an enum's first value when it
// has no text yet; other inputs stay as they are.
void fillInput(const std::string& name, const InputDefinition& definition, RawInputs& inputs) {
    // A declared default replaces any text already there. An enum's first choice fills only a
    // missing or empty field.
    if (definition.defaultValue) {
        inputs.insert_or_assign(name, definition.defaultValue->stringValue());
    } else if (auto choice = firstEnumChoice(definition)) {
        if (const auto found = inputs.find(name); found == inputs.end() || found->second.empty()) {
            inputs.insert_or_assign(name, std::move(*choice));
        }
    }
}

}  // namespace

void RunSheetModel::initializeInputs() {
    RawInputs filled = inputs_;
    for (const auto& [name, definition] : prompt_->inputs) fillInput(name, definition, filled);
    // Inputs already filled cause no new check and no signal.
    if (filled == inputs_) return;
    inputs_ = std::move(filled);
    inputsTouched();
    emit inputsChanged();
}

std::optional<std::string> RunSheetModel::initialFocus() const {
    if (inputKeys_.empty()) return std::nullopt;
    return inputKeys_.front();
}

std::optional<std::string> RunSheetModel::tabFocusTarget(ShortcutModifiers modifiers,
                                                         const std::optional<std::string>& focused) const {
    // Tab held with Ctrl, Alt or Meta is not the sheet's; Shift moves backward.
    if (modifiers.ctrl || modifiers.alt || modifiers.meta) return std::nullopt;
    return advancedFocus(inputKeys_, focused, modifiers.shift);
}

void RunSheetModel::disappear() {
    // Setting dismissed_ means a run that finishes later donates no activity for a sheet that is
    // gone.
    resignRunActivity();
    presented_ = false;
    dismissed_ = true;
}

bool RunSheetModel::runPrompt() {
    // Refused while a run is under way. When checking() is false it is also refused while shown
    // issues remain; when checking() is true the inputs are checked again before sending.
    if (isRunning_ || (!checking() && !issues_.empty())) return false;
    // Marked running before the file is read, so a second press in the meantime is refused. The
    // old errors are cleared.
    setRunning(true);
    setError(std::nullopt);
    setRecordError(std::nullopt);
    if (!context_.readPromptfile) {
        runWhenValid();
        return true;
    }
    // A sheet closed while its file is read still runs what the file holds, with the
    // inputs of this moment, as a run already under way would go on.
    rereadPrompt([inputs = inputs_, context = context_](RunSheetModel* self, PromptfileReread reread) {
        // With the sheet gone, a prompt that was read still runs with no receiver, so it is
        // recorded but nobody is told. A read that failed is dropped.
        if (!self) {
            if (reread.prompt) {
                startCheckedRun(std::make_shared<const PromptDocument>(std::move(*reread.prompt)), inputs, context,
                                nullptr);
            }
            return;
        }
        // A failed reread has already set the error, so all that is left is to clear the running
        // state.
        if (self->applyReread(reread)) {
            self->runWhenValid();
        } else {
            self->setRunning(false);
        }
    });
    return true;
}

void RunSheetModel::runWhenValid() {
    // Without a checker, the issues already shown decide.
    if (!checking()) {
        if (issues_.empty()) {
            startRun(*prompt_, inputs_, context_, this);
        } else {
            setRunning(false);
        }
        return;
    }
    // With a checker, the inputs of this moment are checked again off the UI thread before the run
    // starts.
    startCheckedRun(prompt_, inputs_, context_, this);
}

void RunSheetModel::startCheckedRun(std::shared_ptr<const PromptDocument> prompt, RawInputs inputs,
                                    const RunSheetContext& context, QPointer<RunSheetModel> receiver) {
    // Falls back to the application object, so the check's callback survives the sheet.
    QObject* owner = context.runOwner ? context.runOwner.data() : QCoreApplication::instance();
    runInBackground(
        owner, [check = context.checkInputs, prompt, inputs] { return check(*prompt, inputs).empty(); },
        [prompt, inputs, context, receiver](QFuture<bool> done) {
            // receiver.data() may be null here. RunSession still records the run and only skips
            // the completion.
            if (done.result()) {
                startRun(*prompt, inputs, context, receiver.data());
            } else if (receiver) {
                // The sheet's own check of these inputs shows why.
                receiver->setRunning(false);
            }
        },
        CallerLine{});
}

void RunSheetModel::rereadPrompt(std::function<void(RunSheetModel*, PromptfileReread)> then) {
    // Every read is counted, including a run's, which is how appear tells a stale read.
    ++readsStarted_;
    // The owner outlives the sheet, so that a run asked for still starts after it closed.
    QObject* owner = context_.runOwner ? context_.runOwner.data() : QCoreApplication::instance();
    // In the line of the workspace the runs are recorded in, which the file lies in.
    const FolderLine folder = folderLineOf(
        prompt_->filePath, context_.recordingSettings ? context_.recordingSettings().workspacePath : std::nullopt);
    runInBackground(
        owner, [prompt = prompt_, read = context_.readPromptfile] { return rereadPromptfile(*prompt, read); },
        [self = QPointer<RunSheetModel>(this), then = std::move(then)](QFuture<PromptfileReread> done) {
            // self.data() is null once the sheet is deleted; each `then` handles that.
            then(self.data(), done.takeResult());
        },
        folder);
}

bool RunSheetModel::applyReread(const PromptfileReread& reread) {
    if (!reread.prompt) {
        setError(reread.error);
        return false;
    }
    // Only a document that differs replaces the current one, so an unchanged file emits nothing.
    if (*reread.prompt != *prompt_) replacePrompt(*reread.prompt);
    return true;
}

void RunSheetModel::replacePrompt(PromptDocument prompt) {
    // Measured before the exchange; `before` keeps the old document alive so its input names can
    // be compared.
    const bool inputsDiffer = prompt.inputs != prompt_->inputs;
    const std::shared_ptr<const PromptDocument> before =
        std::exchange(prompt_, std::make_shared<const PromptDocument>(std::move(prompt)));
    inputKeys_ = prompt_->inputKeys();
    if (inputsDiffer) {
        // An input the file now declares is filled as on opening; the others keep their text.
        for (const auto& [name, definition] : prompt_->inputs) {
            // An input the file no longer declares keeps its text in inputs_, which no check or
            // run reads.
            if (!before->inputs.contains(name)) fillInput(name, definition, inputs_);
        }
        inputsTouched();
    }
    // The context hears of the new document before the sheet's own signals are emitted.
    if (context_.promptReread) context_.promptReread(*prompt_);
    emit promptChanged(inputsDiffer);
    if (inputsDiffer) emit inputsChanged();
}

void RunSheetModel::startRun(const PromptDocument& prompt, const RawInputs& inputs, const RunSheetContext& context,
                             RunSheetModel* receiver) {
    // Raw text becomes effective values here. The provider settings are read at this moment, or
    // default-constructed when the context gives no reader.
    RunRequest request{prompt, effectiveInputs(prompt, inputs),
                       context.providerSettings ? context.providerSettings() : ProviderSettings{}};
    RunSession::start(
        std::move(request), context.providerFactory, context.recordingSettings, receiver,
        [receiver](RunOutcome outcome) { receiver->finishRun(std::move(outcome)); }, context.runOwner.data(),
        context.providerKeys);
}

void RunSheetModel::finishRun(RunOutcome outcome) {
    if (outcome.succeeded()) {
        std::optional<std::string> cutNote;
        // A cut result carries a note that describes the cut.
        if (outcome.result->cut) cutNote = outcome.result->cut->description();
        // The output is replaced, by a move, only when its text or its note differs; otherwise no
        // outputChanged is emitted.
        if (*output_ != outcome.result->output || cutNote_ != cutNote) {
            output_ = std::make_shared<const std::string>(std::move(outcome.result->output));
            cutNote_ = std::move(cutNote);
            emit outputChanged();
        }
        // Every success sets or clears the record error, so a stale one never stays.
        setRecordError(outcome.recordError ? std::optional(runNotRecordedMessage(*outcome.recordError))
                                           : std::nullopt);
        setRunning(false);
        // An activity is offered only after a run that succeeded.
        donateRunActivity();
    } else {
        // A failure leaves the previous output in place and shows only the error.
        setError(outcome.error);
        setRunning(false);
    }
}

void RunSheetModel::setError(std::optional<std::string> error) {
    // Each setter emits its signal only when the value really changes.
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void RunSheetModel::setRecordError(std::optional<std::string> error) {
    if (recordError_ == error) return;
    recordError_ = std::move(error);
    emit recordErrorChanged();
}

void RunSheetModel::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit runningChanged(running);
}

void RunSheetModel::copyRaw() const {
    if (context_.clipboard) context_.clipboard->copy(prompt_->body);
}

void RunSheetModel::copyOutput() const {
    // An empty output is not put on the clipboard.
    if (context_.clipboard && !output_->empty()) context_.clipboard->copy(*output_);
}

void RunSheetModel::donateRunActivity() {
    resignRunActivity();
    // The previous activity is always resigned first. No new one is made after dismissal or
    // without an activities service.
    if (dismissed_ || !context_.activities) return;
    currentActivity_ = std::make_shared<const UserActivity>(runPromptActivity(*prompt_));
    context_.activities->becomeCurrent(currentActivity_);
}

void RunSheetModel::resignRunActivity() {
    // Resigns only the activity this sheet made itself.
    if (currentActivity_ && context_.activities) context_.activities->resignCurrent(currentActivity_);
    currentActivity_.reset();
}

}  // namespace velto::app
