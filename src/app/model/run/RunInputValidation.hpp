#pragma once

// The run sheet's checks of the text a person typed for each declared input, and the values a
// run takes from it (the RunInputValidator rules). The checks are the renderer's own
// (TemplateRenderer::checkInput), made on the values the run hands the renderer: the sheet
// lets a run start exactly when render takes its values (as `velto render` does the same
// values), and says why not as the first problem render finds. Pure, and safe on any thread:
// the sheet checks each change once, on a worker, as a pattern's search takes time in
// proportion to the value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::app {

// The text typed for each input, by name. Names the prompt does not declare are never read.
using RawInputs = text::CanonicalMap<std::string>;

// At most one per input.
class InputValidationIssue {
public:
    enum class Kind {
        missingRequired,
        invalidNumber,
        invalidBoolean,
        invalidJson,
        invalidEnum,
        patternMismatch,
        patternTooSlow,
        refused
    };

    static InputValidationIssue missingRequired() { return InputValidationIssue(Kind::missingRequired, {}, {}); }
    static InputValidationIssue invalidNumber() { return InputValidationIssue(Kind::invalidNumber, {}, {}); }
    // A value the renderer takes for neither true nor false (a default of "maybe").
    static InputValidationIssue invalidBoolean() { return InputValidationIssue(Kind::invalidBoolean, {}, {}); }
    // `where`: what the JSON reader said, from the place it stopped ("line 1, column 2: ...").
    static InputValidationIssue invalidJson(std::string where) {
        return InputValidationIssue(Kind::invalidJson, {}, {}, std::move(where));
    }
    // `allowed` as the Promptfile declares it.
    static InputValidationIssue invalidEnum(std::vector<std::string> allowed) {
        return InputValidationIssue(Kind::invalidEnum, std::move(allowed), {});
    }
    // `pattern` as the Promptfile declares it.
    static InputValidationIssue patternMismatch(std::string pattern) {
        return InputValidationIssue(Kind::patternMismatch, {}, std::move(pattern));
    }
    // Any other problem the renderer finds, in its own words.
    static InputValidationIssue refused(std::string message) {
        return InputValidationIssue(Kind::refused, {}, {}, std::move(message));
    }
    // The search was stopped at `limit` before it knew: the value may match.
    static InputValidationIssue patternTooSlow(std::string pattern, const RegexLimit& limit) {
        InputValidationIssue issue(Kind::patternTooSlow, {}, std::move(pattern));
        issue.limit_ = limit.described();
        return issue;
    }

    Kind kind() const noexcept { return kind_; }
    const std::vector<std::string>& allowed() const noexcept { return allowed_; }
    const std::string& pattern() const noexcept { return pattern_; }
    // Where and why a JSON value is not valid; what the renderer said of a value it refused.
    const std::string& detail() const noexcept { return detail_; }

    // One sentence that tells how to fix it: "Provide a value to continue.", "Allowed: a, b.", ...
    std::string hint() const;

    friend bool operator==(const InputValidationIssue&, const InputValidationIssue&) = default;

private:
    InputValidationIssue(Kind kind, std::vector<std::string> allowed, std::string pattern, std::string detail = {})
        : kind_(kind), allowed_(std::move(allowed)), pattern_(std::move(pattern)), detail_(std::move(detail)) {}

    Kind kind_;
    std::vector<std::string> allowed_;
    std::string pattern_;
    std::string detail_;
    std::string limit_;  // the bound a stopped search met, as RegexLimit::described() says it
};

using InputValidationIssues = text::CanonicalMap<InputValidationIssue>;

// The value the checks and the run use for `name`: the typed text exactly as typed when it
// is not blank or is one of the input's choices, else the text form of the declared default
// when that is not blank, else nothing. Blank is empty once Unicode white space and line
// breaks are trimmed: a field left blank stands for the default.
std::optional<std::string> resolvedInputValue(const PromptDocument& prompt, const RawInputs& rawInputs,
                                              std::string_view name);

// The value an enum input takes when it has none: its first choice. Nothing for an input of
// another type or an enum with no choices. The run sheet fills it in, and the run-prompt
// intent runs with it.
std::optional<std::string> firstEnumChoice(const InputDefinition& definition);

// The values a run hands to the runner and records: one per declared input that resolves
// to a value, unconverted and untrimmed, except a number's, which goes without the white
// space around it: a number field's stray space is no reason to refuse the run.
InputValues effectiveInputs(const PromptDocument& prompt, const RawInputs& rawInputs);

// The issue of each declared input that has one; empty means the run may start. Each is the
// first problem the renderer finds with the input's effective value, or with its default
// when it has none (a search that was stopped is an issue of its own, never a pass); a JSON
// value's issue says where the JSON reader stopped. Callers list them in the order of
// prompt.inputKeys(), which is also the order of the map.
InputValidationIssues validationIssues(const PromptDocument& prompt, const RawInputs& rawInputs);

}  // namespace velto::app
