#include <gtest/gtest.h>

#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "support/InputDefinitions.hpp"
#include "support/PeakMemory.hpp"
#include "support/SampleDocument.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto {

// Readable failure output for EXPECT_EQ on errors.
void PrintTo(const RenderError& error, std::ostream* os) { *os << "RenderError(\"" << error.what() << "\")"; }

namespace {

using testing::input;
using testing::sampleDocument;
using testing::withDefault;
using testing::withEnum;
using testing::withPattern;

// Renders and returns the error, failing the test when none is thrown.
std::optional<RenderError> renderError(const PromptDocument& doc, const InputValues& values) {
    try {
        const std::string rendered = TemplateRenderer().render(doc, values);
        ADD_FAILURE() << "expected a RenderError, rendered: " << rendered;
    } catch (const RenderError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(RenderError, DescriptionsAreExact) {
    EXPECT_STREQ(RenderError::missingRequiredInput("name").what(), "Missing required input: 'name'");
    EXPECT_STREQ(RenderError::invalidInputType("count", "number", "string").what(),
                 "Invalid type for 'count': expected number, got string");
    // Each allowed text quoted: one text that holds a comma reads as one.
    EXPECT_STREQ(RenderError::invalidEnumValue("k", "A", {"a", "b"}).what(), "Invalid value 'A' for 'k'. Allowed: 'a', 'b'");
    EXPECT_STREQ(RenderError::invalidEnumValue("target", "French", {"French, German"}).what(),
                 "Invalid value 'French' for 'target'. Allowed: 'French, German'");
    EXPECT_STREQ(RenderError::invalidJson("j", "{a", "line 1, column 2: syntax error").what(),
                 "Invalid JSON for 'j' at line 1, column 2: syntax error");
    EXPECT_STREQ(RenderError::invalidPattern("k", "(", "a parenthesis without its partner (U_REGEX_MISMATCHED_PAREN) at character 1").what(),
                 "The pattern of input 'k' does not compile, so no value can match it: a parenthesis without its partner "
                 "(U_REGEX_MISMATCHED_PAREN) at character 1. Pattern: (");
    EXPECT_STREQ(RenderError::patternMismatch("k", "12a", "^[0-9]+$").what(),
                 "Value '12a' for 'k' doesn't match pattern: ^[0-9]+$");
    // Each names the bound the search met, with its figure.
    EXPECT_STREQ(RenderError::patternTooSlow("k", "aaa!ab", "(a+)+b", {RegexLimit::Kind::steps, 110'000}).what(),
                 "Value 'aaa!ab' for 'k' took more than 110,000 match steps to match pattern: (a+)+b");
    EXPECT_STREQ(RenderError::patternTooSlow("k", "aaa!ab", "(a+)+b", {RegexLimit::Kind::time, 2'000'000'000}).what(),
                 "Value 'aaa!ab' for 'k' took more than 2 s of processor time to match pattern: (a+)+b");
    EXPECT_STREQ(RenderError::patternTooSlow("k", "aaa!ab", "(a+)+b", {RegexLimit::Kind::time, 22'000'000}).what(),
                 "Value 'aaa!ab' for 'k' took more than 22 ms of processor time to match pattern: (a+)+b");
    EXPECT_STREQ(RenderError::patternTooSlow("k", "aaa!ab", "(a|b)*$", {RegexLimit::Kind::memory, 64 << 20}).what(),
                 "Value 'aaa!ab' for 'k' needed more than 64 MiB of memory to match pattern: (a|b)*$");
    EXPECT_STREQ(RenderError::promptTooLarge(64 << 20).what(), "The rendered prompt would be larger than 64 MiB.");
}

TEST(RenderError, DescriptionsCutALongEchoedValue) {
    // A value of any length is echoed as its first hundred characters; the error keeps it whole.
    const std::string value = "\u00e9" + std::string(99'999, 'x');
    const std::string shown = "\u00e9" + std::string(99, 'x') + "\u2026";
    const RenderError pattern = RenderError::patternMismatch("k", value, "^[0-9]+$");
    EXPECT_EQ(std::string(pattern.what()), "Value '" + shown + "' for 'k' doesn't match pattern: ^[0-9]+$");
    EXPECT_NE(pattern, RenderError::patternMismatch("k", value + "y", "^[0-9]+$"));
    EXPECT_EQ(std::string(RenderError::invalidEnumValue("k", value, {"a", "b"}).what()),
              "Invalid value '" + shown + "' for 'k'. Allowed: 'a', 'b'");
    EXPECT_EQ(std::string(RenderError::patternTooSlow("k", value, "(a+)+b", {RegexLimit::Kind::steps, 10'000}).what()),
              "Value '" + shown + "' for 'k' took more than 10,000 match steps to match pattern: (a+)+b");
}

// A Promptfile's pattern, input name and allowed values are its author's text: a pattern of
// megabytes was quoted whole.
TEST(RenderError, DescriptionsCutALongPatternNameOrList) {
    const std::string name(5'000, 'n');
    const std::string pattern = "^" + std::string(1'000'000, 'p') + "$";
    const std::vector<std::string> allowed(50'000, "choice");
    for (const RenderError& error : {RenderError::patternMismatch(name, "v", pattern),
                                     RenderError::patternTooSlow(name, "v", pattern, {RegexLimit::Kind::steps, 10'000}),
                                     RenderError::invalidEnumValue(name, "v", allowed),
                                     RenderError::missingRequiredInput(name),
                                     RenderError::invalidInputType(name, "number", "string")}) {
        EXPECT_LT(std::string(error.what()).size(), 500u) << std::string(error.what()).substr(0, 500);
    }
    EXPECT_EQ(RenderError::patternMismatch(name, "v", pattern).values().at(2), pattern) << "kept whole in the error";
}

TEST(RenderError, EqualWhenCaseAndValuesAreEqual) {
    EXPECT_EQ(RenderError::invalidEnumValue("k", "v", {"a", "b"}), RenderError::invalidEnumValue("k", "v", {"a", "b"}));
    // Same sentence, different allowed lists.
    EXPECT_FALSE(RenderError::invalidEnumValue("k", "v", {"a, b"}) == RenderError::invalidEnumValue("k", "v", {"a", "b"}));
    EXPECT_FALSE(RenderError::patternMismatch("k", "v", "p") == RenderError::patternMismatch("k", "v", "q"));
}

TEST(TemplateRenderer, RendersGivenValueAndRefusesMissingRequiredInput) {
    const auto doc = sampleDocument("Hello {{ name }}!", {{"name", input(InputType::string)}});
    EXPECT_EQ(TemplateRenderer().render(doc, {{"name", "Ada"}}), "Hello Ada!");

    const auto error = renderError(doc, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, RenderError::missingRequiredInput("name"));
    EXPECT_STREQ(error->what(), "Missing required input: 'name'");
}

TEST(TemplateRenderer, OptionalInputWithoutValueKeepsItsPlaceholder) {
    const auto doc = sampleDocument("Hello {{ name }}!", {{"name", input(InputType::string, false)}});
    EXPECT_EQ(TemplateRenderer().render(doc, {}), "Hello {{ name }}!");
}

TEST(TemplateRenderer, DefaultsFillInAsTheirTextForm) {
    AnyCodableValue::Object object;
    object.emplace("b", AnyCodableValue::integer(1));
    object.emplace("a", AnyCodableValue::integer(2));
    const struct {
        AnyCodableValue value;
        std::string expected;
    } cases[] = {
        {AnyCodableValue::integer(3), "3"},
        {AnyCodableValue::number(2.5), "2.5"},
        {AnyCodableValue::number(1.0), "1.0"},
        {AnyCodableValue::boolean(true), "true"},
        {AnyCodableValue::null(), ""},
        {AnyCodableValue::string("x/y"), "x/y"},
        {AnyCodableValue::array({AnyCodableValue::integer(1), AnyCodableValue::string("a")}), R"([1,"a"])"},
        {AnyCodableValue::array({AnyCodableValue::number(3.0), AnyCodableValue::string("x/y")}), R"([3,"x\/y"])"},
        {AnyCodableValue::object(object), R"({"a":2,"b":1})"},
    };
    for (const auto& c : cases) {
        for (bool required : {true, false}) {
            const auto doc = sampleDocument("[{{v}}]", {{"v", withDefault(input(InputType::string, required), c.value)}});
            EXPECT_EQ(TemplateRenderer().render(doc, {}), "[" + c.expected + "]")
                << c.expected << (required ? " (required)" : " (optional)");
        }
    }
}

TEST(TemplateRenderer, GivenValueIsNeverReplacedByTheDefault) {
    const auto doc = sampleDocument("[{{v}}]", {{"v", withDefault(input(InputType::string), AnyCodableValue::string("fallback"))}});
    EXPECT_EQ(TemplateRenderer().render(doc, {{"v", ""}}), "[]");
    EXPECT_EQ(TemplateRenderer().render(doc, {{"v", "given"}}), "[given]");
}

TEST(TemplateRenderer, EmptyTextCountsAsPresentForRequiredInputs) {
    const auto doc = sampleDocument("[{{v}}]", {{"v", input(InputType::string)}});
    EXPECT_EQ(TemplateRenderer().render(doc, {{"v", ""}}), "[]");
}

TEST(TemplateRenderer, DefaultIsValidatedLikeAGivenValue) {
    const auto bad = sampleDocument("{{n}}", {{"n", withDefault(input(InputType::number), AnyCodableValue::string("abc"))}});
    const auto error = renderError(bad, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, RenderError::invalidInputType("n", "number", "string"));
    EXPECT_STREQ(error->what(), "Invalid type for 'n': expected number, got string");

    // A null default is the empty text, which is no number, even on an optional input.
    const auto nullDefault =
        sampleDocument("{{n}}", {{"n", withDefault(input(InputType::number, false), AnyCodableValue::null())}});
    const auto nullError = renderError(nullDefault, {});
    ASSERT_TRUE(nullError);
    EXPECT_EQ(*nullError, RenderError::invalidInputType("n", "number", "string"));
    EXPECT_EQ(TemplateRenderer().render(nullDefault, {{"n", "4"}}), "4");

    const auto badEnumDefault = sampleDocument(
        "{{e}}", {{"e", withDefault(withEnum(input(InputType::enum_), {"a", "b"}), AnyCodableValue::string("c"))}});
    const auto enumError = renderError(badEnumDefault, {});
    ASSERT_TRUE(enumError);
    EXPECT_EQ(*enumError, RenderError::invalidEnumValue("e", "c", {"a", "b"}));
}

TEST(TemplateRenderer, BooleanSpellings) {
    const auto doc = sampleDocument("<{{b}}>", {{"b", input(InputType::boolean)}});
    for (const char* value : {"YES", "False", "1", "0", "true", "no", "Yes", "TRUE"}) {
        // Substituted exactly as given, never rewritten.
        EXPECT_EQ(TemplateRenderer().render(doc, {{"b", value}}), std::string("<") + value + ">") << value;
    }
    for (const char* value : {"y", "", "on", " true", "true ", "2"}) {
        const auto error = renderError(doc, {{"b", value}});
        ASSERT_TRUE(error) << value;
        EXPECT_STREQ(error->what(), "Invalid type for 'b': expected boolean, got string") << value;
    }
}

TEST(TemplateRenderer, NumberSpellings) {
    const auto doc = sampleDocument("{{n}}", {{"n", input(InputType::number)}});
    for (const char* value : {"42", "-7", "+3", "1e3", "0.5", ".5", "5.", "inf", "nan", "0x1A", "1e999",
                              "9223372036854775807", "-9223372036854775808", "99999999999999999999"}) {
        EXPECT_EQ(TemplateRenderer().render(doc, {{"n", value}}), value) << value;
    }
    for (const std::string& value : std::vector<std::string>{" 42", "42 ", "\t42", "\n42", "1,5", "abc", "", "+", "4 2", "42abc",
                                    std::string("4\0" "2", 3)}) {
        const auto error = renderError(doc, {{"n", value}});
        ASSERT_TRUE(error) << value;
        EXPECT_EQ(*error, RenderError::invalidInputType("n", "number", "string")) << value;
    }
}

TEST(TemplateRenderer, JsonInputsAcceptAnySingleJsonText) {
    const auto doc = sampleDocument("{{j}}", {{"j", input(InputType::json)}});
    for (const char* value : {R"({"a":1})", "[1]", R"("quoted")", "null", "42", "true", " [1] "}) {
        EXPECT_EQ(TemplateRenderer().render(doc, {{"j", value}}), value) << value;
    }
    // Where it broke and why, in the JSON reader's words.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"abc", "line 1, column 1: syntax error while parsing value - invalid literal; last read: 'a'"},
        {"{a:1}", "line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{a'; expected string literal"},
        {"", "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"[1", "line 1, column 3: syntax error while parsing array - unexpected end of input; expected ']'"},
        {"1 2", "line 1, column 3: more text after the JSON value"},
        {"{\"a\":1}\n x", "line 2, column 2: more text after the JSON value"},
    };
    for (const auto& [value, problem] : refused) {
        const auto error = renderError(doc, {{"j", value}});
        ASSERT_TRUE(error) << value;
        EXPECT_EQ(*error, RenderError::invalidJson("j", value, problem)) << error->what();
    }
}

TEST(TemplateRenderer, AllowedValuesUseCanonicalEqualityWhateverTheType) {
    const auto asString = sampleDocument("{{k}}", {{"k", withEnum(input(InputType::string), {"a", "b"})}});
    const auto error = renderError(asString, {{"k", "A"}});
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Invalid value 'A' for 'k'. Allowed: 'a', 'b'");
    EXPECT_EQ(TemplateRenderer().render(asString, {{"k", "b"}}), "b");

    const auto asBoolean = sampleDocument("{{k}}", {{"k", withEnum(input(InputType::boolean), {"true"})}});
    EXPECT_EQ(renderError(asBoolean, {{"k", "yes"}}), RenderError::invalidEnumValue("k", "yes", {"true"}));

    // "é" precomposed in the list, decomposed in the value: the same text. The value
    // is still inserted as given.
    const auto accented = sampleDocument("{{k}}", {{"k", withEnum(input(InputType::enum_), {"caf\u00e9"})}});
    EXPECT_EQ(TemplateRenderer().render(accented, {{"k", "cafe\u0301"}}), "cafe\u0301");

    // An empty list checks nothing.
    const auto empty = sampleDocument("{{k}}", {{"k", withEnum(input(InputType::string), {})}});
    EXPECT_EQ(TemplateRenderer().render(empty, {{"k", "anything"}}), "anything");
}

TEST(TemplateRenderer, PatternsAreSearchedNotAnchored) {
    const auto digit = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "[0-9]")}});
    EXPECT_EQ(TemplateRenderer().render(digit, {{"k", "a1"}}), "a1");

    const auto whole = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "^[0-9]+$")}});
    const auto error = renderError(whole, {{"k", "12a"}});
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Value '12a' for 'k' doesn't match pattern: ^[0-9]+$");

    // ICU syntax: \s also matches NEL (U+0085); \p{L} knows letters beyond ASCII.
    const auto nel = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "^a\\sb$")}});
    EXPECT_EQ(TemplateRenderer().render(nel, {{"k", "a\u0085b"}}), "a\u0085b");
    const auto letters = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "^\\p{L}+$")}});
    EXPECT_EQ(TemplateRenderer().render(letters, {{"k", "Zoë"}}), "Zoë");
}

