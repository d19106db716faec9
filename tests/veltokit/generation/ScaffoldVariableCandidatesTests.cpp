/*
 * Checks how a plan's proposed variables become resolved candidates for a prompt, and the small
 * rules behind that. validatedCandidates walks the plan's variables in order: it normalises each
 * name, trims each literal, keeps only concrete literals found verbatim in the prompt, fills type,
 * required flag, replacement policy and description, and stops at a maximum count.
 * containedLiterals answers, in one call, which of many byte strings occur in a text, and is
 * checked against std::string::find on random input. The numeric fallback builds candidates from
 * standalone numbers matched by two phrase rules. The remaining tests pin concreteness, name
 * normalisation, type inference, default values, description limits, regex groups and digit-aware
 * counting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/BuildKind.hpp"
#include "veltokit/generation/ScaffoldText.hpp"
#include "veltokit/generation/ScaffoldVariableCandidates.hpp"

namespace velto::scaffold {
namespace {

// Fills only name and literal. The four nullopt fields are type, required, replacement policy and
// description, in that order, and validatedCandidates supplies defaults for them.
PromptVariableCandidate candidate(std::string name, std::string literal) {
    return {std::move(name), std::move(literal), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Every other field of the plan keeps its default, so only the variables affect the result.
PromptScaffoldPlan planWith(std::vector<PromptVariableCandidate> variables) {
    PromptScaffoldPlan plan;
    plan.variables = std::move(variables);
    return plan;
}

// Projects names (and, below, literals) so a vector comparison shows the order of the results.
std::vector<std::string> namesOf(const std::vector<ResolvedCandidate>& candidates) {
    std::vector<std::string> names;
    for (const auto& c : candidates) names.push_back(c.name);
    return names;
}

std::vector<std::string> literalsOf(const std::vector<ResolvedCandidate>& candidates) {
    std::vector<std::string> literals;
    for (const auto& c : candidates) literals.push_back(c.literal);
    return literals;
}

// " Spanish " matches the prompt once trimmed, and "12" infers number. The defaults are required
// false, replacement first and no description. The last field, standaloneNumber, is false for
// candidates that come from a plan.
TEST(ScaffoldValidatedCandidates, FillsDefaultsAndNormalisesEachField) {
    const auto plan = planWith({candidate("Target Language", " Spanish "),
                                {"Count", "12", std::nullopt, true, PromptReplacementPolicy::all, "  How many  "}});
    const auto resolved = validatedCandidates(&plan, "Translate 12 lines into Spanish.", 6);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0], (ResolvedCandidate{"target_language", "Spanish", InputType::string, false,
                                              PromptReplacementPolicy::first, std::nullopt, false}));
    EXPECT_EQ(resolved[1], (ResolvedCandidate{"count", "12", InputType::number, true, PromptReplacementPolicy::all,
                                              "How many", false}));
}

// The plan's explicit string type stands, although "12" alone would infer number.
TEST(ScaffoldValidatedCandidates, KeepsThePlanTypeOverTheInferredOne) {
    const auto plan = planWith({{"n", "12", InputType::string, std::nullopt, std::nullopt, std::nullopt}});
    EXPECT_EQ(validatedCandidates(&plan, "take 12", 6).at(0).type, InputType::string);
}

// Dropped candidates are: a blank literal; "paris", which is neither concrete nor in the
// case-sensitive prompt; "the user", which is present but vague; and the four-word deck title,
// which is present but rejected. The three-word prefix below is accepted.
TEST(ScaffoldValidatedCandidates, DropsLiteralsThatAreEmptyMissingOrNotConcrete) {
    const auto plan = planWith({candidate("a", "   "), candidate("b", "paris"), candidate("c", "the user"),
                                candidate("d", "Quarterly Business Review Deck"), candidate("e", "Lyon")});
    const std::string prompt = "Ask the user about Paris, Lyon and the Quarterly Business Review Deck.";
    EXPECT_EQ(namesOf(validatedCandidates(&plan, prompt, 6)), std::vector<std::string>{"e"});

    const auto concrete = planWith({candidate("deck", "Quarterly Business Review")});
    EXPECT_EQ(validatedCandidates(&concrete, prompt, 6).size(), 1u);
}

// Names are compared after normalisation, so "topic" collides with "Topic" and Paris is kept over
// Lyon. "日本" and "--" normalise to empty and are dropped, which leaves "city" to take Nice.
TEST(ScaffoldValidatedCandidates, FirstCandidateWinsANameAndEmptyNamesAreDropped) {
    const auto plan = planWith({candidate("Topic", "Paris"), candidate("topic", "Lyon"), candidate("\u65e5\u672c", "Nice"),
                                candidate("--", "Nice"), candidate("city", "Nice")});
    const auto resolved = validatedCandidates(&plan, "Paris, Lyon, Nice", 6);
    EXPECT_EQ(namesOf(resolved), (std::vector<std::string>{"topic", "city"}));
    EXPECT_EQ(literalsOf(resolved), (std::vector<std::string>{"Paris", "Nice"}));
}

// A limit of 0 or less returns nothing, and so does a null plan.
TEST(ScaffoldValidatedCandidates, StopsAtMaxVariablesInPlanOrder) {
    const auto plan =
        planWith({candidate("a", "Paris"), candidate("b", "Lyon"), candidate("c", "Nice"), candidate("d", "Metz")});
    const std::string prompt = "Paris Lyon Nice Metz";
    EXPECT_EQ(namesOf(validatedCandidates(&plan, prompt, 2)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(validatedCandidates(&plan, prompt, 0).empty());
    EXPECT_TRUE(validatedCandidates(&plan, prompt, -3).empty());
    EXPECT_TRUE(validatedCandidates(nullptr, prompt, 6).empty());
}

TEST(ScaffoldValidatedCandidates, ContainmentIsCaseSensitive) {
    const auto plan = planWith({candidate("city", "Paris")});
    EXPECT_TRUE(validatedCandidates(&plan, "visit PARIS", 6).empty());
}

// A model's plan may hold tens of thousands of variables, none of them in the prompt: each is
// looked for in one pass over the prompt for all, where a search of the prompt per variable
// took minutes for a prompt of 100 KiB.
TEST(ScaffoldValidatedCandidates, APlanOfTensOfThousandsOfVariablesIsCheckedInOnePass) {
    // Every position of the prompt starts each literal's first twenty bytes.
    const std::string run(20, 'a');
    // The prompt is 35 bytes of words followed by 102,400 'a' bytes. Each decoy matches twenty
    // bytes at nearly every position, then fails at its digits.
    const std::string prompt = "Deploy to staging, then to Lyon 7. " + std::string(100 << 10, 'a');
    std::vector<PromptVariableCandidate> variables;
    for (int i = 0; i < 40000; ++i) variables.push_back(candidate("v" + std::to_string(i), run + std::to_string(i)));
    // The few that are there come last, among a name taken already and literals that are
    // there but not concrete.
    variables.push_back(candidate("city", "Lyon 7"));
    // "City" normalises to the taken "city" and is dropped. "then to" and the all-'a' run are in
    // the prompt but not concrete, so only "city" and "stage" remain.
    variables.push_back(candidate("City", "staging"));
    variables.push_back(candidate("vague", "then to"));
    variables.push_back(candidate("stage", "staging"));
    variables.push_back(candidate("padding", run));
    const auto plan = planWith(std::move(variables));

    std::vector<ResolvedCandidate> resolved;
    // Bounds CPU time rather than wall time. testing::slowerBy multiplies the limit per build
    // kind.
    const auto elapsed = testing::cpuTimeOf([&] { resolved = validatedCandidates(&plan, prompt, 6); });
    EXPECT_EQ(namesOf(resolved), (std::vector<std::string>{"city", "stage"}));
    EXPECT_EQ(literalsOf(resolved), (std::vector<std::string>{"Lyon 7", "staging"}));
    // Milliseconds; a search per variable took tens of seconds.
    EXPECT_LT(elapsed, std::chrono::seconds(3) * testing::slowerBy);
}

// The result holds one bool per literal, in input order, and duplicate literals get their own
// answers. An empty literal is reported as not found, even in an empty text. Bytes are compared
// raw: case, embedded NUL and partial UTF-8 sequences match only byte for byte.
TEST(ScaffoldContainedLiterals, FindsWhatAPlainSearchFinds) {
    using Literals = std::vector<std::string_view>;
    const struct {
        std::string_view text;
        Literals literals;
        std::vector<bool> found;
    } cases[] = {
        {"", {"", "a"}, {false, false}},
        {"abc", {"", "abc", "abcd", "bc", "c", "ac", "abc"}, {false, true, false, true, true, false, true}},
        // Overlapping and nested: a literal inside another's failed match.
        {"aabaaab", {"aab", "aaab", "aaaab", "ab", "ba", "baa", "abaa"}, {true, true, false, true, true, true, true}},
        {"she sells", {"he", "she", "hers", "his", "ells", "e s"}, {true, true, false, false, true, true}},
        // Bytes as they come: case, NUL, the halves of a multi-byte character.
        {std::string_view("Caf\xc3\xa9\0x", 7),
         {"caf", "Caf\xc3", "\xa9", std::string_view("\0x", 2), std::string_view("\xc3\xa9\0y", 4)},
         {false, true, true, true, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(containedLiterals(c.literals, c.text), c.found) << c.text;

    // Random texts and literals over a small alphabet, against a search per literal.
    std::mt19937 random(7);
    // Words of length 0 to most over 'a'–'c'. The three-letter alphabet makes overlaps and nested
    // matches frequent.
    const auto word = [&](std::size_t most) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, most)(random), 'a');
        for (char& ch : w) ch = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random));
        return w;
    };
    for (int round = 0; round < 200; ++round) {
        const std::string text = word(40);
        std::vector<std::string> owned;
        for (int i = 0; i < 30; ++i) owned.push_back(word(6));
        const Literals literals(owned.begin(), owned.end());
        std::vector<bool> expected;
        for (std::string_view literal : literals) {
            // The reference applies the same empty-literal rule as containedLiterals, then uses a
            // plain find.
            expected.push_back(!literal.empty() && text.find(literal) != std::string::npos);
        }
        ASSERT_EQ(containedLiterals(literals, text), expected) << text;
    }
}

// "Line\nbreak 2" is rejected despite its digit, so the line-break rule is checked before the
// digit one. Length 80 passes and 81 fails. A capital initial counts for non-ASCII letters too
// ("École", but not "école"), and runs of spaces reject even "Big  Red   Big Dog".
TEST(ScaffoldIsConcreteLiteral, DecidesByTheFirstRuleThatApplies) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Acme Corp", true},
        {"Paris", true},
        {"JSON", true},
        {"qa", true},
        {"Staging", true},
        {"markdown", true},
        {"A4", true},
        {"#1a2b3c", true},
        {"#fff", true},
        {"$49", true},
        {"$1.5k", true},
        {"\u0663", true},  // an Arabic-Indic digit counts
        {"the user", false},
        {"be concise", false},
        {"Write A Long Formal Letter", false},
        {"paris", false},
        {"", false},
        {"\u00c9cole", true},
        {"\u00e9cole", false},
        {"Line\nbreak 2", false},
        {std::string(81, 'A'), false},
        {std::string(80, 'A'), true},
        {"a  b   c", false},
        {"Big  Red   Big Dog", false},
    };
    for (const auto& [literal, expected] : cases) {
        EXPECT_EQ(isConcreteLiteral(literal), expected) << literal;
    }
}

// Runs of characters other than ASCII letters and digits become one underscore, and edge
// underscores are trimmed. A leading digit gets the "value_" prefix. Non-ASCII letters vanish, so
// a Cyrillic name yields "", which validatedCandidates then drops.
TEST(ScaffoldNormalizeVariableName, MapsToLowerSnakeCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Target Language", "target_language"},
        {"2nd Item", "value_2nd_item"},
        {"__a--b__", "a_b"},
        {"Caf\u00e9", "caf"},
        {"\u041c\u043e\u0441\u043a\u0432\u0430", ""},
        {"max_questions", "max_questions"},
        {"A__B", "a_b"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(normalizeVariableName(name), expected) << name;
    }
}

// The twenty-digit integer exceeds std::int64_t yet is still a number, while "1e999" overflows to
// infinity and is not. Boolean words match without case. A line break or more than 48 characters
// makes text, with 48 still string.
TEST(ScaffoldInferInputType, NumbersAreIntegersOrFiniteDecimalsOnly) {
    const std::vector<std::pair<std::string, InputType>> cases = {
        {"12", InputType::number},
        {"+12", InputType::number},
        {"-7", InputType::number},
        {"2.50", InputType::number},
        {"1e3", InputType::number},
        {".5", InputType::number},
        {"99999999999999999999", InputType::number},
        {"TRUE", InputType::boolean},
        {"false", InputType::boolean},
        // Words the C conversion would read as numbers stay words.
        {"Nan", InputType::string},
        {"Inf", InputType::string},
        {"infinity", InputType::string},
        {"0x1A", InputType::string},
        {"0x1p3", InputType::string},
        {"1e999", InputType::string},
        {"two\nlines", InputType::text},
        {std::string(49, 'x'), InputType::text},
        {std::string(48, 'x'), InputType::string},
        {"1,5", InputType::string},
    };
    for (const auto& [literal, expected] : cases) {
        EXPECT_EQ(inferInputType(literal), expected) << literal;
    }
}

// An integer form, sign included, gives an integer value. A decimal point or exponent gives a
// double, as 1e3 gives 1000.0. Under number or boolean type, anything unparsable falls back to the
// literal as a string, and string and enum types keep the literal as it is.
TEST(ScaffoldDefaultValueForLiteral, FollowsTheType) {
    EXPECT_EQ(defaultValueForLiteral("2.50", InputType::number), AnyCodableValue::number(2.5));
    EXPECT_EQ(defaultValueForLiteral("12", InputType::number), AnyCodableValue::integer(12));
    EXPECT_EQ(defaultValueForLiteral("+12", InputType::number), AnyCodableValue::integer(12));
    EXPECT_EQ(defaultValueForLiteral("1e3", InputType::number), AnyCodableValue::number(1000.0));
    EXPECT_EQ(defaultValueForLiteral("Twelve", InputType::number), AnyCodableValue::string("Twelve"));
    EXPECT_EQ(defaultValueForLiteral("Nan", InputType::number), AnyCodableValue::string("Nan"));
    EXPECT_EQ(defaultValueForLiteral("inf", InputType::number), AnyCodableValue::string("inf"));
    EXPECT_EQ(defaultValueForLiteral("0x10", InputType::number), AnyCodableValue::string("0x10"));
    EXPECT_EQ(defaultValueForLiteral("TRUE", InputType::boolean), AnyCodableValue::boolean(true));
    EXPECT_EQ(defaultValueForLiteral("False", InputType::boolean), AnyCodableValue::boolean(false));
    EXPECT_EQ(defaultValueForLiteral("yes", InputType::boolean), AnyCodableValue::string("yes"));
    EXPECT_EQ(defaultValueForLiteral("12", InputType::string), AnyCodableValue::string("12"));
    EXPECT_EQ(defaultValueForLiteral("true", InputType::enum_), AnyCodableValue::string("true"));
}

// Whitespace including tabs and newlines is trimmed first, and blank input gives nullopt.
TEST(ScaffoldNormalizeDescription, TrimsAndKeepsOneToHundredTwentyCharacters) {
    EXPECT_EQ(normalizeDescription(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizeDescription(std::string(" \n ")), std::nullopt);
    EXPECT_EQ(normalizeDescription(std::string("  Language\t")), "Language");
    EXPECT_EQ(normalizeDescription(std::string(120, 'd')), std::string(120, 'd'));
    EXPECT_EQ(normalizeDescription(std::string(121, 'd')), std::nullopt);
    // Characters, not bytes: 120 emoji are kept.
    std::string emoji;
    for (int i = 0; i < 120; ++i) emoji += "\U0001F600";
    EXPECT_EQ(normalizeDescription(emoji), emoji);
}

// Only the first match counts, and matching ignores case, so "AB" is used rather than "ab". The
// optional (x) group took no part and is left out. A match with no groups, an invalid pattern and
// no match each give nullopt.
TEST(ScaffoldFirstMatchGroups, ReturnsTheGroupsThatTookPart) {
    EXPECT_EQ(firstMatchGroups("(a)(x)?(b)", "AB ab"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(firstMatchGroups("ab", "ab"), std::nullopt);
    EXPECT_EQ(firstMatchGroups("(a", "a"), std::nullopt);
    EXPECT_EQ(firstMatchGroups("(z)", "a"), std::nullopt);
}

// Only adjacent digits hide an occurrence: in "3 of 13, 30 and 3." the 3s inside 13 and 30 are
// hidden and two remain. Letters do not hide one ("x3y"). Arabic-Indic digits hide as ASCII ones
// do, so "١٣" hides its "٣".
TEST(ScaffoldStandaloneNumbers, ADigitOnEitherSideHidesAnOccurrence) {
    EXPECT_EQ(countStandaloneOccurrences("3", "3 of 13, 30 and 3."), 2u);
    EXPECT_EQ(countStandaloneOccurrences("3", "x3y"), 1u);
    EXPECT_EQ(countStandaloneOccurrences("3", "2023"), 0u);
    EXPECT_EQ(countStandaloneOccurrences("12", "12 112 123 12"), 2u);
    EXPECT_EQ(countStandaloneOccurrences("\u0663", "\u0663 \u0661\u0663"), 1u);
}

struct NumericCase {
    std::string prompt;
    std::int64_t maxVariables;
    std::vector<std::string> names;
    std::vector<std::string> literals;
};

// "up to N question(s)" gives max_questions, and "next A to B" or A and B separated by a hyphen,
// en dash or em dash gives min_actions and max_actions. Each number must stand alone exactly once
// in the prompt, or that rule yields nothing ("3 rounds", "3-3", "2 times"), while the other rule
// still applies. maxVariables caps the total in rule order.
TEST(ScaffoldNumericFallback, FindsStandaloneNumbersOfTheTwoRules) {
    const std::vector<NumericCase> cases = {
        {"Ask up to 3 questions", 6, {"max_questions"}, {"3"}},
        {"Ask up to 3 questions in 3 rounds", 6, {}, {}},
        {"ASK UP TO 10 QUESTION first", 6, {"max_questions"}, {"10"}},
        {"Give the next 2 to 4 actions", 6, {"min_actions", "max_actions"}, {"2", "4"}},
        {"next 2\u20134 actions", 6, {"min_actions", "max_actions"}, {"2", "4"}},
        {"next 2 \u2014 4 action", 6, {"min_actions", "max_actions"}, {"2", "4"}},
        {"next 3-3 actions", 6, {}, {}},
        {"next 2-4 actions, 2 times", 6, {}, {}},
        {"next 2-4 actions, 4 times", 6, {}, {}},
        {"Ask up to 3 questions, then the next 2-4 actions.", 6,
         {"max_questions", "min_actions", "max_actions"}, {"3", "2", "4"}},
        {"Ask up to 3 questions, then the next 2-4 actions.", 2, {"max_questions", "min_actions"}, {"3", "2"}},
        // The action rule is not even tried without room.
        {"Ask up to 3 questions, then the next 2-4 actions.", 1, {"max_questions"}, {"3"}},
        {"Ask up to 3 questions, then the next 2-4 actions.", 0, {}, {}},
        {"Ask up to 3 questions, 3 times; next 2-4 actions.", 6, {"min_actions", "max_actions"}, {"2", "4"}},
        // A year that holds the digit does not hide the standalone one.
        {"In 2023, ask up to 3 questions.", 6, {"max_questions"}, {"3"}},
        {"Ask up to \u0663 questions", 6, {"max_questions"}, {"\u0663"}},
        {"No numbers here", 6, {}, {}},
    };
    for (const auto& c : cases) {
        const auto result = numericFallbackCandidates(c.prompt, c.maxVariables);
        EXPECT_EQ(namesOf(result), c.names) << c.prompt << " / " << c.maxVariables;
        EXPECT_EQ(literalsOf(result), c.literals) << c.prompt << " / " << c.maxVariables;
    }
}

// Descriptions are fixed per name. standaloneNumber is true here, unlike candidates from a plan.
TEST(ScaffoldNumericFallback, CandidatesAreOptionalNumbersReplacedOnceWhereTheyStandAlone) {
    const auto result = numericFallbackCandidates("Ask up to 3 questions, then the next 2-4 actions.", 6);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0], (ResolvedCandidate{"max_questions", "3", InputType::number, false,
                                            PromptReplacementPolicy::first, "Maximum clarifying questions", true}));
    EXPECT_EQ(result[1].description, "Minimum next actions");
    EXPECT_EQ(result[2].description, "Maximum next actions");
    for (const auto& c : result) {
        EXPECT_EQ(c.type, InputType::number);
        EXPECT_FALSE(c.required);
        EXPECT_EQ(c.replacement, PromptReplacementPolicy::first);
        EXPECT_TRUE(c.standaloneNumber);
    }
}

}  // namespace
}  // namespace velto::scaffold
