#include "app/model/run/RunInputValidation.hpp"

#include <algorithm>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// How many characters of the list of choices a hint quotes.
constexpr std::size_t allowedQuoted = 200;

// The first match from the start must be the whole value: "a|ab" against "ab" finds
// "a" first and fails, although another branch could have covered it.
std::optional<InputValidationIssue> wholeValueIssue(const Regex& regex, std::string_view value) {
    const RegexFirstMatch first = regex.searchFirst(value);
    if (first.outcome == RegexSearch::stopped) return InputValidationIssue::patternTooSlow(regex.pattern(), *first.limit);
    if (first.match && first.match->whole.begin == 0 && first.match->whole.end == value.size()) return std::nullopt;
    return InputValidationIssue::patternMismatch(regex.pattern());
}

// The reader's own words from where it stopped ("line 1, column 2: syntax error ..."), as the
// command line says them. One pass that builds nothing, whatever the nesting.
std::optional<InputValidationIssue> jsonIssue(std::string_view value) {
    if (std::optional<std::string> problem = json::whyInvalid(value)) {
        return InputValidationIssue::invalidJson(std::move(*problem));
    }
    return std::nullopt;
}

}  // namespace

std::string InputValidationIssue::hint() const {
    switch (kind_) {
        case Kind::missingRequired: return "Provide a value to continue.";
        case Kind::invalidNumber: return "Use numeric input such as 42 or 3.14.";
        case Kind::invalidJson: {
            const bool located = detail_.starts_with("line ");
            return text::abbreviated((located ? "Not valid JSON at " : "Not valid JSON: ") + detail_, 300);
        }
        case Kind::invalidEnum: {
            if (allowed_.empty()) return "Choose one value from the list.";
            // Quoted in part, as the renderer's messages quote them: a list of a hundred
            // thousand choices is no hint. Joined only as far as the quote can reach: past
            // 4 bytes a character, what is joined already has more characters than it shows.
            std::string joined;
            for (std::size_t i = 0; i < allowed_.size() && joined.size() <= 4 * allowedQuoted; ++i) {
                if (i > 0) joined += ", ";
                joined.append(allowed_[i], 0, 4 * allowedQuoted + 1);
            }
            return "Allowed: " + text::abbreviated(joined, allowedQuoted) + ".";
        }
        case Kind::patternMismatch: return "Expected pattern: " + text::abbreviated(pattern_);
        case Kind::patternTooSlow:
            return "The search " + limit_ + ". Shorten the value or simplify the pattern: " + text::abbreviated(pattern_);
    }
    return {};
}

std::optional<std::string> resolvedInputValue(const PromptDocument& prompt, const RawInputs& rawInputs,
                                              std::string_view name) {
    if (const auto raw = rawInputs.find(name); raw != rawInputs.end() && !text::isBlank(raw->second)) {
        return raw->second;
    }
    if (const auto declared = prompt.inputs.find(name);
        declared != prompt.inputs.end() && declared->second.defaultValue) {
        std::string fallback = declared->second.defaultValue->stringValue();
        if (!text::isBlank(fallback)) return fallback;
    }
    return std::nullopt;
}

std::optional<std::string> firstEnumChoice(const InputDefinition& definition) {
    if (definition.type != InputType::enum_ || !definition.enumValues || definition.enumValues->empty()) {
        return std::nullopt;
    }
    return definition.enumValues->front();
}

InputValues effectiveInputs(const PromptDocument& prompt, const RawInputs& rawInputs) {
    InputValues values;
    for (const auto& [name, definition] : prompt.inputs) {
        if (auto value = resolvedInputValue(prompt, rawInputs, name)) {
            values.emplace(name, definition.type == InputType::number ? text::trim(*value) : std::move(*value));
        }
    }
    return values;
}

std::optional<InputValidationIssue> validationIssue(const InputDefinition& definition,
                                                    const std::optional<std::string>& resolved) {
    if (!resolved) {
        if (definition.required) return InputValidationIssue::missingRequired();
        return std::nullopt;
    }
    const std::string value = text::trim(*resolved);
    if (definition.type == InputType::number && !parseCDouble(value)) {
        return InputValidationIssue::invalidNumber();
    }
    // As typed: the run hands the value on untrimmed, and the place named is in the field.
    if (definition.type == InputType::json) {
        if (auto issue = jsonIssue(*resolved)) return issue;
    }
    if (definition.type == InputType::enum_ && definition.enumValues && !definition.enumValues->empty()) {
        const auto& allowed = *definition.enumValues;
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&](const std::string& entry) { return text::canonicalEquals(value, entry); })) {
            return InputValidationIssue::invalidEnum(allowed);
        }
    }
    if (definition.pattern) {
        // A pattern that does not compile is the Promptfile's problem, not the person's.
        if (const auto regex = Regex::compile(*definition.pattern)) return wholeValueIssue(*regex, value);
    }
    return std::nullopt;
}

InputValidationIssues validationIssues(const PromptDocument& prompt, const RawInputs& rawInputs) {
    InputValidationIssues issues;
    for (const auto& [name, definition] : prompt.inputs) {
        if (auto issue = validationIssue(definition, resolvedInputValue(prompt, rawInputs, name))) {
            issues.emplace(name, std::move(*issue));
        }
    }
    return issues;
}

}  // namespace velto::app
