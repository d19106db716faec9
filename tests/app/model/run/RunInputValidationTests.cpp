#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/model/run/RunInputValidation.hpp"
#include "support/BuildKind.hpp"
#include "support/InputDefinitions.hpp"
#include "support/SampleDocument.hpp"

namespace velto::app {

void PrintTo(const InputValidationIssue& issue, std::ostream* os) {
    *os << "InputValidationIssue(\"" << issue.hint() << "\")";
}

namespace {

using Issue = InputValidationIssue;

using velto::testing::enumOf;
using velto::testing::input;
using velto::testing::withDefault;
using velto::testing::withEnum;
using velto::testing::withPattern;

PromptDocument promptWith(InputMap inputs) { return velto::testing::sampleDocument("Body", std::move(inputs)); }

struct Case {
    const char* what;
    InputDefinition input;
    std::optional<std::string> raw;
    std::optional<Issue> expected;
};

TEST(RunInputValidation, EachCheckInItsOrderOnTheTrimmedValue) {
    const std::string nbsp = "\u00A0";
    const std::string lineSeparator = "\u2028";
    const std::vector<Case> cases = {
        // Patterns must cover the whole value with their first match.
        {"first match of an alternation is too short", withPattern(input(InputType::string), "a|ab"), "ab",
         Issue::patternMismatch("a|ab")},
        {"whole match", withPattern(input(InputType::string), "[a-z]+"), "abc", std::nullopt},
        {"anchors change nothing", withPattern(input(InputType::string), "^[a-z]+$"), "abc", std::nullopt},
        {"match covers a prefix only", withPattern(input(InputType::string), "[a-z]+"), "abc1",
         Issue::patternMismatch("[a-z]+")},
        {"no match", withPattern(input(InputType::string), "[0-9]+"), "abc", Issue::patternMismatch("[0-9]+")},
        {"empty first match", withPattern(input(InputType::string), "a*"), "b", Issue::patternMismatch("a*")},
        {"pattern sees the trimmed value", withPattern(input(InputType::text), "[a-z]+"), "  abc\n", std::nullopt},
        {"uncompilable pattern is ignored", withPattern(input(InputType::string), "(["), "anything", std::nullopt},
        // The first branch backtracks without end before the second, which covers the value,
        // is tried: a stopped search is neither a pass nor a mismatch.
        {"runaway search", withPattern(input(InputType::string), "(a+)+c|a+!"), std::string(40, 'a') + "!",
         Issue::patternTooSlow("(a+)+c|a+!", {RegexLimit::Kind::steps, 150'000})},
        // Numbers: the C library's syntax in the C locale, on the trimmed value.
        {"spaces around a number", input(InputType::number), "  42 ", std::nullopt},
        {"trailing point", input(InputType::number), "3.", std::nullopt},
        {"exponent", input(InputType::number), "1e3", std::nullopt},
        {"negative fraction", input(InputType::number), "-0.5", std::nullopt},
        {"hexadecimal", input(InputType::number), "0x1A", std::nullopt},
        {"infinity", input(InputType::number), "INF", std::nullopt},
        {"decimal comma", input(InputType::number), "1,5", Issue::invalidNumber()},
        {"trailing letters", input(InputType::number), "12abc", Issue::invalidNumber()},
        {"inner space", input(InputType::number), "4 2", Issue::invalidNumber()},
        {"a failed number hides the pattern", withPattern(input(InputType::number), "[0-9]+"), "abc", Issue::invalidNumber()},
        {"optional is checked once present", input(InputType::number, false), "abc", Issue::invalidNumber()},
        {"optional left empty", input(InputType::number, false), "", std::nullopt},
        // Enum lists: exact, case-sensitive.
        {"wrong case", enumOf({"low", "high"}), "Low", Issue::invalidEnum({"low", "high"})},
        {"listed", enumOf({"low", "high"}), " high ", std::nullopt},
        {"enum without a list takes anything", input(InputType::enum_), "whatever", std::nullopt},
        {"enum with an empty list takes anything", enumOf({}), "whatever", std::nullopt},
        // Missing values and defaults.
        {"required and blank", input(InputType::string), "   ", Issue::missingRequired()},
        {"required and absent", input(InputType::string), std::nullopt, Issue::missingRequired()},
        {"null default is no default", withDefault(input(InputType::string), AnyCodableValue::null()),
         std::nullopt, Issue::missingRequired()},
        {"empty default is no default", withDefault(input(InputType::string), AnyCodableValue::string("")),
         std::nullopt, Issue::missingRequired()},
        {"blank with NBSP and U+2028 falls back to the default",
         withDefault(input(InputType::number), AnyCodableValue::integer(5)), nbsp + " " + lineSeparator,
         std::nullopt},
        {"the default is checked too", withDefault(enumOf({"a", "b"}), AnyCodableValue::string("c")), std::nullopt,
         Issue::invalidEnum({"a", "b"})},
        {"boolean has no check of its own", input(InputType::boolean), "maybe", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PromptDocument prompt = promptWith({{"field", c.input}});
        RawInputs raw;
        if (c.raw) raw.emplace("field", *c.raw);
        const InputValidationIssues issues = validationIssues(prompt, raw);
        if (c.expected) {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues.at("field"), *c.expected);
        } else {
            EXPECT_TRUE(issues.empty());
        }
    }
}

// A json input is checked as it is typed, as a number is: the hint says where the JSON
// reader stopped, in the value as typed. One pass, whatever the length or the nesting.
TEST(RunInputValidation, AJsonInputThatDoesNotParseSaysWhere) {
    const struct {
        const char* what;
        std::string raw;
        bool required;
        std::optional<std::string> hint;  // how it starts
    } cases[] = {
        {"object", R"( {"a": [1, 2.5, null, true]} )", true, std::nullopt},
        {"a scalar", "42", true, std::nullopt},
        {"a string", R"("text")", false, std::nullopt},
        {"optional, left empty", "", false, std::nullopt},
        {"an object cut short", "{bad", false, "Not valid JSON at line 1, column 2: syntax error"},
        {"a bare word", "extra", false, "Not valid JSON at line 1, column 1: syntax error"},
        {"on the second line", "{\n  \"a\": 1,\n}", true, "Not valid JSON at line 3, column 1: syntax error"},
        {"something after the value", "[1] [2]", true, "Not valid JSON at line 1, column 5: more text after"},
        {"after a line break", "{}\n\n  x", true, "Not valid JSON at line 3, column 3: more text after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PromptDocument prompt = promptWith({{"extra", input(InputType::json, c.required)}});
        const InputValidationIssues issues = validationIssues(prompt, {{"extra", c.raw}});
        if (!c.hint) {
            EXPECT_TRUE(issues.empty()) << issues.begin()->second.hint();
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        const Issue& issue = issues.at("extra");
        EXPECT_EQ(issue.kind(), Issue::Kind::invalidJson);
        EXPECT_TRUE(issue.hint().starts_with(*c.hint)) << issue.hint();
    }

    // A 1 MiB paste, deep or long, is read once and without recursion; the hint stays short.
    const PromptDocument prompt = promptWith({{"extra", input(InputType::json, false)}});
    for (const std::string& raw : {std::string(1 << 20, '['), "[\"" + std::string(1 << 20, 'q') + "\" ]x"}) {
        std::optional<Issue> issue;
        const auto spent = velto::testing::cpuTimeOf([&] {
            const InputValidationIssues issues = validationIssues(prompt, {{"extra", raw}});
            if (!issues.empty()) issue = issues.begin()->second;
        });
        ASSERT_TRUE(issue);
        EXPECT_EQ(issue->kind(), Issue::Kind::invalidJson);
        EXPECT_LE(issue->hint().size(), 1200u);
        EXPECT_LT(spent, std::chrono::milliseconds(2000 * velto::testing::slowerBy));
    }
}

TEST(RunInputValidation, EffectiveInputsKeepTypedTextTrimNumbersAndFallBackToDefaultTexts) {
    const PromptDocument prompt = promptWith({
        {"count", input(InputType::number)},
        {"limit", withDefault(input(InputType::number), AnyCodableValue::integer(5))},
        {"ratio", withDefault(input(InputType::number), AnyCodableValue::number(0.5))},
        {"note", input(InputType::string, false)},
        {"name", input(InputType::string)},
        {"story", input(InputType::text)},
        {"tags", withDefault(input(InputType::json), AnyCodableValue::array({AnyCodableValue::string("b/c")}))},
    });
    const RawInputs raw = {{"count", "  42 \n"}, {"limit", "\u00A0\u2028"}, {"note", ""},
                           {"name", " Ann "},  {"story", "\n once\n"},    {"undeclared", "x"}};

    // A number goes as the checks read it (the runner takes " 42 " for a text); the rest as typed.
    const InputValues expected = {{"count", "42"},     {"limit", "5"},          {"ratio", "0.5"},
                                  {"name", " Ann "},   {"story", "\n once\n"}, {"tags", R"(["b\/c"])"}};
    EXPECT_EQ(effectiveInputs(prompt, raw), expected);
    EXPECT_TRUE(validationIssues(prompt, raw).empty());
}

TEST(RunInputValidation, NoDeclaredInputsGiveNothing) {
    const PromptDocument prompt = promptWith({});
    const RawInputs raw = {{"stray", "value"}};
    EXPECT_TRUE(effectiveInputs(prompt, raw).empty());
    EXPECT_TRUE(validationIssues(prompt, raw).empty());
}

// The run sheet and the run-prompt intent give an enum without a value its first choice;
// no other input takes one, whatever list it carries.
TEST(RunInputValidation, OnlyAnEnumWithChoicesHasAFirstChoice) {
    const struct {
        const char* what;
        InputDefinition input;
        std::optional<std::string> choice;
    } cases[] = {
        {"an enum", enumOf({"low", "high"}), "low"},
        {"an enum whose first choice is empty", enumOf({"", "high"}), ""},
        {"an enum with no choices", enumOf({}), std::nullopt},
        {"an enum with no list", input(InputType::enum_), std::nullopt},
        {"a text with a list", withEnum(input(InputType::string), {"low", "high"}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(firstEnumChoice(c.input), c.choice) << c.what;
}

TEST(RunInputValidation, Hints) {
    EXPECT_EQ(Issue::missingRequired().hint(), "Provide a value to continue.");
    EXPECT_EQ(Issue::invalidNumber().hint(), "Use numeric input such as 42 or 3.14.");
    EXPECT_EQ(Issue::invalidEnum({"low", "high"}).hint(), "Allowed: low, high.");
    EXPECT_EQ(Issue::invalidEnum({}).hint(), "Choose one value from the list.");
    EXPECT_EQ(Issue::patternMismatch("^[a-z]+$").hint(), "Expected pattern: ^[a-z]+$");
    EXPECT_EQ(Issue::patternTooSlow("(a+)+c", {RegexLimit::Kind::steps, 150'000}).hint(),
              "The search took more than 150,000 match steps. Shorten the value or simplify the pattern: (a+)+c");
    EXPECT_EQ(Issue::patternTooSlow("^(a|b)*$", {RegexLimit::Kind::memory, 64 << 20}).hint(),
              "The search needed more than 64 MiB of memory. Shorten the value or simplify the pattern: ^(a|b)*$");
}

// A Promptfile's pattern or list of choices is quoted in part: a pattern of a mebibyte, or a
// hundred thousand choices, is a hint of a line, not one of a mebibyte on the sheet and over
// the bus.
TEST(RunInputValidation, HintsQuoteLongPatternsAndListsInPart) {
    const std::string pattern = "^(" + std::string(1 << 20, 'a') + ")$";
    const std::string quoted = "^(" + std::string(98, 'a') + "\u2026";
    EXPECT_EQ(Issue::patternMismatch(pattern).hint(), "Expected pattern: " + quoted);
    EXPECT_EQ(Issue::patternTooSlow(pattern, {RegexLimit::Kind::time, 2'000'000'000}).hint(),
              "The search took more than 2 s of processor time. Shorten the value or simplify the pattern: " + quoted);
    // Cut between characters, never inside one.
    const std::string owls(300, 'o');
    EXPECT_EQ(Issue::patternMismatch("\u00e9" + owls).hint(), "Expected pattern: \u00e9" + owls.substr(0, 99) + "\u2026");

    std::vector<std::string> choices;
    for (int i = 0; i < 100000; ++i) choices.push_back("choice-" + std::to_string(i));
    const std::string hint = Issue::invalidEnum(choices).hint();
    EXPECT_TRUE(hint.starts_with("Allowed: choice-0, choice-1, choice-2, ")) << hint;
    EXPECT_TRUE(hint.ends_with("\u2026.")) << hint;
    EXPECT_LE(hint.size(), 220u);
    const std::vector<std::string> one = {std::string(1 << 20, 'x')};
    EXPECT_EQ(Issue::invalidEnum(one).hint(), "Allowed: " + std::string(200, 'x') + "\u2026.");
}

}  // namespace
}  // namespace velto::app
