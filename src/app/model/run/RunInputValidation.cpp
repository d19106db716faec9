/*
 * Turns what a person typed into the values a run uses, and the renderer's verdicts into issues
 * the sheet can show. resolvedInputValue picks the typed text or the declared default for one
 * input. effectiveInputs gathers those values for every declared input. validationIssues runs
 * TemplateRenderer::checkInput on those same values and turns each RenderError into an
 * InputValidationIssue through issueOf. hint then turns an issue into a sentence that tells how to
 * fix it.
 */
#include "app/model/run/RunInputValidation.hpp"

#include <algorithm>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// How many characters of the list of choices a hint quotes.
constexpr std::size_t allowedQuoted = 200;

// The sheet's words for the renderer's verdict on an input of `definition`.
InputValidationIssue issueOf(const RenderError& error, const InputDefinition& definition) {
    // Kinds with no issue of their own fall through to refused, which carries the renderer's
    // message. These include a stopped search with no limit, and a type error on a json, string,
    // text or enum input.
    switch (error.kind()) {
        case RenderErrorKind::missingRequiredInput: return InputValidationIssue::missingRequired();
        case RenderErrorKind::invalidEnumValue:
            return InputValidationIssue::invalidEnum(definition.enumValues.value_or(std::vector<std::string>{}));
        case RenderErrorKind::patternMismatch:
            return InputValidationIssue::patternMismatch(definition.pattern.value_or(""));
        case RenderErrorKind::patternTooSlow:
            // A stopped search needs its limit to be described; without one it is reported as
            // refused.
            if (error.limit()) return InputValidationIssue::patternTooSlow(definition.pattern.value_or(""), *error.limit());
            break;
        case RenderErrorKind::invalidInputType:
            switch (definition.type) {
                case InputType::number: return InputValidationIssue::invalidNumber();
                case InputType::boolean: return InputValidationIssue::invalidBoolean();
                case InputType::json:
                case InputType::string:
                case InputType::text:
                case InputType::enum_: break;
            }
            break;
        case RenderErrorKind::invalidJson:
            // The reader's own words from where it stopped ("line 1, column 2: syntax error ...").
            return InputValidationIssue::invalidJson(error.values().size() > 2 ? error.values()[2] : error.what());
        case RenderErrorKind::invalidPattern:
        case RenderErrorKind::promptTooLarge:
        case RenderErrorKind::unknownInput: break;
    }
    // The catch-all for every case above that breaks out of the switch.
    return InputValidationIssue::refused(error.what());
}

}  // namespace

std::string InputValidationIssue::hint() const {
    switch (kind_) {
        case Kind::missingRequired: return "Provide a value to continue.";
        case Kind::invalidNumber: return "Use numeric input such as 42 or 3.14.";
        case Kind::invalidBoolean: return "Use true or false, yes or no, 1 or 0: the switch sets true or false.";
        case Kind::invalidJson: {
            const bool located = detail_.starts_with("line ");
            return text::abbreviated((located ? "Not valid JSON at " : "Not valid JSON: ") + detail_, 300);
        }
        case Kind::invalidEnum:
            if (allowed_.empty()) return "Choose one value from the list.";
            // The quoted list is cut to allowedQuoted (200) characters, so a long enum cannot make
            // the hint huge.
            return "Allowed: " + quotedAllowedValues(allowed_, allowedQuoted) + ".";
        case Kind::patternMismatch: return "Expected pattern: " + text::abbreviated(pattern_);
        case Kind::patternTooSlow:
            // limit_ is the text that RegexLimit::described() gave when the issue was made.
            return "The search " + limit_ + ". Shorten the value or simplify the pattern: " + text::abbreviated(pattern_);
        case Kind::refused: return detail_;
    }
    // Reached only for a Kind value outside the enumerators; it yields an empty hint.
    return {};
}

std::optional<std::string> resolvedInputValue(const PromptDocument& prompt, const RawInputs& rawInputs,
                                              std::string_view name) {
    // Looked up once; used both to test for a choice and to find the default.
    const auto declared = prompt.inputs.find(name);
    if (const auto raw = rawInputs.find(name); raw != rawInputs.end()) {
        // A choice is a value however it is spelt: " " picked from the list is not a blank field.
        const auto isChoice = [&] {
            if (declared == prompt.inputs.end() || !declared->second.enumValues) return false;
            const auto& choices = *declared->second.enumValues;
            return std::find(choices.begin(), choices.end(), raw->second) != choices.end();
        };
        // For example, " " is kept when the choices are [" ", "a"]. With no such choice it counts
        // as blank and the default is tried.
        if (!text::isBlank(raw->second) || isChoice()) return raw->second;
    }
    if (declared != prompt.inputs.end() && declared->second.defaultValue) {
        // The default in text form; a blank default gives no value at all.
        std::string fallback = declared->second.defaultValue->stringValue();
        if (!text::isBlank(fallback)) return fallback;
    }
    return std::nullopt;
}

std::optional<std::string> firstEnumChoice(const InputDefinition& definition) {
    // Only an enum input with at least one choice has a first choice.
    if (definition.type != InputType::enum_ || !definition.enumValues || definition.enumValues->empty()) {
        return std::nullopt;
    }
    return definition.enumValues->front();
}

InputValues effectiveInputs(const PromptDocument& prompt, const RawInputs& rawInputs) {
    InputValues values;
    for (const auto& [name, definition] : prompt.inputs) {
        if (auto value = resolvedInputValue(prompt, rawInputs, name)) {
            // " 42 " for a number becomes "42"; " hi " for a text input is kept with its spaces.
            values.emplace(name, definition.type == InputType::number ? text::trim(*value) : std::move(*value));
        }
    }
    return values;
}

InputValidationIssues validationIssues(const PromptDocument& prompt, const RawInputs& rawInputs) {
    // The renderer checks exactly the values a run would hand it, so the verdict matches the run.
    const InputValues values = effectiveInputs(prompt, rawInputs);
    const TemplateRenderer renderer;
    InputValidationIssues issues;
    for (const auto& [name, definition] : prompt.inputs) {
        try {
            // The first RenderError thrown gives the input's single issue. An exception of any
            // other type is not caught and leaves validationIssues.
            renderer.checkInput(name, definition, values);
        } catch (const RenderError& error) {
            issues.emplace(name, issueOf(error, definition));
        }
    }
    return issues;
}

}  // namespace velto::app
