/*
 * Decides which literal pieces of a raw prompt may become inputs, either by checking a plan's
 * candidates or by finding numbers through two fixed phrases. validatedCandidates trims each plan
 * literal, looks for all the concrete ones in one search of the prompt, then normalises names,
 * drops repeated names and settles type, flags and description. numericFallbackCandidates pairs
 * firstMatchGroups with countStandaloneOccurrences, so a number is offered only when it stands
 * alone exactly once. The remaining helpers derive a literal's type, default, name and
 * description.
 */
#include "veltokit/generation/ScaffoldVariableCandidates.hpp"

#include <array>
#include <set>

#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/ScaffoldText.hpp"

namespace velto::scaffold {
namespace {

// Whole-literal matches after lower-casing: a literal equal to one of these counts as concrete
// even with no digit or capital.
constexpr std::array<std::string_view, 11> kConcreteWords = {
    "staging", "production", "development", "dev", "qa", "english", "spanish", "json", "html", "markdown", "xml"};

// Case-insensitive through firstMatchGroups; group 1 is the count, so "Ask up to 3 questions"
// gives "3".
constexpr std::string_view kQuestionPattern = "ask\\s+up\\s+to\\s+(\\d+)\\s+questions?";
// Two groups, the ends of the range: "next 2-4 actions" and "next 2 to 4 actions" both give "2"
// and "4"; the separator may also be an en dash or an em dash.
constexpr std::string_view kActionPattern = "next\\s+(\\d+)\\s*(?:-|\u2013|\u2014|to)\\s*(\\d+)\\s+actions?";

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Fallback inputs are optional numbers; standaloneNumber limits replacement to an occurrence with
// no digit beside it.
ResolvedCandidate numericCandidate(std::string name, std::string literal, std::string description) {
    ResolvedCandidate candidate;
    candidate.name = std::move(name);
    candidate.literal = std::move(literal);
    candidate.type = InputType::number;
    candidate.required = false;
    candidate.replacement = PromptReplacementPolicy::first;
    candidate.description = std::move(description);
    candidate.standaloneNumber = true;
    return candidate;
}

}  // namespace

std::vector<ResolvedCandidate> validatedCandidates(const PromptScaffoldPlan* plan, std::string_view rawPrompt,
                                                   std::int64_t maxVariables) {
    std::vector<ResolvedCandidate> result;
    if (maxVariables <= 0 || plan == nullptr) return result;
    // The literals that may pass are all looked for in one pass over the prompt: a plan can
    // hold tens of thousands, and a search of the prompt for each took minutes.
    std::vector<std::string> literals;
    // Reserved up front so no push_back reallocates: the views in `wanted` point into these
    // strings, and moving a short string would leave them dangling.
    literals.reserve(plan->variables.size());
    std::vector<std::string_view> wanted;
    wanted.reserve(plan->variables.size());
    for (const PromptVariableCandidate& candidate : plan->variables) {
        literals.push_back(text::trim(candidate.literal));
        const std::string& literal = literals.back();
        // An empty view marks a literal that cannot pass; containedLiterals never reports an empty
        // literal, and `contained[i]` still lines up with plan->variables[i].
        wanted.emplace_back(!literal.empty() && isConcreteLiteral(literal) ? std::string_view(literal) : std::string_view());
    }
    const std::vector<bool> contained = containedLiterals(wanted, rawPrompt);

    std::set<std::string> used;
    for (std::size_t i = 0; i < plan->variables.size(); ++i) {
        // The limit counts kept candidates only, so a rejected candidate does not use up a slot.
        if (static_cast<std::int64_t>(result.size()) >= maxVariables) break;
        if (!contained[i]) continue;
        const PromptVariableCandidate& candidate = plan->variables[i];
        std::string name = normalizeVariableName(candidate.name);
        // A repeated normalised name drops the later candidate: "Env" and "env" both become "env",
        // and only the first stays.
        if (name.empty() || !used.insert(name).second) continue;

        ResolvedCandidate resolved;
        // A type given by the plan wins; otherwise it is inferred from the trimmed literal, which
        // must be read here before it is moved out below.
        resolved.type = candidate.type ? *candidate.type : inferInputType(literals[i]);
        resolved.name = std::move(name);
        resolved.literal = std::move(literals[i]);
        resolved.required = candidate.required.value_or(false);
        resolved.replacement = candidate.replacement.value_or(PromptReplacementPolicy::first);
        resolved.description = normalizeDescription(candidate.description);
        result.push_back(std::move(resolved));
    }
    return result;
}

std::vector<ResolvedCandidate> numericFallbackCandidates(std::string_view rawPrompt, std::int64_t maxVariables) {
    std::vector<ResolvedCandidate> result;
    if (maxVariables < 1) return result;
    const auto roomLeft = [&] { return static_cast<std::int64_t>(result.size()) < maxVariables; };

    // Only the first match is used, and its number must stand alone once in the whole prompt: with
    // "ask up to 3 questions" and "3 days" in one prompt, nothing is offered.
    if (const auto groups = firstMatchGroups(kQuestionPattern, rawPrompt); groups && !groups->empty()) {
        const std::string& n = (*groups)[0];
        if (countStandaloneOccurrences(n, rawPrompt) == 1) {
            result.push_back(numericCandidate("max_questions", n, "Maximum clarifying questions"));
        }
    }

    if (roomLeft()) {
        if (const auto groups = firstMatchGroups(kActionPattern, rawPrompt); groups && groups->size() >= 2) {
            const std::string& a = (*groups)[0];
            const std::string& b = (*groups)[1];
            // Both ends must be unique, so "next 3-3 actions" counts 3 twice and offers neither.
            if (countStandaloneOccurrences(a, rawPrompt) == 1 && countStandaloneOccurrences(b, rawPrompt) == 1) {
                result.push_back(numericCandidate("min_actions", a, "Minimum next actions"));
                if (roomLeft()) result.push_back(numericCandidate("max_actions", b, "Maximum next actions"));
            }
        }
    }

    if (static_cast<std::int64_t>(result.size()) > maxVariables) result.resize(static_cast<std::size_t>(maxVariables));
    return result;
}

AnyCodableValue defaultValueForLiteral(std::string_view literal, InputType type) {
    switch (type) {
        case InputType::boolean: {
            const std::string lowered = text::lowercased(literal);
            if (lowered == "true") return AnyCodableValue::boolean(true);
            if (lowered == "false") return AnyCodableValue::boolean(false);
            break;
        }
        case InputType::number:
            // The integer parse comes first, so "5" stays an integer rather than 5.0.
            if (const auto integer = parseInt64(literal)) return AnyCodableValue::integer(*integer);
            // Only finite decimal spellings: "nan", "inf" or a hexadecimal float from a
            // model's literal would otherwise become a default that renders as "nan".
            if (const auto number = parseFiniteDecimal(literal)) return AnyCodableValue::number(*number);
            break;
        default:
            break;
    }
    return AnyCodableValue::string(std::string(literal));
}

bool isConcreteLiteral(std::string_view literal) {
    // Length in graphemes, not bytes.
    if (text::graphemeCount(literal) > 80) return false;
    if (literal.find('\n') != std::string_view::npos) return false;
    static const auto digit = Regex::compile("\\d");
    static const auto colour = Regex::compile("^#[0-9a-fA-F]{3,8}$");
    static const auto amount = Regex::compile("^\\$\\d+(\\.\\d+)?[kKmM]?$");
    // A digit anywhere makes the literal concrete, as in "v2 release notes".
    if (patternMatches(digit, literal)) return true;
    if (patternMatches(colour, literal)) return true;
    if (patternMatches(amount, literal)) return true;

    const std::string lowered = text::lowercased(literal);
    for (std::string_view word : kConcreteWords) {
        if (lowered == word) return true;
    }

    // Counts space-separated pieces; leading, trailing or repeated spaces add no empty piece, and
    // `start <= size` lets the last piece be counted before start passes the end.
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start <= literal.size()) {
        std::size_t end = literal.find(' ', start);
        if (end == std::string_view::npos) end = literal.size();
        if (end > start) ++pieces;
        start = end + 1;
    }
    if (pieces > 3) return false;

