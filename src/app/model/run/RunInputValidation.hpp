#pragma once

// The run sheet's own checks of the text a person typed for each declared input, and the
// values a run takes from it (the RunInputValidator rules). Pure, and safe on any thread: the
// sheet checks each change once, on a worker, as a pattern's search takes time in proportion
// to the value. The runner validates once more with the renderer's rules when the run
// starts; the two sets differ (a pattern here must cover the whole trimmed value, the
// renderer only searches) and neither replaces the other.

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
    enum class Kind { missingRequired, invalidNumber, invalidJson, invalidEnum, patternMismatch, patternTooSlow };

    static InputValidationIssue missingRequired() { return InputValidationIssue(Kind::missingRequired, {}, {}); }
    static InputValidationIssue invalidNumber() { return InputValidationIssue(Kind::invalidNumber, {}, {}); }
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
    // The search was stopped at `limit` before it knew: the value may match.
    static InputValidationIssue patternTooSlow(std::string pattern, const RegexLimit& limit) {
        InputValidationIssue issue(Kind::patternTooSlow, {}, std::move(pattern));
        issue.limit_ = limit.described();
        return issue;
    }

    Kind kind() const noexcept { return kind_; }
    const std::vector<std::string>& allowed() const noexcept { return allowed_; }
    const std::string& pattern() const noexcept { return pattern_; }
    // Where and why a JSON value is not valid.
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
// is not blank, else the text form of the declared default when that is not blank, else
// nothing. Blank is empty once Unicode white space and line breaks are trimmed.
std::optional<std::string> resolvedInputValue(const PromptDocument& prompt, const RawInputs& rawInputs,
                                              std::string_view name);

// The value an enum input takes when it has none: its first choice. Nothing for an input of
// another type or an enum with no choices. The run sheet fills it in, and the run-prompt
// intent runs with it.
std::optional<std::string> firstEnumChoice(const InputDefinition& definition);

// The values a run hands to the runner and records: one per declared input that resolves
// to a value, unconverted and untrimmed, except a number's, which goes trimmed as the checks
// read it: the runner takes " 42 " for a text.
InputValues effectiveInputs(const PromptDocument& prompt, const RawInputs& rawInputs);

// The issue of one declared input whose value resolved to `resolved`, if it has one. The
// first failing check wins: missing (required only), number, JSON (the value as typed, read
// once by the library's JSON reader, which builds nothing), enum list, whole-value pattern
// (a search that was stopped is an issue of its own, never a pass).
std::optional<InputValidationIssue> validationIssue(const InputDefinition& definition,
                                                    const std::optional<std::string>& resolved);

// The issue of each declared input that has one; empty means the run may start. Callers
// list them in the order of prompt.inputKeys(), which is also the order of the map.
InputValidationIssues validationIssues(const PromptDocument& prompt, const RawInputs& rawInputs);

}  // namespace velto::app
