#pragma once

// Which pieces of literal text in a raw prompt may become inputs: the plan's candidates
// after checking, or numbers found in the prompt itself. Used by the scaffold composer;
// exposed here so it can be tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/generation/PromptScaffoldPlan.hpp"
#include "veltokit/models/AnyCodableValue.hpp"
#include "veltokit/models/InputDefinition.hpp"

namespace velto::scaffold {

// A candidate that passed the checks: every field but the description is settled.
struct ResolvedCandidate {
    std::string name;     // normalised, unique among one call's candidates
    std::string literal;  // trimmed, non-empty, found in the prompt
    InputType type = InputType::string;
    bool required = false;
    PromptReplacementPolicy replacement = PromptReplacementPolicy::first;
    std::optional<std::string> description;
    // Numbers found by the fallback: only an occurrence with no digit directly before
    // or after it may be replaced, the same rule that counted it, so the 3 of
    // "ask up to 3 questions" is never taken out of a 2023 earlier in the prompt.
    bool standaloneNumber = false;

    friend bool operator==(const ResolvedCandidate&, const ResolvedCandidate&) = default;
};

// The plan's candidates in plan order, at most `maxVariables` of them (none when it is 0
// or less): the literal trimmed, contained in `rawPrompt` (plain, case-sensitive) and
// concrete; the name normalised, non-empty and not used before.
std::vector<ResolvedCandidate> validatedCandidates(const PromptScaffoldPlan* plan, std::string_view rawPrompt,
                                                   std::int64_t maxVariables);

// max_questions from "ask up to N questions", then min_actions and max_actions from
// "next A-B actions", each only when its number stands alone exactly once in the prompt.
std::vector<ResolvedCandidate> numericFallbackCandidates(std::string_view rawPrompt, std::int64_t maxVariables);

// The default an optional input gets from its literal: a bool for "true"/"false" in any
// case (boolean), an int or a finite decimal double (number); the literal text otherwise.
AnyCodableValue defaultValueForLiteral(std::string_view literal, InputType type);

// Whether a literal looks like a concrete value rather than instruction text.
bool isConcreteLiteral(std::string_view literal);

// Lower-cased, runs of anything but a-z and 0-9 made one "_", "_" trimmed; a leading
// digit gets "value_". Empty when nothing is left.
std::string normalizeVariableName(std::string_view name);

// number for an integer or a finite decimal spelling, boolean for "true"/"false" in any
// case, text when it holds a line feed or is longer than 48 characters, else string.
InputType inferInputType(std::string_view literal);

// Trimmed, kept when it is 1 to 120 characters long.
std::optional<std::string> normalizeDescription(const std::optional<std::string>& description);

// The capture groups (1 upwards, those that took part) of the first case-insensitive
// match; none when the pattern does not compile, nothing matches or it has no groups.
std::optional<std::vector<std::string>> firstMatchGroups(std::string_view pattern, std::string_view text);

// The pattern that finds `number` with no decimal digit directly before or after it.
std::string standaloneNumberPattern(std::string_view number);

// How many times `number` stands alone in `text`.
std::size_t countStandaloneOccurrences(std::string_view number, std::string_view text);

}  // namespace velto::scaffold
