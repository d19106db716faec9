#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/model/run/RunInputValidation.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"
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

// What render says of `values`: nothing when it takes them, else the kind of its refusal.
std::optional<RenderErrorKind> renderVerdict(const PromptDocument& prompt, const InputValues& values) {
    try {
        TemplateRenderer().render(prompt, values);
    } catch (const RenderError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The renderer's refusal an issue of the sheet stands for.
std::optional<RenderErrorKind> refusalOf(const std::optional<Issue::Kind>& issue) {
    if (!issue) return std::nullopt;
    switch (*issue) {
        case Issue::Kind::missingRequired: return RenderErrorKind::missingRequiredInput;
        case Issue::Kind::invalidNumber:
        case Issue::Kind::invalidBoolean: return RenderErrorKind::invalidInputType;
        case Issue::Kind::invalidJson: return RenderErrorKind::invalidJson;
        case Issue::Kind::invalidEnum: return RenderErrorKind::invalidEnumValue;
        case Issue::Kind::patternMismatch: return RenderErrorKind::patternMismatch;
        case Issue::Kind::patternTooSlow: return RenderErrorKind::patternTooSlow;
        case Issue::Kind::refused: break;
    }
    // The one refusal in the sheet's own words that the table below meets.
    return RenderErrorKind::invalidPattern;
}

// The sheet lets a run start exactly when render takes the values the run hands it, and
// otherwise says what render would refuse. Where the sheet hands on the text as typed (all
// but a blank field, which stands for the default, and the spaces around a number), render
// given that text, as `velto render -i name=<text>` gives it, says the same.
TEST(RunInputValidation, TheSheetGivesRendersVerdictOnEveryKindOfInput) {
    using Kind = Issue::Kind;
    const struct Case {
        const char* what;
        InputDefinition input;
        std::optional<std::string> raw;
        std::optional<Kind> expected;
        bool handedOnAsTyped = true;
    } cases[] = {
        // Texts go as typed, spaces and line breaks included.
        {"a string with spaces around", input(InputType::string), " Ann ", std::nullopt},
        {"a text of lines", input(InputType::text), "\n once\n", std::nullopt},
        {"a required string left blank", input(InputType::string), "   ", Kind::missingRequired, false},
        {"a required string never typed", input(InputType::string), std::nullopt, Kind::missingRequired, false},
        {"an optional string left empty", input(InputType::string, false), "", std::nullopt, false},
        // A choice is exact and case-sensitive, spaces included; canonically equivalent
        // spellings are one.
        {"a choice ending in a space", enumOf({"opt ", " lead", "plain"}), "opt ", std::nullopt},
        {"a choice starting with a space", enumOf({"opt ", " lead", "plain"}), " lead", std::nullopt},
        {"a choice without its space", enumOf({"opt ", " lead", "plain"}), "opt", Kind::invalidEnum},
        {"a choice given spaces", enumOf({"opt ", " lead", "plain"}), " plain ", Kind::invalidEnum},
        {"a choice in another case", enumOf({"low", "high"}), "Low", Kind::invalidEnum},
        {"a choice decomposed", enumOf({"caf\u00e9"}), "cafe\u0301", std::nullopt},
        {"a blank choice", enumOf({" ", "a"}), " ", std::nullopt},
        {"an empty choice", enumOf({"", "a"}), "", std::nullopt},
        {"a list on a string input", withEnum(input(InputType::string), {"a", "b"}), "c", Kind::invalidEnum},
        {"an enum without a list", input(InputType::enum_), "whatever", std::nullopt},
        {"an enum with an empty list", enumOf({}), "whatever", std::nullopt},
        // A pattern is searched for in the value as typed: a match anywhere will do.
        {"spaces an anchored pattern refuses", withPattern(input(InputType::string), "^[a-z]+$"), " abc ",
         Kind::patternMismatch},
        {"a line break after an anchored match", withPattern(input(InputType::text), "^[a-z]+$"), "abc\n\n",
         Kind::patternMismatch},
        {"the whole value", withPattern(input(InputType::string), "^[a-z]+$"), "abc", std::nullopt},
        {"a match inside the value", withPattern(input(InputType::string), "[a-z]+"), "abc1", std::nullopt},
        {"an alternative shorter than the value", withPattern(input(InputType::string), "a|ab"), "ab", std::nullopt},
        {"no match", withPattern(input(InputType::string), "[0-9]+"), "abc", Kind::patternMismatch},
        // The file's reader refuses such a pattern; one in a document made otherwise blames
        // the pattern, not the value.
        {"a pattern that does not compile", withPattern(input(InputType::string), "(["), "anything", Kind::refused},
        // The first branch backtracks without end before the second, which matches, is tried:
        // a stopped search is neither a pass nor a mismatch.
        {"a runaway search", withPattern(input(InputType::string), "(a+)+c|a+!"), std::string(40, 'a') + "!",
         Kind::patternTooSlow},
        // Numbers: the C library's syntax in the C locale. The spaces around one are no reason
        // to refuse the run: they are left out of what it hands on.
        {"spaces around a number", input(InputType::number), "  42 ", std::nullopt, false},
        {"a trailing point", input(InputType::number), "3.", std::nullopt},
        {"an exponent", input(InputType::number), "1e3", std::nullopt},
        {"a negative fraction", input(InputType::number), "-0.5", std::nullopt},
        {"hexadecimal", input(InputType::number), "0x1A", std::nullopt},
        {"infinity", input(InputType::number), "INF", std::nullopt},
        {"a decimal comma", input(InputType::number), "1,5", Kind::invalidNumber},
        {"trailing letters", input(InputType::number), "12abc", Kind::invalidNumber},
        {"an inner space", input(InputType::number), "4 2", Kind::invalidNumber},
        {"the pattern before the type", withPattern(input(InputType::number), "[0-9]+"), "abc", Kind::patternMismatch},
        {"an optional number, once typed", input(InputType::number, false), "abc", Kind::invalidNumber},
        {"an optional number left empty", input(InputType::number, false), "", std::nullopt, false},
        // Booleans: the renderer's spellings, in any case.
        {"TRUE", input(InputType::boolean), "TRUE", std::nullopt},
        {"No", input(InputType::boolean), "No", std::nullopt},
        {"1", input(InputType::boolean), "1", std::nullopt},
        {"maybe", input(InputType::boolean), "maybe", Kind::invalidBoolean},
        {"on", input(InputType::boolean), "on", Kind::invalidBoolean},
        // JSON: one value, white space around it allowed.
        {"an object", input(InputType::json), R"( {"a": [1, 2.5, null]} )", std::nullopt},
        {"a scalar", input(InputType::json), "42", std::nullopt},
        {"an object cut short", input(InputType::json), "{bad", Kind::invalidJson},
        {"two values", input(InputType::json), "[1] [2]", Kind::invalidJson},
        // Defaults: a blank field stands for one, and it is checked as a typed value is.
        {"a blank field with a default", withDefault(input(InputType::number), AnyCodableValue::integer(5)),
         "\u00A0 \u2028", std::nullopt, false},
        {"a default outside the list", withDefault(enumOf({"a", "b"}), AnyCodableValue::string("c")), std::nullopt,
         Kind::invalidEnum, false},
        {"a default that is no boolean", withDefault(input(InputType::boolean), AnyCodableValue::string("maybe")),
         std::nullopt, Kind::invalidBoolean, false},
        {"an empty default of a required text", withDefault(input(InputType::string), AnyCodableValue::string("")),
         std::nullopt, std::nullopt, false},
        {"an empty default of an optional number",
         withDefault(input(InputType::number, false), AnyCodableValue::string("")), std::nullopt, Kind::invalidNumber,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PromptDocument prompt = promptWith({{"field", c.input}});
        RawInputs raw;
        if (c.raw) raw.emplace("field", *c.raw);
        const InputValidationIssues issues = validationIssues(prompt, raw);
        std::optional<Kind> found;
        if (!issues.empty()) found = issues.at("field").kind();
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(refusalOf(found), renderVerdict(prompt, effectiveInputs(prompt, raw)));
        if (c.handedOnAsTyped) {
            ASSERT_TRUE(c.raw);
            EXPECT_EQ(effectiveInputs(prompt, raw), (InputValues{{"field", *c.raw}}));
            EXPECT_EQ(refusalOf(found), renderVerdict(prompt, {{"field", *c.raw}}));
        }
    }
}

// The issues carry what the hints quote: the list and the pattern as declared, the bound a
// stopped search met.
TEST(RunInputValidation, IssuesCarryTheListThePatternAndTheBound) {
    const PromptDocument prompt = promptWith({
        {"choice", enumOf({"opt ", " lead"})},
        {"shape", withPattern(input(InputType::string), "^[a-z]+$")},
        {"runaway", withPattern(input(InputType::string), "(a+)+c|a+!")},
    });
    const InputValidationIssues issues =
        validationIssues(prompt, {{"choice", "opt"}, {"shape", " abc "}, {"runaway", std::string(40, 'a') + "!"}});
    EXPECT_EQ(issues.at("choice"), Issue::invalidEnum({"opt ", " lead"}));
    EXPECT_EQ(issues.at("shape"), Issue::patternMismatch("^[a-z]+$"));
    EXPECT_EQ(issues.at("runaway"), Issue::patternTooSlow("(a+)+c|a+!", {RegexLimit::Kind::steps, 150'000}));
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
    EXPECT_EQ(Issue::invalidBoolean().hint(), "Use true or false, yes or no, 1 or 0: the switch sets true or false.");
    EXPECT_EQ(Issue::invalidEnum({"low", "high"}).hint(), "Allowed: 'low', 'high'.");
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
    EXPECT_TRUE(hint.starts_with("Allowed: 'choice-0', 'choice-1', 'choice-2', ")) << hint;
    EXPECT_TRUE(hint.ends_with("\u2026.")) << hint;
    EXPECT_LE(hint.size(), 220u);
    const std::vector<std::string> one = {std::string(1 << 20, 'x')};
    EXPECT_EQ(Issue::invalidEnum(one).hint(), "Allowed: '" + std::string(199, 'x') + "\u2026.");
}

}  // namespace
}  // namespace velto::app