// A document read from a Promptfile never holds such a pattern; one made otherwise (an old
// index entry, say) has the pattern blamed, never the value.
TEST(TemplateRenderer, PatternThatDoesNotCompileFailsEveryValueNamingThePattern) {
    const auto doc = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "[a-")}});
    for (const char* value : {"(", "", "abc"}) {
        EXPECT_EQ(renderError(doc, {{"k", value}}),
                  RenderError::invalidPattern("k", "[a-", "a range of characters that is not valid (U_REGEX_INVALID_RANGE) at character 3"))
            << value;
    }
}

TEST(TemplateRenderer, PatternThatBacktracksWithoutEndFailsInsteadOfHanging) {
    // Found by fuzzing: a shared Promptfile's pattern with nested quantifiers took time
    // exponential in the value's length (days for 40 characters). The search now gives up,
    // and says so: this value does match, at its end, so "doesn't match" would be false.
    const auto doc = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::string), "(a+)+b")}});
    const std::string hostile = std::string(40, 'a') + "!ab";
    // 100,000 steps, 1,000 for each of its 43 characters and 43 squared, in ICU's units of 10,000.
    const std::optional<RenderError> stopped = renderError(doc, {{"k", hostile}});
    EXPECT_EQ(stopped, RenderError::patternTooSlow("k", hostile, "(a+)+b", {RegexLimit::Kind::steps, 150'000}));
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(std::string(stopped->what()),
              "Value '" + hostile + "' for 'k' took more than 150,000 match steps to match pattern: (a+)+b");
    EXPECT_EQ(TemplateRenderer().render(doc, {{"k", std::string(40, 'a') + "b"}}), std::string(40, 'a') + "b");
}

TEST(TemplateRenderer, ChecksWithinOneInputRunAllowedValuesThenPatternThenType) {
    // Breaks allowed values and pattern: the allowed values are reported.
    const auto both = sampleDocument("{{k}}", {{"k", withPattern(withEnum(input(InputType::number), {"1", "2"}), "^[12]$")}});
    EXPECT_EQ(renderError(both, {{"k", "x"}}), RenderError::invalidEnumValue("k", "x", {"1", "2"}));

    // Breaks pattern and type: the pattern is reported.
    const auto patternAndType = sampleDocument("{{k}}", {{"k", withPattern(input(InputType::number), "^[0-9]+$")}});
    EXPECT_EQ(renderError(patternAndType, {{"k", "x"}}), RenderError::patternMismatch("k", "x", "^[0-9]+$"));

    // Passes allowed values and pattern, breaks the type.
    const auto typeOnly = sampleDocument("{{k}}", {{"k", withPattern(withEnum(input(InputType::number), {"x"}), "x")}});
    EXPECT_EQ(renderError(typeOnly, {{"k", "x"}}), RenderError::invalidInputType("k", "number", "string"));
}

TEST(TemplateRenderer, InputsAreCheckedInAscendingNameOrder) {
    const InputMap inputs = {
        {"b", input(InputType::number)},
        {"a", input(InputType::boolean)},
        {"C", input(InputType::string)},  // upper case sorts before lower case
        {"d", input(InputType::string)},
    };
    const auto doc = sampleDocument("{{a}}{{b}}{{C}}{{d}}", inputs);
    EXPECT_EQ(renderError(doc, {{"a", "x"}, {"b", "x"}}), RenderError::missingRequiredInput("C"));
    EXPECT_EQ(renderError(doc, {{"a", "x"}, {"b", "x"}, {"C", ""}}), RenderError::invalidInputType("a", "boolean", "string"));
    EXPECT_EQ(renderError(doc, {{"a", "no"}, {"b", "x"}, {"C", ""}}), RenderError::invalidInputType("b", "number", "string"));
    EXPECT_EQ(renderError(doc, {{"a", "no"}, {"b", "1"}, {"C", ""}}), RenderError::missingRequiredInput("d"));
    EXPECT_EQ(TemplateRenderer().render(doc, {{"a", "no"}, {"b", "1"}, {"C", "c"}, {"d", "!"}}), "no1c!");
}

TEST(TemplateRenderer, UndeclaredValuesAreKeptAndSubstituted) {
    const auto doc = sampleDocument("{{name}} and {{extra}}", {{"name", input(InputType::string)}});
    EXPECT_EQ(TemplateRenderer().render(doc, {{"name", "Ada"}, {"extra", "more"}}), "Ada and more");
}

// A name given for an input that the Promptfile neither declares nor uses is a slip: it used
// to be dropped while the input meant took its default. The declared names are offered
// closest first (a swap, a case or a letter away), equally near ones in declaration order.
TEST(TemplateRenderer, RefusesANameNothingDeclaresOrUsesNamingTheDeclaredClosestFirst) {
    const InputMap inputs = {{"audience", withDefault(input(InputType::string), AnyCodableValue::string("users"))},
                             {"changes", input(InputType::text, false)},
                             {"product", withDefault(input(InputType::string), AnyCodableValue::string("Acme"))},
                             {"tone", input(InputType::string, false)}};
    const auto doc = sampleDocument("About {{product}} for {{audience}}", inputs);
    const struct {
        const char* given;
        std::vector<std::string> offered;
    } cases[] = {
        {"prodcut", {"product", "tone", "changes", "audience"}},
        {"Audiense", {"audience", "tone", "changes", "product"}},
        {"tones", {"tone", "changes", "product", "audience"}},
        {"x", {"tone", "changes", "product", "audience"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(renderError(doc, {{c.given, "Velto"}}), RenderError::unknownInput(c.given, c.offered));
    }
    EXPECT_STREQ(RenderError::unknownInput("prodcut", {"product", "tone"}).what(),
                 "Unknown input 'prodcut': the Promptfile neither declares it nor uses it as a placeholder. "
                 "Declared inputs: product, tone");

    // The slip is said before what it left missing, and the first slip in name order.
    auto required = inputs;
    required.insert_or_assign("product", input(InputType::string));
    EXPECT_EQ(renderError(sampleDocument("About {{product}}", required), {{"zz", "1"}, {"prodcut", "Velto"}}),
              RenderError::unknownInput("prodcut", {"product", "tone", "changes", "audience"}));

    // Without declarations, a name the body uses is filled in, and any other refused.
    const auto bare = sampleDocument("Hello {{name}}");
    EXPECT_EQ(TemplateRenderer().render(bare, {{"name", "Ada"}}), "Hello Ada");
    const std::optional<RenderError> stray = renderError(bare, {{"name", "Ada"}, {"nmae", "Ada"}});
    ASSERT_TRUE(stray);
    EXPECT_EQ(*stray, RenderError::unknownInput("nmae", {}));
    EXPECT_STREQ(stray->what(),
                 "Unknown input 'nmae': the Promptfile neither declares it nor uses it as a placeholder. The "
                 "Promptfile declares no inputs.");

    // A name of a megabyte is ranked and echoed within bounds.
    const std::string huge(1'000'000, 'p');
    const std::optional<RenderError> long_ = renderError(doc, {{huge, "v"}});
    ASSERT_TRUE(long_);
    EXPECT_LT(std::string(long_->what()).size(), 500u);
}

TEST(TemplateRenderer, ReplacesOnlyWellFormedPlaceholdersOfKnownNames) {
    const TemplateRenderer renderer;
    const InputValues values = {{"name", "X"}, {"other", "O"}, {"_x9", "u"}};
    const struct {
        const char* templateText;
        const char* expected;
    } cases[] = {
        {"{{{name}}}", "{X}"},
        {"{{1abc}} {{a-b}} { {name} } {name}", "{{1abc}} {{a-b}} { {name} } {name}"},
        {"{{Name}}", "{{Name}}"},
        {"{{missing}} {{name}}", "{{missing}} X"},
        {"{{name}}{{name}} {{ name }}", "XX X"},
        {"{{\tname\n}}", "X"},
        {"{{_x9}}", "u"},
        {"{{ na me }}", "{{ na me }}"},
        {"{{name}", "{{name}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderer.render(c.templateText, values), c.expected) << c.templateText;
    }
}

// A few names given, all ASCII, are compared by their bytes; a name that is not ASCII can still
// be canonically the placeholder's (the Kelvin sign is K), and so can one among many.
TEST(TemplateRenderer, NamesAreFoundUnderCanonicalEqualityHoweverManyAreGiven) {
    const TemplateRenderer renderer;
    EXPECT_EQ(renderer.render("{{K}} {{k}}", {{"\u212A", "kelvin"}, {"k", "small"}}), "kelvin small");
    for (const std::size_t count : {15u, 16u, 17u, 40u}) {
        InputValues values;
        for (std::size_t i = 0; i < count; ++i) values.emplace("v" + std::to_string(i), std::to_string(i));
        EXPECT_EQ(renderer.render("{{v0}} {{v14}} {{v15}} {{v16}} {{vx}}", values),
                  "0 14 " + std::string(count > 15 ? "15" : "{{v15}}") + " " + std::string(count > 16 ? "16" : "{{v16}}") + " {{vx}}")
            << count;
        values.emplace("\u212A", "kelvin");
        EXPECT_EQ(renderer.render("{{K}}", values), "kelvin") << count;
    }
}

TEST(TemplateRenderer, InsertedValuesAreNotScannedAgain) {
    const TemplateRenderer renderer;
    EXPECT_EQ(renderer.render("{{name}} {{other}}", {{"name", "{{other}}"}, {"other", "O"}}), "{{other}} O");
    EXPECT_EQ(renderer.render("{{a}}", {{"a", "{{a}}"}}), "{{a}}");
}

TEST(TemplateRenderer, FillsEveryPlaceholderOfATemplateWithMany) {
    // The renderer keeps the first few placeholders it measures and scans again for the rest:
    // every count around that seam, with unknown names and values that look like placeholders.
    const TemplateRenderer renderer;
    for (std::size_t count : {0u, 1u, 31u, 32u, 33u, 64u, 200u}) {
        std::string templateText = "<";
        std::string filled = "<";
        for (std::size_t i = 0; i < count; ++i) {
            templateText += i % 3 == 2 ? "{{unknown}}," : (i % 3 == 0 ? "{{a}}," : "{{b}}.");
            filled += i % 3 == 2 ? "{{unknown}}," : (i % 3 == 0 ? "{{b}}," : "B.");
        }
        templateText += ">";
        filled += ">";
        EXPECT_EQ(renderer.render(templateText, {{"a", "{{b}}"}, {"b", "B"}}), filled) << count;
    }
}

TEST(TemplateRenderer, KeepsMultiByteTextAroundPlaceholders) {
    const TemplateRenderer renderer;
    EXPECT_EQ(renderer.render("héllo {{n}} wörld 🎉{{n}}✓", {{"n", "ñ"}}), "héllo ñ wörld 🎉ñ✓");
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A body of half a megabyte of placeholders and a value of a kilobyte would make 100 MB: refused
// before any of it is built, whether the value is the default or given.
TEST(TemplateRenderer, APromptBeyondItsBoundIsRefusedBeforeItIsBuilt) {
    const auto doc = sampleDocument(
        repeat("{{v}}", 100'000),
        {{"v", withDefault(input(InputType::string), AnyCodableValue::string(std::string(1000, 'd')))}});
    const InputValues given = {{"v", std::string(3000, 'g')}};
    for (const InputValues& values : {InputValues{}, given}) {
        std::optional<RenderError> error;
        const std::size_t growth = testing::residentPeakGrowth([&] {
            try {
                TemplateRenderer().render(doc, values);
            } catch (const RenderError& thrown) {
                error = thrown;
            }
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, RenderError::promptTooLarge(TemplateRenderer::maxRenderedSize));
        EXPECT_STREQ(error->what(), "The rendered prompt would be larger than 64 MiB.");
        EXPECT_LT(growth, 16u << 20);
    }
}

// What counts is the text the prompt would hold: a value shorter than its placeholder
// makes room, a placeholder left as written counts as it stands.
TEST(TemplateRenderer, APromptMayFillItsBoundExactly) {
    const TemplateRenderer renderer;
    const std::size_t bound = TemplateRenderer::maxRenderedSize;
    const InputValues values = {{"v", std::string(bound - 4, 'v')}, {"empty", ""}};
    std::size_t size = 0;
    const std::size_t growth = testing::residentPeakGrowth(
        [&] { size = renderer.render("ab{{v}}{{empty}}{{ empty }}cd", values).size(); });
    EXPECT_EQ(size, bound);
    EXPECT_LT(growth, bound + (16u << 20));  // the prompt itself, built once

    for (const std::string_view beyond : {"abc{{v}}cd", "ab{{v}}cd{{unknown}}", "ab{{v}}{{ empty}}cd{{v}}"}) {
        try {
            renderer.render(beyond, values);
            ADD_FAILURE() << beyond << " rendered";
        } catch (const RenderError& error) {
            EXPECT_EQ(error, RenderError::promptTooLarge(bound)) << beyond;
        }
    }
}

}  // namespace
}  // namespace velto
