#include "app/model/run/RunSheetModel.hpp"

#include <algorithm>
#include <utility>

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

std::string inputDisplayLabel(std::string_view name) {
    const std::string spaced = text::replacingAll(name, "_", " ");
    std::string label;
    bool wordStart = true;
    for (const std::string& character : text::graphemes(spaced)) {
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

std::string_view issueMessage(const InputValidationIssue& issue) {
    switch (issue.kind()) {
        case InputValidationIssue::Kind::missingRequired: return "Required input missing";
        case InputValidationIssue::Kind::invalidNumber: return "Enter a valid number";
        case InputValidationIssue::Kind::invalidEnum: return "Choose one of the allowed values";
        case InputValidationIssue::Kind::patternMismatch: return "Input format is invalid";
    }
    return {};
}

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
    if (reasons.empty()) return "Render prompt with current inputs";
    std::string help;
    for (const std::string& reason : reasons) {
        if (!help.empty()) help += '\n';
        help += reason;
    }
    return help;
}

std::string runButtonTitle(bool isRunning) {
    if (isRunning) return "Rendering...";
    return "Render (" + shortcutText(ShortcutModifiers{.ctrl = true}, "Enter") + ")";
}

bool booleanInputIsOn(std::string_view value) { return text::lowercased(value) == "true"; }

std::string booleanInputText(bool on) { return on ? "true" : "false"; }

std::optional<std::string> advancedFocus(const std::vector<std::string>& keys, const std::optional<std::string>& focused,
                                         bool backward) {
    if (keys.empty()) return std::nullopt;
    const auto position = focused ? std::find(keys.begin(), keys.end(), *focused) : keys.end();
    if (position == keys.end()) return backward ? keys.back() : keys.front();
    if (backward) return position == keys.begin() ? keys.back() : *(position - 1);
    return position + 1 == keys.end() ? keys.front() : *(position + 1);
}

RunSheetModel::RunSheetModel(PromptDocument prompt, RunSheetContext context, QObject* parent)
    : QObject(parent), prompt_(std::move(prompt)), inputKeys_(prompt_.inputKeys()), context_(std::move(context)) {}

RunSheetModel::~RunSheetModel() { resignRunActivity(); }

std::string RunSheetModel::input(std::string_view name) const {
    const auto found = inputs_.find(name);
    return found == inputs_.end() ? std::string() : found->second;
}

void RunSheetModel::setInput(const std::string& name, std::string text) {
    const auto found = inputs_.find(name);
    if (found != inputs_.end() && found->second == text) return;
    inputs_.insert_or_assign(name, std::move(text));
    emit inputsChanged();
}

std::optional<InputValidationIssue> RunSheetModel::issue(std::string_view name) const {
    const auto declared = prompt_.inputs.find(name);
    if (declared == prompt_.inputs.end()) return std::nullopt;
    return validationIssue(declared->second, resolvedInputValue(prompt_, inputs_, name));
}

std::vector<std::string> RunSheetModel::runBlockingReasons() const {
    return velto::app::runBlockingReasons(prompt_, issues());
}

std::string RunSheetModel::runButtonHelpText() const { return velto::app::runButtonHelpText(runBlockingReasons()); }

bool RunSheetModel::canRun() const { return !isRunning_ && issues().empty(); }

bool RunSheetModel::appear() {
    if (presented_) return false;
    presented_ = true;
    dismissed_ = false;
    initializeInputs();
    return true;
}

void RunSheetModel::initializeInputs() {
    RawInputs filled = inputs_;
    for (const auto& [name, definition] : prompt_.inputs) {
        if (definition.defaultValue) {
            filled.insert_or_assign(name, definition.defaultValue->stringValue());
        } else if (definition.type == InputType::enum_ && definition.enumValues && !definition.enumValues->empty()) {
            if (const auto found = filled.find(name); found == filled.end() || found->second.empty()) {
                filled.insert_or_assign(name, definition.enumValues->front());
            }
        }
    }
    if (filled == inputs_) return;
    inputs_ = std::move(filled);
    emit inputsChanged();
}

std::optional<std::string> RunSheetModel::initialFocus() const {
    if (inputKeys_.empty()) return std::nullopt;
    return inputKeys_.front();
}

std::optional<std::string> RunSheetModel::tabFocusTarget(ShortcutModifiers modifiers,
                                                         const std::optional<std::string>& focused) const {
    if (modifiers.ctrl || modifiers.alt || modifiers.meta) return std::nullopt;
    return advancedFocus(inputKeys_, focused, modifiers.shift);
}

void RunSheetModel::disappear() {
    resignRunActivity();
    presented_ = false;
    dismissed_ = true;
}

bool RunSheetModel::runPrompt() {
    if (!canRun()) return false;
    setRunning(true);
    setError(std::nullopt);
    RunRequest request{prompt_, effectiveInputs(prompt_, inputs_),
                       context_.providerSettings ? context_.providerSettings() : ProviderSettings{}};
    RunSession::start(std::move(request), context_.providerFactory, context_.recordingSettings, this,
                      [this](const RunOutcome& outcome) { finishRun(outcome); }, context_.runOwner.data());
    return true;
}

void RunSheetModel::finishRun(const RunOutcome& outcome) {
    if (outcome.succeeded()) {
        if (output_ != outcome.result->output) {
            output_ = outcome.result->output;
            emit outputChanged();
        }
        setRunning(false);
        donateRunActivity();
    } else {
        setError(outcome.error);
        setRunning(false);
    }
}

void RunSheetModel::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void RunSheetModel::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    emit runningChanged(running);
}

void RunSheetModel::copyRaw() const {
    if (context_.clipboard) context_.clipboard->copy(prompt_.body);
}

void RunSheetModel::copyOutput() const {
    if (context_.clipboard && !output_.empty()) context_.clipboard->copy(output_);
}

void RunSheetModel::donateRunActivity() {
    resignRunActivity();
    if (dismissed_ || !context_.activities) return;
    currentActivity_ = std::make_shared<const UserActivity>(runPromptActivity(prompt_));
    context_.activities->becomeCurrent(currentActivity_);
}

void RunSheetModel::resignRunActivity() {
    if (currentActivity_ && context_.activities) context_.activities->resignCurrent(currentActivity_);
    currentActivity_.reset();
}

}  // namespace velto::app
