#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

constexpr const char* kId = "123e4567-e89b-12d3-a456-426614174000";

// One front-matter line: `key: value`, or `key:` for an empty value; no value at all
// leaves the key out.
struct Field {
    std::string key;
    std::optional<std::string> value;
};

// A valid Promptfile whose base fields (id, title, pulse_mode, pulse_vibe) can be
// replaced or left out, with more keys added after them.
std::string promptfile(const std::vector<Field>& overrides = {}, const std::string& body = "Hello") {
    std::vector<Field> fields = {
        {"id", kId}, {"title", "Greeting"}, {"pulse_mode", "Support"}, {"pulse_vibe", "calm"}};
    for (const Field& o : overrides) {
        bool replaced = false;
        for (Field& f : fields) {
            if (f.key == o.key) {
                f.value = o.value;
                replaced = true;
            }
        }
        if (!replaced) fields.push_back(o);
    }
    std::string text = "---\n";
    for (const Field& f : fields) {
        if (!f.value) continue;
        text += f.key + ":" + (f.value->empty() ? "" : " " + *f.value) + "\n";
    }
    return text + "---\n" + body;
}

PromptDocument parse(const std::string& content, const std::string& path = "test.velto.md") {
    return PromptfileParser().parse(content, path);
}

std::optional<PromptfileError> parseError(const std::string& content) {
    try {
        parse(content);
    } catch (const PromptfileError& e) {
        return e;
    }
    return std::nullopt;
}

const std::string kPulseModes = "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing";

// ---------------------------------------------------------------------------
// Error texts

TEST(PromptfileError, TextsAreExact) {
    EXPECT_STREQ(PromptfileError::invalidYAML("boom").what(), "Invalid YAML in front matter: boom");
    EXPECT_STREQ(PromptfileError::missingRequiredField("title").what(), "Missing required field: 'title'");
    EXPECT_STREQ(PromptfileError::invalidFieldType("output.format", "markdown|text|json|html").what(),
                 "Invalid type for field 'output.format': expected markdown|text|json|html");
    EXPECT_STREQ(PromptfileError::invalidUUID("x").what(), "Invalid UUID format: 'x'");
    EXPECT_STREQ(PromptfileError::unsupportedPromptfileVersion(2).what(),
                 "Unsupported promptfile version: '2'. Expected 1 (or omit the field).");
    EXPECT_STREQ(PromptfileError::unsupportedPromptfileVersion(-7).what(),
                 "Unsupported promptfile version: '-7'. Expected 1 (or omit the field).");
    EXPECT_STREQ(PromptfileError::placeholderMismatch({"name", "other"}).what(),
                 "Placeholder mismatch: Undefined placeholders: name, other.");
    EXPECT_STREQ(PromptfileError::invalidDate("2025").what(), "Invalid date format: '2025'. Expected ISO8601.");
    EXPECT_STREQ(PromptfileError::noFrontMatter().what(), "No YAML front matter found. Promptfile must start with '---'");

    EXPECT_EQ(PromptfileError::invalidFieldType("a", "b"), PromptfileError::invalidFieldType("a", "b"));
    EXPECT_FALSE(PromptfileError::invalidFieldType("a", "b") == PromptfileError::invalidFieldType("a", "c"));
    EXPECT_FALSE(PromptfileError::missingRequiredField("id") == PromptfileError::invalidUUID("id"));
}

struct ErrorCase {
    std::string name;
    std::string content;
    PromptfileErrorKind kind;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrors, ReportTheExactError) {
    const ErrorCase& c = GetParam();
    const auto error = parseError(c.content);
    ASSERT_TRUE(error) << c.content;
    EXPECT_EQ(error->kind(), c.kind);
    EXPECT_EQ(std::string(error->what()), c.message);
}

const std::string kNoFrontMatter = "No YAML front matter found. Promptfile must start with '---'";
const std::string kNotADictionary = "Invalid YAML in front matter: Expected a dictionary at the root";

