#pragma once

// The support casefile: a Markdown report with front matter that a user saves into the
// workspace and sends to support, and the e-mail draft that names it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/SupportRoute.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto::app {

enum class CaseSeverity { low, medium, high };
enum class CaseReproducibility { always, sometimes, once };

inline constexpr std::array allCaseSeverities{CaseSeverity::low, CaseSeverity::medium, CaseSeverity::high};
inline constexpr std::array allCaseReproducibilities{CaseReproducibility::always, CaseReproducibility::sometimes,
                                                     CaseReproducibility::once};

// Raw values are the case names ("medium"); display titles capitalise them ("Medium").
std::string_view rawValue(CaseSeverity severity);
std::string_view rawValue(CaseReproducibility reproducibility);
std::string_view displayTitle(CaseSeverity severity);
std::string_view displayTitle(CaseReproducibility reproducibility);

// The escalation form, as typed.
struct SupportCase {
    std::string issueSummary;
    CaseSeverity severity = CaseSeverity::medium;
    CaseReproducibility reproducibility = CaseReproducibility::always;
    std::string workspacePath;
    std::string supportPackPath;  // a path or a link
    std::string errorText;
    std::string steps;
    std::string expected;
    std::string actual;

    friend bool operator==(const SupportCase&, const SupportCase&) = default;
};

// What a casefile and the e-mail draft take from the rest of the window.
struct SupportCaseContext {
    SupportCategory category = SupportCategory::core;
    SupportSurface surface = SupportSurface::app;
    std::string workspacePathForCommands;  // see workspacePathForCommands()
    std::string preferredCommand;          // see preferredCommand()
    std::optional<std::string> generatedSupportPackPath;
};

struct Casefile {
    std::string text;
    std::string fileName;
};

// `text` trimmed of white space and line breaks, or `fallback` when that leaves nothing.
std::string normalized(std::string_view text, std::string_view fallback);

// The casefile's own slug: lower-cased; each character (grapheme) that is not a letter or
// a number becomes "-"; runs of "-" collapse; "-" trimmed from the ends; the first 48
// characters (a "-" at the cut stays); "support-case" when nothing is left.
std::string casefileSlug(std::string_view text);

// The typed support pack, else the last generated one, else "<not provided>".
std::string supportPackValue(const SupportCase& form, const std::optional<std::string>& generatedSupportPackPath);

// The casefile text (lines joined by "\n", no final line break; values inserted as they
// are) and its name "support-case-<UTC date>-<slug>.velto.case.md".
Casefile makeCasefile(const SupportCase& form, const SupportCaseContext& context, Instant generatedAt);

// "mailto:<support address>?subject=...&body=..." with subject and body percent-encoded
// outside the unreserved characters, so "&", "=", "+" and "?" in them survive. Names the
// saved casefile's path, or "<not saved>". Absent when no address can be formed.
std::optional<std::string> supportEmailURL(const SupportCase& form, const SupportCaseContext& context,
                                           const std::optional<std::string>& savedCasefilePath);

}  // namespace velto::app
