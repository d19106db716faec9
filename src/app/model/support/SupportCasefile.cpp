/*
 * Builds the support casefile and the e-mail draft from the typed form and the window's context.
 * Both makeCasefile and supportEmailURL take the summary and the support pack through summaryValue
 * and supportPackValue, which rest on normalized, so a blank field reads the same in the saved
 * Markdown as in the draft. Enum values become front-matter words and display titles through
 * switches. The slug walks graphemes rather than bytes, so the file name never splits a character.
 */
#include "app/model/support/SupportCasefile.hpp"

#include <vector>

#include "app/model/support/SupportCommands.hpp"
#include "app/model/support/SupportSite.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Url.hpp"

namespace velto::app {

namespace {

// Stands in for any free-text field left blank, and for a support pack neither typed nor
// generated.
constexpr std::string_view notProvided = "<not provided>";
constexpr std::string_view untitledIssue = "Untitled issue";
// Counted in graphemes, not bytes: 48 accented or multi-byte characters make a longer byte string.
constexpr std::size_t slugLength = 48;

// No line break follows the last line, and an empty list gives an empty string; {"a", "", "b"}
// gives "a\n\nb".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// A character counts as a letter or a number by its first code point, so an accented
// letter written with a combining mark stays whole.
bool isLetterOrNumber(const std::string& cluster) {
    const std::vector<char32_t> points = text::codePoints(cluster);
    // A cluster with no code point counts as neither, so it acts as a separator.
    return !points.empty() && (text::isLetter(points.front()) || text::isNumber(points.front()));
}

// A summary that is blank once trimmed becomes "Untitled issue" everywhere it is used: the
// heading, the slug and the e-mail subject.
std::string summaryValue(const SupportCase& form) { return normalized(form.issueSummary, untitledIssue); }

}  // namespace

// The final return in this switch and the three below is reached only for a value outside the
// enum's three cases, such as one made by a cast, and gives an empty view.
std::string_view rawValue(CaseSeverity severity) {
    switch (severity) {
        case CaseSeverity::low: return "low";
        case CaseSeverity::medium: return "medium";
        case CaseSeverity::high: return "high";
    }
    return {};
}

std::string_view rawValue(CaseReproducibility reproducibility) {
    switch (reproducibility) {
        case CaseReproducibility::always: return "always";
        case CaseReproducibility::sometimes: return "sometimes";
        case CaseReproducibility::once: return "once";
    }
    return {};
}

std::string_view displayTitle(CaseSeverity severity) {
    switch (severity) {
        case CaseSeverity::low: return "Low";
        case CaseSeverity::medium: return "Medium";
        case CaseSeverity::high: return "High";
    }
    return {};
}

std::string_view displayTitle(CaseReproducibility reproducibility) {
    switch (reproducibility) {
        case CaseReproducibility::always: return "Always";
        case CaseReproducibility::sometimes: return "Sometimes";
        case CaseReproducibility::once: return "Once";
    }
    return {};
}

std::string normalized(std::string_view text, std::string_view fallback) {
    std::string trimmed = text::trim(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

// Example: "Crash: Save fails!" is lower-cased; ": " becomes one "-", and the "!" adds a trailing
// "-" that is then popped, giving "crash-save-fails". The cut to 48 comes after that trim, so a
// "-" landing at the cut stays.
std::string casefileSlug(std::string_view text) {
    std::vector<std::string> characters;
    for (std::string& cluster : text::graphemes(text::lowercased(text))) {
        if (isLetterOrNumber(cluster)) {
            characters.push_back(std::move(cluster));
        } else if (!characters.empty() && characters.back() != "-") {
            characters.emplace_back("-");  // a run becomes one "-"; none leads
        }
    }
    if (!characters.empty() && characters.back() == "-") characters.pop_back();
    // Text with no letter or number at all, such as "!!!", leaves nothing and takes this fixed
    // name.
    if (characters.empty()) return "support-case";
    if (characters.size() > slugLength) characters.resize(slugLength);
    std::string slug;
    for (const std::string& character : characters) slug += character;
    return slug;
}

std::string supportPackValue(const SupportCase& form, const std::optional<std::string>& generatedSupportPackPath) {
    // The typed path wins once trimmed and non-blank; a generated path is used as given,
    // untrimmed.
    return normalized(form.supportPackPath, generatedSupportPackPath.value_or(std::string(notProvided)));
}

Casefile makeCasefile(const SupportCase& form, const SupportCaseContext& context, Instant generatedAt) {
    // Formatted once, so generated_at and the date in the file name come from the same instant.
    const std::string generated = formatIso8601(generatedAt);
    const std::string summary = summaryValue(form);
    const std::string pack = supportPackValue(form, context.generatedSupportPackPath);
    const std::string command = commandWord(context.preferredCommand);
    const std::string workspace = quotedWorkspaceArgument(context.workspacePathForCommands);
    // Values go in unescaped: a multi-line field spans several lines, including inside the front
    // matter.
    const std::string text = joinedLines({
        "---",
        "category: " + std::string(rawValue(context.category)),
        "surface: " + std::string(rawValue(context.surface)),
        "severity: " + std::string(rawValue(form.severity)),
        "reproducibility: " + std::string(rawValue(form.reproducibility)),
        // As typed, "~" and all: the commands below carry the expanded path.
        "workspace_path: " + normalized(form.workspacePath, context.workspacePathForCommands),
        "support_pack: " + pack,
        "generated_at: " + generated,
        "---",
        "",
        "# Issue Summary",
        summary,
        "",
        "## Error Text",
        normalized(form.errorText, notProvided),
        "",
        "## Steps To Reproduce",
        normalized(form.steps, notProvided),
        "",
        "## Expected Behavior",
        normalized(form.expected, notProvided),
        "",
        "## Actual Behavior",
        normalized(form.actual, notProvided),
        "",
        "## Diagnostics Checklist",
        "- [ ] " + command + " reindex --workspace " + workspace,
        "- [ ] " + command + " doctor --workspace " + workspace + " --json",
        "- [ ] Attach support pack reference (" + pack + ")",
    });
    // The date part of the UTC time, so the name and generated_at agree on the day.
    const std::string fileName =
        "support-case-" + generated.substr(0, 10) + "-" + casefileSlug(summary) + ".velto.case.md";
    return Casefile{text, fileName};
}

std::optional<std::string> supportEmailURL(const SupportCase& form, const SupportCaseContext& context,
                                           const std::optional<std::string>& savedCasefilePath) {
    const std::string summary = summaryValue(form);
    // With a default context this is "core/app"; it appears in both the subject and the body.
    const std::string route = std::string(rawValue(context.category)) + "/" + std::string(rawValue(context.surface));
    const std::string subject = "[Velto Support] " + route + " - " + summary;
    const std::string body = joinedLines({
        "Hi Velto Support,",
        "",
        "Issue summary: " + summary,
        "Category/surface: " + route,
        "Workspace: " + context.workspacePathForCommands,
        "Support pack: " + supportPackValue(form, context.generatedSupportPackPath),
        "Casefile: " + savedCasefilePath.value_or("<not saved>"),
    });
    // A failed parse of the fixed address gives no draft at all rather than a partial link.
    const auto address = Url::parse("mailto:" + std::string(supportEmailAddress));
    if (!address) return std::nullopt;
    // Subject is appended before body, so that order holds in the query string.
    return address->appendingQueryItem("subject", subject).appendingQueryItem("body", body).text();
}

}  // namespace velto::app