INSTANTIATE_TEST_SUITE_P(
    Markers, ParserErrors,
    ::testing::Values(
        ErrorCase{"Empty", "", PromptfileErrorKind::noFrontMatter, kNoFrontMatter},
        ErrorCase{"OnlyOpening", "---", PromptfileErrorKind::noFrontMatter, kNoFrontMatter},
        ErrorCase{"NoClosing", "---\nid: x\ntitle: t\n", PromptfileErrorKind::noFrontMatter, kNoFrontMatter},
        ErrorCase{"LeadingBlankLine", "\n" + promptfile(), PromptfileErrorKind::noFrontMatter, kNoFrontMatter},
        ErrorCase{"TextBeforeMarker", "# Title\n" + promptfile(), PromptfileErrorKind::noFrontMatter,
                  kNoFrontMatter},
        ErrorCase{"MarkerWithComment", "--- # meta\nid: x\n---\n", PromptfileErrorKind::noFrontMatter,
                  kNoFrontMatter},
        ErrorCase{"FourDashes", "----\nid: x\n----\n", PromptfileErrorKind::noFrontMatter, kNoFrontMatter},
        // A marker must be a line of its own.
        ErrorCase{"ClosingInsideALine", "---\ntitle: a --- b\n", PromptfileErrorKind::noFrontMatter,
                  kNoFrontMatter}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Yaml, ParserErrors,
    ::testing::Values(
        ErrorCase{"EmptyFrontMatter", "---\n---\nbody", PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"OnlyComments", "---\n# nothing here\n\n---\nbody", PromptfileErrorKind::invalidYAML,
                  kNotADictionary},
        ErrorCase{"SequenceRoot", "---\n- a\n- b\n---\n", PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"ScalarRoot", "---\njust text\n---\n", PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"NullRoot", "---\n~\n---\n", PromptfileErrorKind::invalidYAML, kNotADictionary},
        // Root keys are typed like values: on, yes and 1 are not text.
        ErrorCase{"BooleanRootKey", promptfile({{"on", "push"}}), PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"YesRootKey", promptfile({{"yes", "1"}}), PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"IntegerRootKey", promptfile({{"1", "one"}}), PromptfileErrorKind::invalidYAML, kNotADictionary},
        ErrorCase{"SyntaxError", "---\ntitle: [unclosed\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: did not find expected ',' or ']' while parsing a flow sequence "
                  "at line 2, column 1"},
        ErrorCase{"TabIndentation", "---\nid: x\n\ttitle: y\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: found a tab character that violates indentation while scanning a "
                  "plain scalar at line 2, column 1"},
        ErrorCase{"SecondDocument", "---\nid: x\n--- # second\ntitle: y\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: expected a single document but found another document at line 2, "
                  "column 1"},
        ErrorCase{"UndefinedAlias", "---\ntitle: *nothing\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: found undefined alias 'nothing' at line 1, column 8"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Fields, ParserErrors,
    ::testing::Values(
        ErrorCase{"VersionTwo", promptfile({{"promptfile", "2"}}), PromptfileErrorKind::unsupportedPromptfileVersion,
                  "Unsupported promptfile version: '2'. Expected 1 (or omit the field)."},
        ErrorCase{"VersionQuotedThree", promptfile({{"promptfile", "\"3\""}}),
                  PromptfileErrorKind::unsupportedPromptfileVersion,
                  "Unsupported promptfile version: '3'. Expected 1 (or omit the field)."},
        ErrorCase{"VersionHexTwo", promptfile({{"promptfile", "0x2"}}),
                  PromptfileErrorKind::unsupportedPromptfileVersion,
                  "Unsupported promptfile version: '2'. Expected 1 (or omit the field)."},
        ErrorCase{"VersionNegative", promptfile({{"promptfile", "'-5'"}}),
                  PromptfileErrorKind::unsupportedPromptfileVersion,
                  "Unsupported promptfile version: '-5'. Expected 1 (or omit the field)."},
        ErrorCase{"MissingId", promptfile({{"id", std::nullopt}}), PromptfileErrorKind::missingRequiredField,
                  "Missing required field: 'id'"},
        ErrorCase{"IntegerId", promptfile({{"id", "12345"}}), PromptfileErrorKind::missingRequiredField,
                  "Missing required field: 'id'"},
        ErrorCase{"InvalidId", promptfile({{"id", "not-a-uuid"}}), PromptfileErrorKind::invalidUUID,
                  "Invalid UUID format: 'not-a-uuid'"},
        ErrorCase{"BracedId", promptfile({{"id", "'{123e4567-e89b-12d3-a456-426614174000}'"}}),
                  PromptfileErrorKind::invalidUUID, "Invalid UUID format: '{123e4567-e89b-12d3-a456-426614174000}'"},
        ErrorCase{"SpacedId", promptfile({{"id", "' 123e4567-e89b-12d3-a456-426614174000'"}}),
                  PromptfileErrorKind::invalidUUID, "Invalid UUID format: ' 123e4567-e89b-12d3-a456-426614174000'"},
        ErrorCase{"MissingTitle", promptfile({{"title", std::nullopt}}), PromptfileErrorKind::missingRequiredField,
                  "Missing required field: 'title'"},
        ErrorCase{"TitleKeyIsCaseSensitive", promptfile({{"title", std::nullopt}, {"Title", "Hi"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'title'"},
        ErrorCase{"MissingPulseMode", promptfile({{"pulse_mode", std::nullopt}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'pulse_mode'"},
        ErrorCase{"BooleanPulseMode", promptfile({{"pulse_mode", "off"}}), PromptfileErrorKind::missingRequiredField,
                  "Missing required field: 'pulse_mode'"},
        ErrorCase{"UnknownPulseMode", promptfile({{"pulse_mode", "Ops"}}), PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'pulse_mode': expected " + kPulseModes},
        ErrorCase{"MissingPulseVibe", promptfile({{"pulse_vibe", std::nullopt}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'pulse_vibe'"},
        ErrorCase{"UnknownConfidentiality", promptfile({{"confidentiality", "secret"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'confidentiality': expected low|medium|high"},
        ErrorCase{"ConfidentialityIsNotTrimmed", promptfile({{"confidentiality", "' high'"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'confidentiality': expected low|medium|high"},
        ErrorCase{"InputNotAMapping", promptfile({{"inputs", "\n  topic: hello"}}),
                  PromptfileErrorKind::invalidFieldType, "Invalid type for field 'inputs.topic': expected dictionary"},
        ErrorCase{"InputNull", promptfile({{"inputs", "\n  topic:"}}), PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'inputs.topic': expected dictionary"},
        ErrorCase{"InputWithBooleanKey", promptfile({{"inputs", "\n  topic: {yes: 1}"}}),
                  PromptfileErrorKind::invalidFieldType, "Invalid type for field 'inputs.topic': expected dictionary"},
        ErrorCase{"InputTypeWrongCase", promptfile({{"inputs", "\n  topic: {type: Text}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'inputs.topic.type': expected valid input type"},
        ErrorCase{"InputTypeUnknown", promptfile({{"inputs", "\n  topic:\n    type: integer"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'inputs.topic.type': expected valid input type"},
        ErrorCase{"OutputFormatUnknown", promptfile({{"output", "{format: yaml}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'output.format': expected markdown|text|json|html"},
        ErrorCase{"OutputFormatCapitals", promptfile({{"output", "{format: JSON}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'output.format': expected markdown|text|json|html"},
        ErrorCase{"OutputFormatEmpty", promptfile({{"output", "{format: '  '}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'output.format': expected markdown|text|json|html"},
        ErrorCase{"TestWithoutName", promptfile({{"tests", "[{inputs: {}, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].name'"},
        ErrorCase{"TestWithNumberName", promptfile({{"tests", "[{name: 7, inputs: {}, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].name'"},
        ErrorCase{"TestWithoutInputs", promptfile({{"tests", "[{name: t, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"TestWithNullInputs", promptfile({{"tests", "[{name: t, inputs: ~, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"TestInputsWithIntegerKey", promptfile({{"tests", "[{name: t, inputs: {1: a}, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"TestWithoutAssert", promptfile({{"tests", "[{name: t, inputs: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].assert'"},
        ErrorCase{"TestWithListAssert", promptfile({{"tests", "[{name: t, inputs: {}, assert: [a]}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].assert'"},
        ErrorCase{"DateWithTimeButNoT", promptfile({{"updated_at", "\"2025-01-15 10:30\""}}),
                  PromptfileErrorKind::invalidDate, "Invalid date format: '2025-01-15 10:30'. Expected ISO8601."},
        ErrorCase{"DateWithFraction", promptfile({{"updated_at", "'2025-01-15T10:30:00.5Z'"}}),
                  PromptfileErrorKind::invalidDate,
                  "Invalid date format: '2025-01-15T10:30:00.5Z'. Expected ISO8601."},
        ErrorCase{"DateIsNotTrimmed", promptfile({{"updated_at", "' 2025-01-15'"}}), PromptfileErrorKind::invalidDate,
                  "Invalid date format: ' 2025-01-15'. Expected ISO8601."},
        ErrorCase{"ImpossibleDate", promptfile({{"updated_at", "'2025-02-30'"}}), PromptfileErrorKind::invalidDate,
                  "Invalid date format: '2025-02-30'. Expected ISO8601."},
        ErrorCase{"DateText", promptfile({{"updated_at", "yesterday"}}), PromptfileErrorKind::invalidDate,
                  "Invalid date format: 'yesterday'. Expected ISO8601."},
        ErrorCase{"UndefinedPlaceholder", promptfile({{"inputs", "{name: {}}"}}, "{{name}} {{other}} {{name}}"),
                  PromptfileErrorKind::placeholderMismatch, "Placeholder mismatch: Undefined placeholders: other."},
        ErrorCase{"UndefinedPlaceholdersSortedAndJoined", promptfile({}, "{{name}} and {{ other }}"),
                  PromptfileErrorKind::placeholderMismatch,
                  "Placeholder mismatch: Undefined placeholders: name, other."},
        ErrorCase{"UndefinedPlaceholdersInScalarOrder", promptfile({}, "{{zed}} {{alpha}} {{zed}} {{Beta}} {{_x}}"),
                  PromptfileErrorKind::placeholderMismatch,
                  "Placeholder mismatch: Undefined placeholders: Beta, _x, alpha, zed."},
        ErrorCase{"TripleBracesHoldAPlaceholder", promptfile({}, "{{{x}}}"), PromptfileErrorKind::placeholderMismatch,
                  "Placeholder mismatch: Undefined placeholders: x."},
        ErrorCase{"PlaceholderAcrossLines", promptfile({}, "{{\n  topic\n}}"),
                  PromptfileErrorKind::placeholderMismatch, "Placeholder mismatch: Undefined placeholders: topic."},
        ErrorCase{"PlaceholderNamesAreCaseSensitive", promptfile({{"inputs", "{name: {}}"}}, "{{Name}}"),
                  PromptfileErrorKind::placeholderMismatch, "Placeholder mismatch: Undefined placeholders: Name."}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Step order: a file that breaks several rules reports the earliest step.

INSTANTIATE_TEST_SUITE_P(
    StepOrder, ParserErrors,
    ::testing::Values(
        ErrorCase{"ClosingMarkerBeatsYaml", "---\ntitle: [unclosed\n", PromptfileErrorKind::noFrontMatter,
                  kNoFrontMatter},
        ErrorCase{"RootKeyBeatsEverything", "---\non: push\npromptfile: 2\n---\n{{x}}", PromptfileErrorKind::invalidYAML,
                  kNotADictionary},
        ErrorCase{"VersionBeatsMissingId", promptfile({{"promptfile", "2"}, {"id", std::nullopt}}),
                  PromptfileErrorKind::unsupportedPromptfileVersion,
                  "Unsupported promptfile version: '2'. Expected 1 (or omit the field)."},
        ErrorCase{"InvalidIdBeatsMissingTitle", promptfile({{"id", "nope"}, {"title", std::nullopt}}),
                  PromptfileErrorKind::invalidUUID, "Invalid UUID format: 'nope'"},
        ErrorCase{"MissingTitleBeatsBadPulseMode", promptfile({{"title", "No"}, {"pulse_mode", "Ops"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'title'"},
        ErrorCase{"BadPulseModeBeatsMissingVibe", promptfile({{"pulse_mode", "Ops"}, {"pulse_vibe", std::nullopt}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'pulse_mode': expected " + kPulseModes},
        ErrorCase{"MissingVibeBeatsConfidentiality",
                  promptfile({{"pulse_vibe", std::nullopt}, {"confidentiality", "secret"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'pulse_vibe'"},
        ErrorCase{"ConfidentialityBeatsInputs",
                  promptfile({{"inputs", "{topic: hello}"}, {"confidentiality", "secret"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'confidentiality': expected low|medium|high"},
        ErrorCase{"InputBeatsOutput", promptfile({{"output", "{format: yaml}"}, {"inputs", "{topic: hello}"}}),
                  PromptfileErrorKind::invalidFieldType, "Invalid type for field 'inputs.topic': expected dictionary"},
        ErrorCase{"OutputBeatsTests", promptfile({{"tests", "[{name: t}]"}, {"output", "{format: yaml}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'output.format': expected markdown|text|json|html"},
        ErrorCase{"TestsBeatDate", promptfile({{"updated_at", "'soon'"}, {"tests", "[{name: t}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"DateBeatsPlaceholders", promptfile({{"updated_at", "'soon'"}}, "{{undefined}}"),
                  PromptfileErrorKind::invalidDate, "Invalid date format: 'soon'. Expected ISO8601."},
        // Several bad inputs: the first name in ascending order is reported, whatever the file order.
        ErrorCase{"BadInputsInNameOrder",
                  promptfile({{"inputs", "\n  zeta: {type: Text}\n  beta: plain\n  alpha: {type: Number}"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'inputs.alpha.type': expected valid input type"},
        ErrorCase{"InputDictionaryBeatsItsType", promptfile({{"inputs", "\n  b: {type: Bad}\n  a: 5"}}),
                  PromptfileErrorKind::invalidFieldType, "Invalid type for field 'inputs.a': expected dictionary"},
        // Tests are checked in file order, each item name, inputs, assert.
        ErrorCase{"FirstBadTestWins", promptfile({{"tests", "[{name: a, inputs: {}}, {inputs: {}, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].assert'"},
        ErrorCase{"TestNameBeforeInputs", promptfile({{"tests", "[{other: 1}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].name'"},
        ErrorCase{"TestInputsBeforeAssert", promptfile({{"tests", "[{name: a, inputs: 3}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// YAML 1.1 typing of text fields

struct TitleCase {
    std::string name;
    std::string yaml;
    std::optional<std::string> title;  // none: reported as missing
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << "title: " << c.yaml; }

class TitleTyping : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTyping, OnlyTextCountsAsATitle) {
    const TitleCase& c = GetParam();
    const std::string content = promptfile({{"title", c.yaml}});
    if (c.title) {
        EXPECT_EQ(parse(content).title, *c.title);
    } else {
        const auto error = parseError(content);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, PromptfileError::missingRequiredField("title"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleTyping,
    ::testing::Values(TitleCase{"No", "No", std::nullopt}, TitleCase{"Yes", "YES", std::nullopt},
                    TitleCase{"On", "on", std::nullopt}, TitleCase{"Year", "2024", std::nullopt},
                    TitleCase{"BaseSixty", "12:30", std::nullopt}, TitleCase{"Hex", "0x1F", std::nullopt},
                    TitleCase{"Underscores", "1_000", std::nullopt}, TitleCase{"Float", "3.14", std::nullopt},
                    TitleCase{"Exponent", "1e3", std::nullopt}, TitleCase{"Infinity", ".inf", std::nullopt},
                    TitleCase{"Empty", "", std::nullopt}, TitleCase{"Tilde", "~", std::nullopt},
                    TitleCase{"Null", "null", std::nullopt}, TitleCase{"Date", "2024-01-15", std::nullopt},
                    TitleCase{"DateTime", "2024-01-15 10:30:00", std::nullopt},
                    TitleCase{"Sequence", "[a, b]", std::nullopt}, TitleCase{"Mapping", "{a: b}", std::nullopt},
                    TitleCase{"IntTag", "!!int 42", std::nullopt},
                    TitleCase{"QuotedYear", "\"2024\"", "2024"}, TitleCase{"QuotedNo", "'No'", "No"},
                    TitleCase{"StrTag", "!!str 2024", "2024"}, TitleCase{"UnknownTag", "!custom 2024", "2024"},
                    TitleCase{"Block", "|\n  Line one\n  Line two", "Line one\nLine two\n"},
                    TitleCase{"Folded", ">-\n  a\n  b", "a b"}, TitleCase{"LetterY", "y", "y"},
                    TitleCase{"LetterN", "n", "n"}, TitleCase{"TooLargeForInt64", "9223372036854775808",
                                                              "9223372036854775808"},
                    TitleCase{"NotBaseSixty", "12:60", "12:60"}, TitleCase{"ImpossibleDate", "2025-02-30", "2025-02-30"},
                    TitleCase{"Sentence", "Yes we can", "Yes we can"},
                    TitleCase{"KeptUntrimmed", "'  padded  '", "  padded  "}),
    [](const auto& info) { return info.param.name; });

TEST(PromptfileParser, OtherRequiredTextFieldsFollowTheSameTyping) {
    EXPECT_EQ(parseError(promptfile({{"pulse_vibe", "yes"}})), PromptfileError::missingRequiredField("pulse_vibe"));
    EXPECT_EQ(parseError(promptfile({{"pulse_vibe", "3"}})), PromptfileError::missingRequiredField("pulse_vibe"));
    EXPECT_EQ(parse(promptfile({{"pulse_vibe", "'3'"}})).pulseVibe, "3");
    EXPECT_EQ(parseError(promptfile({{"pulse_mode", "1"}})), PromptfileError::missingRequiredField("pulse_mode"));
}

struct VersionCase {
    std::string yaml;
    std::optional<std::int64_t> rejected;  // the version reported, or none when the file parses
};

TEST(PromptfileParser, PromptfileVersion) {
    const std::vector<VersionCase> cases = {
        {"1", std::nullopt},        {"\"1\"", std::nullopt},    {"'+1'", std::nullopt},   {"1.0", std::nullopt},
        {"abc", std::nullopt},      {"0x1", std::nullopt},      {"true", std::nullopt},   {"", std::nullopt},
        {"[2]", std::nullopt},      {"2025-01-01", std::nullopt}, {"'1.5'", std::nullopt}, {"' 2'", std::nullopt},
        {"'99999999999999999999'", std::nullopt},
        {"2", 2},                   {"'2'", 2},                 {"0", 0},                 {"-1", -1},
        {"0b11", 3},                {"'007'", 7},
    };
    for (const VersionCase& c : cases) {
        const std::string content = promptfile({{"promptfile", c.yaml}});
        if (c.rejected) {
            EXPECT_EQ(parseError(content), PromptfileError::unsupportedPromptfileVersion(*c.rejected)) << c.yaml;
        } else {
            EXPECT_EQ(parse(content).promptfileVersion, 1) << c.yaml;
        }
    }
    EXPECT_EQ(parse(promptfile()).promptfileVersion, 1);
}

// ---------------------------------------------------------------------------
// Markers and lines

TEST(PromptfileParser, MarkersMayCarrySpacesAndTabs) {
    const std::string content = "---   \nid: " + std::string(kId) +
                                "\ntitle: T\npulse_mode: Support\npulse_vibe: v\n\t ---\t\nBody\n";
    const PromptDocument doc = parse(content);
    EXPECT_EQ(doc.title, "T");
    EXPECT_EQ(doc.body, "Body");

    // A no-break space is a space separator too.
    const std::string nbsp = "\xC2\xA0---\xC2\xA0\nid: " + std::string(kId) +
                             "\ntitle: T\npulse_mode: Support\npulse_vibe: v\n---\n";
    EXPECT_EQ(parse(nbsp).body, "");
}

TEST(PromptfileParser, TheFirstLaterMarkerClosesTheFrontMatter) {
    const PromptDocument doc = parse(promptfile({}, "Intro\n---\nMore\n---"));
    EXPECT_EQ(doc.body, "Intro\n---\nMore\n---");
}

TEST(PromptfileParser, EveryLineBreakCharacterEndsALine) {
    // CR LF leaves an empty line after every line, so the body comes out double-spaced.
    const std::string crlf = "---\r\nid: " + std::string(kId) +
                             "\r\ntitle: T\r\npulse_mode: Support\r\npulse_vibe: v\r\n---\r\nline 1\r\nline 2\r\n";
    EXPECT_EQ(parse(crlf).body, "line 1\n\nline 2");

    // A bare CR, NEL, LS and PS each end a line; the body is re-joined with LF.
    const std::string mixed = "---\rid: " + std::string(kId) +
                              "\xC2\x85title: T\xE2\x80\xA8pulse_mode: Support\xE2\x80\xA9pulse_vibe: v\x0B---\x0C"
                              "a\rb\xC2\x85"
                              "c\xE2\x80\xA8" "d";
    const PromptDocument doc = parse(mixed);
    EXPECT_EQ(doc.title, "T");
    EXPECT_EQ(doc.pulseVibe, "v");
    EXPECT_EQ(doc.body, "a\nb\nc\nd");
}

// Some editors begin a UTF-8 file with a byte-order mark: it is read past, at the start only.
TEST(PromptfileParser, AByteOrderMarkAtTheStartIsReadPast) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string crlf = "---\r\nid: " + std::string(kId) +
                             "\r\ntitle: T\r\npulse_mode: Support\r\npulse_vibe: v\r\n---\r\nline\r\n";
    for (const std::string& content : {promptfile({}, "a" + bom + "b"), crlf}) {
        const PromptDocument marked = parse(bom + content);
        EXPECT_EQ(marked, parse(content));
    }
    EXPECT_EQ(parse(bom + promptfile({}, "a" + bom + "b")).body, "a" + bom + "b");
    for (const std::string& content : {bom, bom + bom + promptfile(), " " + bom + promptfile()}) {
        EXPECT_THROW(parse(content), PromptfileError) << content;
    }
}

TEST(PromptfileParser, BodyIsTrimmedAtBothEndsOnly) {
    const PromptDocument doc = parse(promptfile({}, "\n\n  \tFirst\n\n\nLast  \n\n"));
    EXPECT_EQ(doc.body, "First\n\n\nLast");
    EXPECT_EQ(parse(promptfile({}, "")).body, "");
}

// ---------------------------------------------------------------------------
// Placeholders

TEST(PromptfileParser, WhatCountsAsAPlaceholder) {
    // Neither a name that starts with a digit nor one with a hyphen is a placeholder.
    EXPECT_NO_THROW(parse(promptfile({}, "{{1a}} {{1abc}} {{a-b}} { {x} } {x} {{}} {{ a b }}")));
    // Declared inputs that the body never uses are fine.
    EXPECT_NO_THROW(parse(promptfile({{"inputs", "{unused: {}}"}}, "No placeholders")));
    // White space, line breaks included, may surround the name.
    EXPECT_NO_THROW(parse(promptfile({{"inputs", "{topic: {}}"}}, "{{ topic }} {{\ttopic\n}} {{{topic}}}")));
}

TEST(PromptfileParser, PlaceholdersAreCheckedBeforeTheBodyIsTrimmed) {
    // The whole body after the closing marker counts, blank-line padding included.
    EXPECT_EQ(parseError(promptfile({}, "\n\n{{late}}\n\n")), PromptfileError::placeholderMismatch({"late"}));
}

// ---------------------------------------------------------------------------
// Fields

TEST(PromptfileParser, RequiredFieldsAreStoredAsWritten) {
    const PromptDocument doc = parse(promptfile({{"id", "123E4567-E89B-12D3-A456-426614174ABC"},
                                                 {"title", "'  Spaced title '"},
                                                 {"pulse_mode", "\"  shipping \""},
                                                 {"pulse_vibe", "Fast & calm"}}),
                                     "relative/../path.velto.md");
    EXPECT_EQ(doc.id, "123E4567-E89B-12D3-A456-426614174ABC");
    EXPECT_EQ(doc.title, "  Spaced title ");
    EXPECT_EQ(doc.pulseMode, "Shipping");
    EXPECT_EQ(doc.pulseVibe, "Fast & calm");
    EXPECT_EQ(doc.filePath, "relative/../path.velto.md");
}

TEST(PromptfileParser, OptionalTextFieldsTakeOnlyText) {
    const PromptDocument present =
        parse(promptfile({{"author", "Ada"}, {"goal", "'42'"}, {"tribe_id", "team-a"}, {"parent_hash", "abc123"}}));
    EXPECT_EQ(present.author, "Ada");
    EXPECT_EQ(present.goal, "42");
    EXPECT_EQ(present.tribeId, "team-a");
    EXPECT_EQ(present.parentHash, "abc123");

    const PromptDocument typed =
        parse(promptfile({{"author", "2024"}, {"goal", "yes"}, {"tribe_id", ""}, {"parent_hash", "[a]"}}));
    EXPECT_EQ(typed.author, std::nullopt);
    EXPECT_EQ(typed.goal, std::nullopt);
    EXPECT_EQ(typed.tribeId, std::nullopt);
    EXPECT_EQ(typed.parentHash, std::nullopt);
}

TEST(PromptfileParser, Tags) {
    using Tags = std::vector<std::string>;
    EXPECT_EQ(parse(promptfile({{"tags", "[a, b]"}})).tags, (Tags{"a", "b"}));
    EXPECT_EQ(parse(promptfile({{"tags", "\n  - z\n  - 'yes'"}})).tags, (Tags{"z", "yes"}));
    // One item that is not text drops the whole list.
    EXPECT_EQ(parse(promptfile({{"tags", "[a, 2]"}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile({{"tags", "[yes, no]"}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile({{"tags", "[a, [b]]"}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile({{"tags", "single"}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile({{"tags", "{a: b}"}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile()).tags, Tags{});
}

TEST(PromptfileParser, Confidentiality) {
    const std::vector<std::pair<std::string, Confidentiality>> cases = {
        {"HIGH", Confidentiality::high}, {"Medium", Confidentiality::medium}, {"low", Confidentiality::low},
        {"3", Confidentiality::low},     {"''", Confidentiality::low},        {"", Confidentiality::low},
        {"yes", Confidentiality::low},   {"[high]", Confidentiality::low}};
    for (const auto& [yaml, expected] : cases) {
        EXPECT_EQ(parse(promptfile({{"confidentiality", yaml}})).confidentiality, expected) << yaml;
    }
    EXPECT_EQ(parse(promptfile()).confidentiality, Confidentiality::low);
}

TEST(PromptfileParser, Version) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1.2.3", "1.2.3"}, {"'2'", "2"},       {"7", "7"},           {"0x10", "16"},       {"1.10", "1.1"},
        {"1.0", "1.0"},     {"1e20", "1e+20"},  {"''", std::nullopt}, {"", std::nullopt}, {"true", std::nullopt},
        {"2025-01-15", std::nullopt},           {"[1]", std::nullopt}};
    for (const auto& [yaml, expected] : cases) {
        EXPECT_EQ(parse(promptfile({{"version", yaml}})).version, expected) << yaml;
    }
}

TEST(PromptfileParser, InputDefinitions) {
    const PromptDocument doc = parse(promptfile({{"inputs", R"(
  plain: {}
  full:
    type: enum
    required: false
    enum: [short, long]
    pattern: "^[a-z]+$"
    description: How long
    default: short
  numeric_type: {type: 3, required: "false"}
  booleans: {type: boolean, required: no, enum: [yes, no], pattern: 5, description: 1.5}
  empty_enum: {type: json, enum: []}
  )"}}));

    ASSERT_EQ(doc.inputs.size(), 5u);
    const InputDefinition plainInput{InputType::string, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(doc.inputs.at("plain"), plainInput);

    const InputDefinition& full = doc.inputs.at("full");
    EXPECT_EQ(full.type, InputType::enum_);
    EXPECT_FALSE(full.required);
    EXPECT_EQ(full.enumValues, (std::vector<std::string>{"short", "long"}));
    EXPECT_EQ(full.pattern, "^[a-z]+$");
    EXPECT_EQ(full.description, "How long");
    EXPECT_EQ(full.defaultValue, AnyCodableValue::string("short"));

    // A type that is not text means string; required is taken only from a real boolean.
    EXPECT_EQ(doc.inputs.at("numeric_type"), plainInput);

    const InputDefinition& booleans = doc.inputs.at("booleans");
    EXPECT_EQ(booleans.type, InputType::boolean);
    EXPECT_FALSE(booleans.required);
    EXPECT_EQ(booleans.enumValues, std::nullopt);  // unquoted yes and no are booleans
    EXPECT_EQ(booleans.pattern, std::nullopt);
    EXPECT_EQ(booleans.description, std::nullopt);

    EXPECT_EQ(doc.inputs.at("empty_enum").enumValues, std::vector<std::string>{});
}

TEST(PromptfileParser, InputsThatAreNotATextKeyedMappingAreEmpty) {
    for (const std::string yaml : {"[a, b]", "text", "{1: {}}", "{on: {}}", "~"}) {
        EXPECT_TRUE(parse(promptfile({{"inputs", yaml}})).inputs.empty()) << yaml;
    }
}

TEST(PromptfileParser, DefaultValueConversion) {
    const PromptDocument doc = parse(promptfile({{"inputs", R"(
  text: {default: hello}
  quoted: {default: "42"}
  integer: {default: 0x1F}
  floating: {default: 2.5}
  boolean: {default: off}
  nothing: {default: ~}
  list: {default: [a, 1, 1.5, true, ~, [b]]}
  object: {default: {b: 1, a: {c: [x/y]}}}
  date: {default: 2025-01-15}
  list_with_date: {default: [a, 2025-01-15]}
  object_with_date: {default: {when: 2025-01-15T10:00:00Z}}
  object_with_int_key: {default: {1: one}}
  )"}}));

    EXPECT_EQ(doc.inputs.at("text").defaultValue, AnyCodableValue::string("hello"));
    EXPECT_EQ(doc.inputs.at("quoted").defaultValue, AnyCodableValue::string("42"));
    EXPECT_EQ(doc.inputs.at("integer").defaultValue, AnyCodableValue::integer(31));
    EXPECT_EQ(doc.inputs.at("floating").defaultValue, AnyCodableValue::number(2.5));
    EXPECT_EQ(doc.inputs.at("boolean").defaultValue, AnyCodableValue::boolean(false));
    EXPECT_EQ(doc.inputs.at("nothing").defaultValue, AnyCodableValue::null());
    ASSERT_TRUE(doc.inputs.at("list").defaultValue);
    EXPECT_EQ(doc.inputs.at("list").defaultValue->stringValue(), R"(["a",1,1.5,true,null,["b"]])");
    ASSERT_TRUE(doc.inputs.at("object").defaultValue);
    EXPECT_EQ(doc.inputs.at("object").defaultValue->stringValue(), R"({"a":{"c":["x\/y"]},"b":1})");

    // A timestamp converts to nothing, and so does any container that holds one.
    for (const char* name : {"date", "list_with_date", "object_with_date", "object_with_int_key"}) {
        EXPECT_EQ(doc.inputs.at(name).defaultValue, std::nullopt) << name;
    }
}

TEST(PromptfileParser, Output) {
    EXPECT_EQ(parse(promptfile()).output, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"output", "json"}})).output, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"output", "{1: a}"}})).output, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"output", "{}"}})).output, OutputSpec{});

    const auto full = parse(promptfile({{"output", "{format: \" json \", max_words: 100, max_chars: 0x20}"}})).output;
    EXPECT_EQ(full, (OutputSpec{OutputFormat::json, 100, 32}));

    // A format that is not text is ignored; limits must be integers.
    const auto loose = parse(promptfile({{"output", "{format: 3, max_words: 100.0, max_chars: '100'}"}})).output;
    EXPECT_EQ(loose, OutputSpec{});
    EXPECT_EQ(parse(promptfile({{"output", "{format: \"markdown\\n\"}"}})).output->format, OutputFormat::markdown);
}

TEST(PromptfileParser, Tests) {
    const PromptDocument doc = parse(promptfile({{"tests", R"(
  - name: first
    inputs: {topic: cats, count: 3, when: 2025-01-15, nested: [1, 2025-01-15], flag: yes}
    assert:
      must_include: [cat, "2"]
      must_not_include: [dog]
      match_regex: "^A"
      max_words: 50
      max_chars: 400
  - name: loose
    inputs: {}
    assert: {must_include: [a, 1], must_not_include: x, match_regex: 5, max_words: 1.5, max_chars: "9"}
  )"}}));

    ASSERT_EQ(doc.tests.size(), 2u);
    const TestCase& first = doc.tests[0];
    EXPECT_EQ(first.name, "first");
    // Values that do not convert are dropped, the others kept.
    text::CanonicalMap<AnyCodableValue> expectedInputs;
    expectedInputs.emplace("topic", AnyCodableValue::string("cats"));
    expectedInputs.emplace("count", AnyCodableValue::integer(3));
    expectedInputs.emplace("flag", AnyCodableValue::boolean(true));
    EXPECT_EQ(first.inputs, expectedInputs);
    EXPECT_EQ(first.assertion.mustInclude, (std::vector<std::string>{"cat", "2"}));
    EXPECT_EQ(first.assertion.mustNotInclude, std::vector<std::string>{"dog"});
    EXPECT_EQ(first.assertion.matchRegex, "^A");
    EXPECT_EQ(first.assertion.maxWords, 50);
    EXPECT_EQ(first.assertion.maxChars, 400);

    EXPECT_EQ(doc.tests[1].name, "loose");
    EXPECT_TRUE(doc.tests[1].inputs.empty());
    EXPECT_EQ(doc.tests[1].assertion, TestAssertion{});
}

TEST(PromptfileParser, OneItemThatIsNotAMappingDropsAllTests) {
    for (const std::string yaml : {"[{name: a, inputs: {}, assert: {}}, oops]",
                                   "[{name: a, inputs: {}, assert: {}}, {1: x}]", "single", "{name: a}", "[]"}) {
        EXPECT_TRUE(parse(promptfile({{"tests", yaml}})).tests.empty()) << yaml;
    }
    // Dropped tests are not checked, so their errors never surface.
    EXPECT_TRUE(parse(promptfile({{"tests", "[{inputs: {}}, 3]"}})).tests.empty());
}

TEST(PromptfileParser, Dates) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    const Instant midnight = sys_days{2025y / 1 / 15};

    EXPECT_EQ(parse(promptfile({{"updated_at", "\"2025-01-15\""}})).updatedAt, midnight);
    EXPECT_EQ(parse(promptfile({{"updated_at", "'2025-01-15T10:30:00Z'"}})).updatedAt, midnight + 10h + 30min);
    EXPECT_EQ(parse(promptfile({{"updated_at", "'2025-01-15T10:30:00+02:00'"}})).updatedAt, midnight + 8h + 30min);
    // Unquoted dates load as YAML timestamps, which are not text: the date is absent.
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-01-15T10:30:00Z"}})).updatedAt, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-01-15"}})).updatedAt, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"updated_at", "20250115"}})).updatedAt, std::nullopt);
    EXPECT_EQ(parse(promptfile()).updatedAt, std::nullopt);
}

TEST(PromptfileParser, DatesOfEveryYearFromOneToNineThousandNineHundredNinetyNine) {
    using namespace std::chrono;
    struct Case {
        std::string text;
        Instant instant;
        std::string written;  // in the document's JSON form
    };
    const std::vector<Case> cases = {
        {"'3000-01-01'", sys_days{3000y / 1 / 1}, "3000-01-01T00:00:00Z"},
        {"'9999-12-31T23:59:59Z'", sys_days{9999y / 12 / 31} + 23h + 59min + 59s, "9999-12-31T23:59:59Z"},
        {"'0001-01-01'", sys_days{1y / 1 / 1}, "0001-01-01T00:00:00Z"},
        {"'1600-01-01'", sys_days{1600y / 1 / 1}, "1600-01-01T00:00:00Z"},
        {"'2262-04-12T00:00:00+01:00'", sys_days{2262y / 4 / 11} + 23h, "2262-04-11T23:00:00Z"},
    };
    for (const Case& c : cases) {
        const PromptDocument document = parse(promptfile({{"updated_at", c.text}}));
        EXPECT_EQ(document.updatedAt, c.instant) << c.text;
        EXPECT_EQ(json::toJson(document)["updated_at"], c.written) << c.text;
    }
    for (const char* text : {"'0000-12-31'", "'0001-01-01T00:30:00+01:00'", "'9999-12-31T23:00:00-01:00'"}) {
        try {
            parse(promptfile({{"updated_at", text}}));
            ADD_FAILURE() << text;
        } catch (const PromptfileError& error) {
            EXPECT_EQ(error.kind(), PromptfileErrorKind::invalidDate) << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Choices the format leaves open

TEST(PromptfileParser, RepeatedKeysTakeTheLastValue) {
    // Other YAML tools reading the same file see the last value; so do we.
    const std::string content = "---\nid: " + std::string(kId) +
                                "\ntitle: First\ntitle: Second\npulse_mode: Support\npulse_vibe: v\n"
                                "inputs:\n  topic: plain\n  topic: {type: text}\n---\n{{topic}}";
    const PromptDocument doc = parse(content);
    EXPECT_EQ(doc.title, "Second");
    EXPECT_EQ(doc.inputs.at("topic").type, InputType::text);

    // A repeated key whose last value is not text counts as absent.
    const std::string shadowed = "---\nid: " + std::string(kId) +
                                 "\ntitle: Real\ntitle: 2024\npulse_mode: Support\npulse_vibe: v\n---\n";
    EXPECT_EQ(parseError(shadowed), PromptfileError::missingRequiredField("title"));
}

TEST(PromptfileParser, MergeKeysAreOrdinaryKeys) {
    const std::string content = "---\nbase: &base\n  title: From anchor\n<<: *base\nid: " + std::string(kId) +
                                "\npulse_mode: Support\npulse_vibe: v\n---\n";
    EXPECT_EQ(parseError(content), PromptfileError::missingRequiredField("title"));
}

TEST(PromptfileParser, AliasesResolveToTheAnchoredValue) {
    const std::string content = "---\nid: " + std::string(kId) +
                                "\ntitle: &t Shared\npulse_vibe: *t\npulse_mode: Support\n---\n";
    EXPECT_EQ(parse(content).pulseVibe, "Shared");
}

TEST(PromptfileParser, ContentThatIsNotUtf8IsRepaired) {
    const PromptDocument doc = parse(promptfile({}, "caf\xE9 \xFF!"));
    EXPECT_EQ(doc.body, "caf\xEF\xBF\xBD \xEF\xBF\xBD!");
}

// ---------------------------------------------------------------------------
// Reading files

TEST(PromptfileParser, ParseAtReadsTheFileAndKeepsThePathAsGiven) {
    velto::testing::TempDir dir;
    const auto path = dir.write("sub/hello.velto.md", promptfile({}, "Hi"));
    const std::string given = (dir.path() / "sub" / ".." / "sub" / "hello.velto.md").string();
    const PromptDocument doc = PromptfileParser().parseAt(given);
    EXPECT_EQ(doc.body, "Hi");
    EXPECT_EQ(doc.filePath, given);
    EXPECT_EQ(doc, parse(promptfile({}, "Hi"), given));
    EXPECT_NE(doc, parse(promptfile({}, "Hi"), path.string()));
}

TEST(PromptfileParser, ParseAtPassesReadFailuresThrough) {
    velto::testing::TempDir dir;
    const auto missing = dir / "missing.velto.md";
    EXPECT_THROW(PromptfileParser().parseAt(missing), PlatformError);
    EXPECT_THROW(PromptfileParser().parseAt(dir.path()), PlatformError);

    const auto latin1 = dir.write("latin1.velto.md", promptfile({}, "caf\xE9"));
    try {
        PromptfileParser().parseAt(latin1);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.path(), latin1.string());
    } catch (const PromptfileError& e) {
        FAIL() << "a read failure became a PromptfileError: " << e.what();
    }

    // A file that reads fine but breaks a rule gives the parser's error.
    const auto empty = dir.write("empty.velto.md", "");
    EXPECT_THROW(PromptfileParser().parseAt(empty), PromptfileError);
}

// A Promptfile is read up to a bound far above any real one: more is an error naming the
// file, before a byte of it is read.
TEST(PromptfileParser, ReadsAPromptfileOfUpToTheBound) {
    velto::testing::TempDir dir;
    const auto fits = dir.write("fits.velto.md", "");
    std::filesystem::resize_file(fits, PromptfileParser::maxFileSize);
    EXPECT_EQ(PromptfileParser::readFile(fits).size(), PromptfileParser::maxFileSize);
    const auto over = dir.write("over.velto.md", "");
    std::filesystem::resize_file(over, PromptfileParser::maxFileSize + 1);
    try {
        PromptfileParser().parseAt(over);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read '" + over.string() + "': the file is larger than 64 MiB");
    }
}

// ---------------------------------------------------------------------------
// Golden files: parse, print as pretty JSON, compare byte for byte.

std::string dataPath(const std::string& name) { return std::string(VELTO_TEST_DATA_DIR) + "/parser/" + name; }

void expectGolden(const std::string& promptfileName, const std::string& goldenName) {
    const std::string content = files::readTextFile(dataPath(promptfileName));
    const PromptDocument doc = PromptfileParser().parse(content, "prompts/" + promptfileName);
    const std::string printed = json::write(json::toJson(doc), json::Style::pretty) + "\n";
    if (std::getenv("VELTO_UPDATE_GOLDEN")) files::writeAtomically(dataPath(goldenName), printed);
    EXPECT_EQ(printed, files::readTextFile(dataPath(goldenName)));
    // The printed form reads back into the same document.
    EXPECT_EQ(json::fromJson<PromptDocument>(json::parse(printed)), doc);
}

TEST(PromptfileParserGolden, EveryKey) { expectGolden("every-key.velto.md", "every-key.json"); }

TEST(PromptfileParserGolden, OnlyRequiredKeys) { expectGolden("minimal.velto.md", "minimal.json"); }

}  // namespace
}  // namespace velto