    const auto scalars = text::codePoints(literal);
    // Up to three pieces that begin with an upper-case character count as a name, as in "Acme
    // Corp"; "use the api" does not.
    return !scalars.empty() && text::isUppercase(scalars.front());
}

std::string normalizeVariableName(std::string_view name) {
    std::string result = asciiWords(text::lowercased(name), '_');
    // A name may not start with a digit: "2nd step" becomes "2nd_step", then "value_2nd_step".
    if (!result.empty() && result.front() >= '0' && result.front() <= '9') result.insert(0, "value_");
    return result;
}

InputType inferInputType(std::string_view literal) {
    // Checked in this order, so "1" is a number before it could be anything else, and "True" is a
    // boolean however long its line.
    if (parseInt64(literal)) return InputType::number;
    // Finite decimal spellings only: a literal such as "Nan" or "Inf" is a word.
    if (parseFiniteDecimal(literal)) return InputType::number;
    const std::string lowered = text::lowercased(literal);
    if (lowered == "true" || lowered == "false") return InputType::boolean;
    if (literal.find('\n') != std::string_view::npos) return InputType::text;
    if (text::graphemeCount(literal) > 48) return InputType::text;
    return InputType::string;
}

std::optional<std::string> normalizeDescription(const std::optional<std::string>& description) {
    if (!description) return std::nullopt;
    std::string trimmed = text::trim(*description);
    const std::size_t length = text::graphemeCount(trimmed);
    if (length == 0 || length > 120) return std::nullopt;
    return trimmed;
}

std::optional<std::vector<std::string>> firstMatchGroups(std::string_view pattern, std::string_view text) {
    // Compiled on every call, unlike the static patterns in isConcreteLiteral.
    const auto regex = Regex::compile(pattern, /*caseInsensitive=*/true);
    if (!regex) return std::nullopt;
    const auto match = regex->firstMatch(text);
    if (!match || match->groups.empty()) return std::nullopt;
    std::vector<std::string> groups;
    // Groups that took no part are skipped, so the list can be shorter than the pattern's group
    // count; callers check its size before indexing.
    for (std::size_t i = 1; i <= match->groups.size(); ++i) {
        if (const auto group = match->group(text, i)) groups.emplace_back(*group);
    }
    return groups;
}

std::string standaloneNumberPattern(std::string_view number) {
    // The digit look-behind and look-ahead mean "3" finds nothing in "2023" but does find the 3 of
    // "3 questions".
    std::string pattern = "(?<!\\d)";
    for (char c : number) {
        // Quote ASCII punctuation; letters, digits and non-ASCII text stand for themselves.
        if (static_cast<unsigned char>(c) < 0x80 && !isAsciiAlphanumeric(c)) pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern += "(?!\\d)";
    return pattern;
}

std::size_t countStandaloneOccurrences(std::string_view number, std::string_view text) {
    const auto regex = Regex::compile(standaloneNumberPattern(number));
    // A pattern that fails to compile counts as no occurrence, so the fallback then offers
    // nothing.
    return regex ? regex->allMatches(text).size() : 0;
}

}  // namespace velto::scaffold
