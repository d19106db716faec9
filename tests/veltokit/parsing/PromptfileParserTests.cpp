/*
 * Checks that PromptfileParser turns a Promptfile into a PromptDocument, or throws a
 * PromptfileError with the exact kind and message expected. A Promptfile is a front matter block
 * between two '---' marker lines, followed by a template body. The helpers promptfile() and
 * withLines() build a valid file and then change, remove or add front matter keys, so each case
 * breaks a single rule. parse() and parseError() run the parser directly on that text and capture
 * any error. Cases cover markers and line breaks, YAML 1.1 typing of scalars, and which check
 * fires first when several could. They also cover per-field validation, the line and column an
 * error names, reading from disk through parseAt() and readFile(), and golden JSON output compared
 * byte for byte.
 */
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
#include "veltokit/parsing/NearKeys.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto {
namespace {

// A well-formed UUID used as the default id. Several tests splice it into hand-written front
// matter so that only the field under test varies.
constexpr const char* kId = "123e4567-e89b-12d3-a456-426614174000";

// One front-matter line: `key: value`, or `key:` for an empty value; no value at all
// leaves the key out.
struct Field {
    std::string key;
    // A value that starts with a line break, such as "\n  topic: hello", is written after `key: `
    // and so becomes an indented block under the key.
    std::optional<std::string> value;
};

// A valid Promptfile whose base fields (id, title, pulse_mode, pulse_vibe) can be
// replaced or left out, with more keys added after them.
std::string promptfile(const std::vector<Field>& overrides = {}, const std::string& body = "Hello") {
    std::vector<Field> fields = {
        {"id", kId}, {"title", "Greeting"}, {"pulse_mode", "Support"}, {"pulse_vibe", "calm"}};
    // An override of a key already present replaces its value in place and keeps its position; a
    // new key is appended. The appended entry then sits in fields, so a later override of the same
    // key replaces it instead of writing a duplicate key.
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
        // An empty value gets no space after the colon, giving `key:`, which YAML reads as null.
        text += f.key + ":" + (f.value->empty() ? "" : " " + *f.value) + "\n";
    }
    // The body follows the closing marker line directly and ends with no line break unless the
    // body supplies one.
    return text + "---\n" + body;
}

// The default path only fills PromptDocument::filePath. The content is handed to the parser as
// text, so nothing is read from disk here.
PromptDocument parse(const std::string& content, const std::string& path = "test.velto.md") {
    return PromptfileParser().parse(content, path);
}

// Returns the thrown PromptfileError by value, or nullopt when the content parses. An exception of
// any other type escapes to the calling test, which then fails.
std::optional<PromptfileError> parseError(const std::string& content) {
    try {
        parse(content);
    } catch (const PromptfileError& e) {
        // The error is caught by const reference and copied into the optional, so it outlives the
        // catch block.
        return e;
    }
    return std::nullopt;
}

}  // namespace

// Readable failure output for EXPECT_EQ on errors.
void PrintTo(const PromptfileError& error, std::ostream* os) { *os << "PromptfileError(\"" << error.what() << "\")"; }

namespace {

// The pulse modes in the order the error message lists them. Messages are compared as whole texts,
// so a different order would break every expectation built from this string.
const std::string kPulseModes = "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing";

// ---------------------------------------------------------------------------
// Error texts

TEST(PromptfileError, TextsAreExact) {
    // Each factory fixes the message text, and what() is compared character for character,
    // including quotes and the final period.
    EXPECT_STREQ(PromptfileError::invalidYAML("boom").what(), "Invalid YAML in front matter: boom");
    EXPECT_STREQ(PromptfileError::missingRequiredField("title").what(), "Missing required field: 'title'");
    EXPECT_STREQ(PromptfileError::invalidFieldType("output.format", "markdown|text|json|html").what(),
                 "Invalid type for field 'output.format': expected markdown|text|json|html");
    EXPECT_STREQ(PromptfileError::invalidUUID("x").what(), "Invalid UUID format: 'x'");
    EXPECT_STREQ(PromptfileError::unsupportedPromptfileVersion(2).what(),
                 "Unsupported promptfile version: '2'. Expected 1 (or omit the field).");
    // The version is printed as a signed integer, so a negative one keeps its minus sign inside
    // the quotes.
    EXPECT_STREQ(PromptfileError::unsupportedPromptfileVersion(-7).what(),
                 "Unsupported promptfile version: '-7'. Expected 1 (or omit the field).");
    // Names are joined with a comma and a space in the order given, and the sentence ends with a
    // period.
    EXPECT_STREQ(PromptfileError::placeholderMismatch({"name", "other"}).what(),
                 "Placeholder mismatch: Undefined placeholders: name, other.");
    EXPECT_STREQ(PromptfileError::invalidDate("2025").what(), "Invalid date format: '2025'. Expected ISO8601.");
    EXPECT_STREQ(PromptfileError::noFrontMatter().what(), "No YAML front matter found. Promptfile must start with '---'");

    // Equality compares the kind and the arguments. Two errors of one kind differ when an argument
    // differs, and two kinds differ even when their argument is the same, as the missing-field and
    // UUID pair shows.
    EXPECT_EQ(PromptfileError::invalidFieldType("a", "b"), PromptfileError::invalidFieldType("a", "b"));
    EXPECT_FALSE(PromptfileError::invalidFieldType("a", "b") == PromptfileError::invalidFieldType("a", "c"));
    EXPECT_FALSE(PromptfileError::missingRequiredField("id") == PromptfileError::invalidUUID("id"));
}

// One row of the ParserErrors table. The name becomes the test name, so it must be unique within
// its instantiation and use only letters, digits and underscores. Both the kind and the full
// message are checked.
struct ErrorCase {
    std::string name;
    std::string content;
    PromptfileErrorKind kind;
    std::string message;
};

// Prints only the row name, so a failing row is identified without dumping its whole file content.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// A parameterised fixture with no state of its own. Its rows come from the Markers, Yaml, Fields
// and StepOrder instantiations.
class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrors, ReportTheExactError) {
    const ErrorCase& c = GetParam();
    // A content that parses leaves error empty, and the assertion then fails, printing the
    // content.
    const auto error = parseError(c.content);
    ASSERT_TRUE(error) << c.content;
    EXPECT_EQ(error->kind(), c.kind);
    // what() is wrapped in std::string so that EXPECT_EQ compares text, not pointers.
    EXPECT_EQ(std::string(error->what()), c.message);
}

// Shared expected messages. Every marker failure reads the same, and every root that is not a
// text-keyed mapping gives the same YAML message.
const std::string kNoFrontMatter = "No YAML front matter found. Promptfile must start with '---'";
const std::string kNotADictionary = "Invalid YAML in front matter: Expected a dictionary at the root";

// A marker must start the file and stand on a line of its own. A leading blank line, text before
// the marker, a trailing comment or a fourth dash each mean that no front matter is found at all,
// instead of giving a YAML error.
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
                  "at line 3, column 1"},
        ErrorCase{"TabIndentation", "---\nid: x\n\ttitle: y\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: found a tab character that violates indentation while scanning a "
                  "plain scalar at line 3, column 1"},
        ErrorCase{"SecondDocument", "---\nid: x\n--- # second\ntitle: y\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: expected a single document but found another document at line 3, "
                  "column 1"},
        ErrorCase{"UndefinedAlias", "---\ntitle: *nothing\n---\n", PromptfileErrorKind::invalidYAML,
                  "Invalid YAML in front matter: found undefined alias 'nothing' at line 2, column 8"}),
    [](const auto& info) { return info.param.name; });

// A field whose value is not text, such as the integer 12345 for id or the boolean off for
// pulse_mode, is reported missing. Text of the wrong form gets its own kind, such as an invalid
// UUID. A version counts when it reads as a whole number, quoted, hexadecimal or signed.
// Confidentiality and dates are not trimmed. Undefined placeholders are listed once each in byte
// order, capitals first and '_' before lowercase: zed, alpha, zed, Beta, _x gives Beta, _x, alpha,
// zed.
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
                  PromptfileErrorKind::unknownKey, "Unknown key 'Title' at line 5: did you mean 'title'?"},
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
        ErrorCase{"TestWithListName", promptfile({{"tests", "[{name: [a], inputs: {}, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].name'"},
        ErrorCase{"TestWithoutInputs", promptfile({{"tests", "[{name: t, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"TestWithNullInputs", promptfile({{"tests", "[{name: t, inputs: ~, assert: {}}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"},
        ErrorCase{"TestInputsWithListKey", promptfile({{"tests", "[{name: t, inputs: {[a]: a}, assert: {}}]"}}),
                  PromptfileErrorKind::invalidFieldType,
                  "Invalid type for field 'tests[].inputs': expected a mapping whose keys are names"},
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
        // An unknown key of a test is found before what the test lacks.
        ErrorCase{"UnknownTestKeyBeforeName", promptfile({{"tests", "[{other: 1}]"}}),
                  PromptfileErrorKind::unknownKey, "Unknown key 'tests[].other' at line 6: expected name, inputs or assert"},
        ErrorCase{"TestNameBeforeInputs", promptfile({{"tests", "[{inputs: 1}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].name'"},
        ErrorCase{"TestInputsBeforeAssert", promptfile({{"tests", "[{name: a, inputs: 3}]"}}),
                  PromptfileErrorKind::missingRequiredField, "Missing required field: 'tests[].inputs'"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// YAML 1.1 typing of text fields

struct TitleCase {
    std::string name;
    // Written verbatim after `title: `, so it may hold quotes, a tag, or a block scalar with its
    // indented lines.
    std::string yaml;
    std::optional<std::string> title;  // none: reported as missing
};

// Shows the YAML as written, because the row name alone does not show what was parsed.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << "title: " << c.yaml; }

class TitleTyping : public ::testing::TestWithParam<TitleCase> {};

// Only the title is replaced, so the other checks pass and the outcome depends on the title's
// typing alone.
TEST_P(TitleTyping, OnlyTextCountsAsATitle) {
    const TitleCase& c = GetParam();
    const std::string content = promptfile({{"title", c.yaml}});
    if (c.title) {
        // The expected title is the text after YAML unquoting, folding or block processing.
        EXPECT_EQ(parse(content).title, *c.title);
    } else {
        const auto error = parseError(content);
        ASSERT_TRUE(error);
        // A title of the wrong type is reported exactly as an absent one would be.
        EXPECT_EQ(*error, PromptfileError::missingRequiredField("title"));
    }
}

// A plain scalar that YAML 1.1 reads as a boolean, number, base-sixty number, null, timestamp or
// collection is not text, so the title counts as missing. Quotes, a !!str tag or an unknown tag
// keep it as text. Values that only look typed stay text: y and n, 12:60 with a base-sixty digit
// above 59, an impossible date, and an integer one past the int64 maximum.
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
    // yes and a plain 3 are not text, so pulse_vibe is missing. Quoted, the 3 is kept.
    EXPECT_EQ(parseError(promptfile({{"pulse_vibe", "yes"}})), PromptfileError::missingRequiredField("pulse_vibe"));
    EXPECT_EQ(parseError(promptfile({{"pulse_vibe", "3"}})), PromptfileError::missingRequiredField("pulse_vibe"));
    EXPECT_EQ(parse(promptfile({{"pulse_vibe", "'3'"}})).pulseVibe, "3");
    // A plain 1 is an integer, so pulse_mode is reported missing rather than as an unknown mode.
    EXPECT_EQ(parseError(promptfile({{"pulse_mode", "1"}})), PromptfileError::missingRequiredField("pulse_mode"));
}

struct VersionCase {
    std::string yaml;
    // A row with nullopt expects the document's version to be 1. A row with a value expects
    // exactly that number in the error.
    std::optional<std::int64_t> rejected;  // the version reported, or none when the file parses
};

TEST(PromptfileParser, PromptfileVersion) {
    // Only a value that reads as a whole number other than 1, plain or quoted, is refused.
    // Anything else leaves the version at 1: 1.0, text, a list, an empty value, '+1', and quoted
    // numbers that are too large or have a space. Prefixes and leading zeros count, so 0b11 is 3
    // and '007' is 7.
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
            // The rejected version appears in the error as a number, so 2 and '2' give the same
            // error.
            EXPECT_EQ(parseError(content), PromptfileError::unsupportedPromptfileVersion(*c.rejected)) << c.yaml;
        } else {
            EXPECT_EQ(parse(content).promptfileVersion, 1) << c.yaml;
        }
    }
    // With the key left out, the version is also 1.
    EXPECT_EQ(parse(promptfile()).promptfileVersion, 1);
}

// ---------------------------------------------------------------------------
// Markers and lines

TEST(PromptfileParser, MarkersMayCarrySpacesAndTabs) {
    // The opening marker has trailing spaces, and the closing one has a tab and a space before it
    // and a tab after it. Both are still markers.
    const std::string content = "---   \nid: " + std::string(kId) +
                                "\ntitle: T\npulse_mode: Support\npulse_vibe: v\n\t ---\t\nBody\n";
    const PromptDocument doc = parse(content);
    EXPECT_EQ(doc.title, "T");
    // The body's final line break is trimmed away.
    EXPECT_EQ(doc.body, "Body");

    // A no-break space is a space separator too.
    const std::string nbsp = "\xC2\xA0---\xC2\xA0\nid: " + std::string(kId) +
                             "\ntitle: T\npulse_mode: Support\npulse_vibe: v\n---\n";
    // Nothing follows the closing marker line, so the body is empty.
    EXPECT_EQ(parse(nbsp).body, "");
}

TEST(PromptfileParser, TheFirstLaterMarkerClosesTheFrontMatter) {
    // The body contains marker lines itself. Only the first one after the opening marker ends the
    // front matter; the rest, including a final `---`, stay body text.
    const PromptDocument doc = parse(promptfile({}, "Intro\n---\nMore\n---"));
    EXPECT_EQ(doc.body, "Intro\n---\nMore\n---");
}

TEST(PromptfileParser, EveryLineBreakCharacterEndsALine) {
    // CR LF is one line break, in the front matter and in the body, which reads with LF.
    const std::string crlf = "---\r\nid: " + std::string(kId) +
                             "\r\ntitle: T\r\npulse_mode: Support\r\npulse_vibe: v\r\ngoal: |\r\n  one\r\n  two\r\n"
                             "tags:\r\n  - a\r\n  - b\r\n---\r\nline 1\r\nline 2\r\n\r\nline 3\r\n";
    const PromptDocument fromCrlf = parse(crlf);
    EXPECT_EQ(fromCrlf.body, "line 1\nline 2\n\nline 3");
    // The literal block keeps LF-joined lines with its one final break, and the list items carry
    // no CR.
    EXPECT_EQ(fromCrlf.goal, "one\ntwo\n");
    EXPECT_EQ(fromCrlf.tags, (std::vector<std::string>{"a", "b"}));
    std::string lf = crlf;
    // std::erase removes every CR from the string, giving the same file with LF breaks. Both
    // parses use the default path, so the documents must be equal in every member.
    std::erase(lf, '\r');
    EXPECT_EQ(fromCrlf, parse(lf));
    // A lone CR before CR LF is a line of its own.
    EXPECT_EQ(parse(promptfile({}, "a\r\r\nb")).body, "a\n\nb");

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
    // With the BOM stripped, each file gives an equal document. The second BOM inside the first
    // body stays there byte for byte.
    for (const std::string& content : {promptfile({}, "a" + bom + "b"), crlf}) {
        const PromptDocument marked = parse(bom + content);
        EXPECT_EQ(marked, parse(content));
    }
    EXPECT_EQ(parse(bom + promptfile({}, "a" + bom + "b")).body, "a" + bom + "b");
    // A BOM with nothing after it, a second BOM, or a BOM after a space leaves no marker at the
    // start, so each throws.
    for (const std::string& content : {bom, bom + bom + promptfile(), " " + bom + promptfile()}) {
        EXPECT_THROW(parse(content), PromptfileError) << content;
    }
}

TEST(PromptfileParser, BodyIsTrimmedAtBothEndsOnly) {
    // The blank lines, spaces and tab before First and the spaces and breaks after Last are
    // removed. The blank lines between them stay.
    const PromptDocument doc = parse(promptfile({}, "\n\n  \tFirst\n\n\nLast  \n\n"));
    EXPECT_EQ(doc.body, "First\n\n\nLast");
    // An empty body stays empty instead of failing.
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

TEST(PromptfileParser, PlaceholdersAreCheckedAgainstFewInputsAndMany) {
    // Each count declares inputs v0 to v(count-1); with 1 the last is v0 itself, and with 40 it is
    // v39. A body using v0 and the last name parses. Adding V0 and v, which differ from a declared
    // name only by case or by a missing digit, reports exactly those two, capitals first.
    for (const int count : {1, 16, 17, 40}) {
        std::string inputs;
        for (int i = 0; i < count; ++i) inputs += "\n  v" + std::to_string(i) + ": {}";
        const std::string last = "{{v" + std::to_string(count - 1) + "}}";
        // The count is streamed into the failure message so the failing size shows.
        EXPECT_NO_THROW(parse(promptfile({{"inputs", inputs}}, "{{v0}} " + last))) << count;
        EXPECT_EQ(parseError(promptfile({{"inputs", inputs}}, last + " {{V0}} {{v}} {{v0}}")),
                  PromptfileError::placeholderMismatch({"V0", "v"}))
            << count;
    }
}

TEST(PromptfileParser, PlaceholdersAreCheckedBeforeTheBodyIsTrimmed) {
    // The whole body after the closing marker counts, blank-line padding included.
    EXPECT_EQ(parseError(promptfile({}, "\n\n{{late}}\n\n")), PromptfileError::placeholderMismatch({"late"}));
}

// ---------------------------------------------------------------------------
// Fields

TEST(PromptfileParser, RequiredFieldsAreStoredAsWritten) {
    // The id keeps its capital hex digits and the title keeps its spaces. pulse_mode, however, is
    // matched after trimming and regardless of case, and stored as the mode's canonical spelling:
    // "  shipping " becomes Shipping.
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

TEST(PromptfileParser, OptionalTextFieldsTakeTheirTextAsWritten) {
    const PromptDocument present =
        parse(promptfile({{"author", "Ada"}, {"goal", "'42'"}, {"tribe_id", "team-a"}, {"parent_hash", "abc123"}}));
    EXPECT_EQ(present.author, "Ada");
    EXPECT_EQ(present.goal, "42");
    EXPECT_EQ(present.tribeId, "team-a");
    EXPECT_EQ(present.parentHash, "abc123");

    // A plain scalar is the text it was written as; nothing, or a list, is no text.
    const PromptDocument typed =
        parse(promptfile({{"author", "2024"}, {"goal", "yes"}, {"tribe_id", ""}, {"parent_hash", "[a]"}}));
    EXPECT_EQ(typed.author, "2024");
    EXPECT_EQ(typed.goal, "yes");
    EXPECT_EQ(typed.tribeId, std::nullopt);
    EXPECT_EQ(typed.parentHash, std::nullopt);
    // 1.10 keeps its trailing zero because the written text is kept, not a float.
    EXPECT_EQ(parse(promptfile({{"goal", "2024-01-01"}, {"tribe_id", "1.10"}})).tribeId, "1.10");
}

TEST(PromptfileParser, Tags) {
    using Tags = std::vector<std::string>;
    // Flow and block lists both work; the quoted yes in the block list is text in any case.
    EXPECT_EQ(parse(promptfile({{"tags", "[a, b]"}})).tags, (Tags{"a", "b"}));
    EXPECT_EQ(parse(promptfile({{"tags", "\n  - z\n  - 'yes'"}})).tags, (Tags{"z", "yes"}));
    // Plain items are the texts they were written as; one text is a list of one.
    EXPECT_EQ(parse(promptfile({{"tags", "[team, 2024]"}})).tags, (Tags{"team", "2024"}));
    EXPECT_EQ(parse(promptfile({{"tags", "[yes, no, 1.10, 2024-01-01, null]"}})).tags,
              (Tags{"yes", "no", "1.10", "2024-01-01", "null"}));
    EXPECT_EQ(parse(promptfile({{"tags", "single"}})).tags, Tags{"single"});
    // A tags key with no value gives no tags, the same as leaving the key out.
    EXPECT_EQ(parse(promptfile({{"tags", ""}})).tags, Tags{});
    EXPECT_EQ(parse(promptfile()).tags, Tags{});
    // A nested list, a mapping, or an item tagged as an integer is refused, not dropped. The !!int
    // case shows that an explicit tag, unlike a plain scalar, is not kept as text.
    for (const std::string yaml : {"[a, [b]]", "{a: b}", "[a, {b: c}]", "[!!int 2]"}) {
        EXPECT_EQ(parseError(promptfile({{"tags", yaml}})), PromptfileError::invalidFieldType("tags", "a list of texts"))
            << yaml;
    }
}

TEST(PromptfileParser, Confidentiality) {
    // Matching ignores case. Written as nothing, as an empty quoted text or as null, the field
    // falls back to low.
    const std::vector<std::pair<std::string, Confidentiality>> cases = {
        {"HIGH", Confidentiality::high}, {"Medium", Confidentiality::medium}, {"low", Confidentiality::low},
        {"''", Confidentiality::low},    {"", Confidentiality::low},          {"~", Confidentiality::low}};
    for (const auto& [yaml, expected] : cases) {
        EXPECT_EQ(parse(promptfile({{"confidentiality", yaml}})).confidentiality, expected) << yaml;
    }
    // A restriction that is not one of the three is refused, not read as low.
    for (const std::string yaml : {"3", "yes", "[high]", "{high: 1}"}) {
        EXPECT_EQ(parseError(promptfile({{"confidentiality", yaml}})),
                  PromptfileError::invalidFieldType("confidentiality", "low|medium|high"))
            << yaml;
    }
    // Left out, confidentiality is low as well.
    EXPECT_EQ(parse(promptfile()).confidentiality, Confidentiality::low);
}

TEST(PromptfileParser, Version) {
    // Unlike the required fields, version keeps any plain scalar's written text, including true, a
    // date, a hex number or an exponent. Only an empty text, null or a list leave it unset.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1.2.3", "1.2.3"}, {"'2'", "2"},       {"7", "7"},           {"0x10", "0x10"},     {"1.10", "1.10"},
        {"1.0", "1.0"},     {"1e20", "1e20"},   {"''", std::nullopt}, {"", std::nullopt}, {"true", "true"},
        {"2025-01-15", "2025-01-15"},           {"[1]", std::nullopt}, {"~", std::nullopt}};
    for (const auto& [yaml, expected] : cases) {
        EXPECT_EQ(parse(promptfile({{"version", yaml}})).version, expected) << yaml;
    }
}

TEST(PromptfileParser, InputDefinitions) {
    // Four inputs: one left empty, one with every key set, one with every key written as null, and
    // one whose plain scalars YAML 1.1 would type as booleans, an integer and a float.
    const PromptDocument doc = parse(promptfile({{"inputs", R"(
  plain: {}
  full:
    type: enum
    required: false
    enum: [short, long]
    pattern: "^[a-z]+$"
    description: How long
    default: short
  nothing_set: {type: ~, required: ~, description: ~, default: ~}
  booleans: {type: boolean, required: no, enum: [yes, no], pattern: 5, description: 1.5}
  )"}}));

    // Exactly the four written inputs are stored, none added and none dropped.
    ASSERT_EQ(doc.inputs.size(), 4u);
    // An input written as {} is a required string input with every optional member unset.
    const InputDefinition plainInput{InputType::string, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(doc.inputs.at("plain"), plainInput);

    const InputDefinition& full = doc.inputs.at("full");
    EXPECT_EQ(full.type, InputType::enum_);
    EXPECT_FALSE(full.required);
    EXPECT_EQ(full.enumValues, (std::vector<std::string>{"short", "long"}));
    EXPECT_EQ(full.pattern, "^[a-z]+$");
    EXPECT_EQ(full.description, "How long");
    // The enum input's plain default short is stored as text.
    EXPECT_EQ(full.defaultValue, AnyCodableValue::string("short"));

    // Written as nothing: as if left out (a default too).
    EXPECT_EQ(doc.inputs.at("nothing_set"), plainInput);

    // Plain scalars are the texts they were written as.
    const InputDefinition& booleans = doc.inputs.at("booleans");
    EXPECT_EQ(booleans.type, InputType::boolean);
    // required: no is read as the boolean false. The enum items yes and no, pattern 5 and
    // description 1.5 stay the text as written.
    EXPECT_FALSE(booleans.required);
    EXPECT_EQ(booleans.enumValues, (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(booleans.pattern, "5");
    EXPECT_EQ(booleans.description, "1.5");
}

TEST(PromptfileParser, InputsMustBeAMappingOfNames) {
    // A null inputs value and an empty mapping both mean no inputs.
    EXPECT_TRUE(parse(promptfile({{"inputs", "~"}})).inputs.empty());
    EXPECT_TRUE(parse(promptfile({{"inputs", "{}"}})).inputs.empty());
    for (const std::string yaml : {"[a, b]", "text"}) {
        EXPECT_EQ(parseError(promptfile({{"inputs", yaml}})),
                  PromptfileError::invalidFieldType("inputs", "a mapping from input names to their definitions"))
            << yaml;
    }
    // A name is the text it was written as: on and null are names a placeholder can take.
    const PromptDocument named = parse(promptfile({{"inputs", "{on: {}, null: {type: number}}"}}, "{{on}} {{null}}"));
    // inputKeys comes back sorted, null before on, whatever the order in the file.
    EXPECT_EQ(named.inputKeys(), (std::vector<std::string>{"null", "on"}));
    EXPECT_EQ(named.inputs.at("null").type, InputType::number);
}

// An input no placeholder can name would never be filled: {{first-name}} would stay in the
// prompt as written. Such a name is refused, naming the input and the form a name takes.
TEST(PromptfileParser, AnInputNoPlaceholderCanNameIsRefused) {
    // The names as the parser sees them after YAML unquoting: a hyphen, a non-ASCII character, a
    // space, an escaped non-ASCII character between letters, a leading digit, a quoted digit, a
    // dot, an empty text, and braces.
    const std::vector<std::string> refused = {"first-name", "\u00e9", "'a b'", "\"a\\u200Bb\"", "1st", "'2'",
                                              "x.y",        "\"\"",     "'{{x}}'"};
    for (const std::string& name : refused) {
        const auto error = parseError(promptfile({{"inputs", "\n  " + name + ": {required: false, default: x}"}}));
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->kind(), PromptfileErrorKind::invalidInputName) << name;
        // Only the fixed tail of the message is compared, since the quoted name at its start
        // differs per case.
        EXPECT_TRUE(std::string(error->what()).ends_with(
            "': a placeholder's name is an ASCII letter or '_', then ASCII letters, digits or '_'"))
            << error->what();
    }
    EXPECT_STREQ(PromptfileError::invalidInputName("first-name").what(),
                 "Invalid input name 'first-name': a placeholder's name is an ASCII letter or '_', then ASCII "
                 "letters, digits or '_'");
    // Each accepted name is also used as a placeholder, so the declared set and the body agree.
    // The single characters a and _ are the shortest valid forms.
    for (const std::string name : {"a", "_", "A_1", "_9", "snake_case_name"}) {
        EXPECT_EQ(parse(promptfile({{"inputs", "{" + name + ": {}}"}}, "{{" + name + "}}")).inputKeys(),
                  std::vector<std::string>{name});
    }
}

TEST(PromptfileParser, DefaultValueConversion) {
    // A json input's default is a JSON value: its scalars keep their YAML types.
    const PromptDocument doc = parse(promptfile({{"inputs", R"(
  quoted: {type: json, default: "42"}
  integer: {type: json, default: 0x1F}
  floating: {type: json, default: 2.5}
  boolean: {type: json, default: off}
  nothing: {type: json, default: ~}
  list: {type: json, default: [a, 1, 1.5, true, ~, [b]]}
  object: {type: json, default: {b: 1, a: {c: [x/y]}}}
  list_with_date: {type: json, default: [a, 2025-01-15]}
  object_with_date: {type: json, default: {when: 2025-01-15T10:00:00Z}}
  object_with_int_key: {type: json, default: {1: one, on: 2}}
  )"}}));

    EXPECT_EQ(doc.inputs.at("quoted").defaultValue, AnyCodableValue::string("42"));
    // 0x1F is the hexadecimal integer 31, and off is the YAML 1.1 boolean false.
    EXPECT_EQ(doc.inputs.at("integer").defaultValue, AnyCodableValue::integer(31));
    EXPECT_EQ(doc.inputs.at("floating").defaultValue, AnyCodableValue::number(2.5));
    EXPECT_EQ(doc.inputs.at("boolean").defaultValue, AnyCodableValue::boolean(false));
    // Written as nothing: no default, whatever the type (JSON's null is the text "null").
    EXPECT_EQ(doc.inputs.at("nothing").defaultValue, std::nullopt);
    ASSERT_TRUE(doc.inputs.at("list").defaultValue);
    // stringValue gives compact JSON. The ~ inside the list becomes JSON null, unlike a ~ written
    // as the whole default.
    EXPECT_EQ(doc.inputs.at("list").defaultValue->stringValue(), R"(["a",1,1.5,true,null,["b"]])");
    ASSERT_TRUE(doc.inputs.at("object").defaultValue);
    // Object keys come out in ascending order, a before b, although the file wrote b first, and
    // the slash in x/y is written escaped.
    EXPECT_EQ(doc.inputs.at("object").defaultValue->stringValue(), R"({"a":{"c":["x\/y"]},"b":1})");

    // No JSON value is a date, so a date is the text it was written as; keys are names as written.
    EXPECT_EQ(doc.inputs.at("list_with_date").defaultValue->stringValue(), R"(["a","2025-01-15"])");
    EXPECT_EQ(doc.inputs.at("object_with_date").defaultValue->stringValue(), R"({"when":"2025-01-15T10:00:00Z"})");
    EXPECT_EQ(doc.inputs.at("object_with_int_key").defaultValue->stringValue(), R"({"1":"one","on":2})");

    // A list used as a key cannot become a JSON object key, so the default is refused with its
    // full field path.
    EXPECT_EQ(parseError(promptfile({{"inputs", "{j: {type: json, default: {[a]: 1}}}"}})),
              PromptfileError::invalidFieldType("inputs.j.default", "a mapping whose keys are names"));
}

// An input whose value is text keeps a plain default, or test value, as written; number and
// boolean inputs keep the YAML types.
TEST(PromptfileParser, PlainScalarsForTextInputsKeepTheirText) {
    struct Case {
        std::string yaml;
        AnyCodableValue asText;     // for string, text and enum inputs
        AnyCodableValue asNumber;   // for a number input
        AnyCodableValue asBoolean;  // for a boolean input
    };
    using V = AnyCodableValue;
    // Each row holds the plain YAML, then the value expected for a text input, a number input and
    // a boolean input. 02134 is octal 1116, 12:30 is base-sixty 750, 1.10 is the float 1.1, 007 is
    // 7 and 1e3 is 1000. A date never becomes a timestamp value, and ~ is null for every input
    // type.
    const std::vector<Case> cases = {
        {"02134", V::string("02134"), V::integer(1116), V::integer(1116)},
        {"12:30", V::string("12:30"), V::integer(750), V::integer(750)},
        {"1.10", V::string("1.10"), V::number(1.1), V::number(1.1)},
        {"007", V::string("007"), V::integer(7), V::integer(7)},
        {"0x1F", V::string("0x1F"), V::integer(31), V::integer(31)},
        {"1e3", V::string("1e3"), V::number(1000.0), V::number(1000.0)},
        {"NO", V::string("NO"), V::boolean(false), V::boolean(false)},
        {"off", V::string("off"), V::boolean(false), V::boolean(false)},
        {"2024-01-01", V::string("2024-01-01"), V::string("2024-01-01"), V::string("2024-01-01")},
        {"hello", V::string("hello"), V::string("hello"), V::string("hello")},
        {"'007'", V::string("007"), V::string("007"), V::string("007")},
        {"~", V::null(), V::null(), V::null()},
        {"!!int 7", V::integer(7), V::integer(7), V::integer(7)},
    };
    for (const Case& c : cases) {
        // Defaults only where they pass their input's checks: a number or boolean input's is
        // checked as a value would be.
        const std::string inputs = "\n  s: {type: string, default: " + c.yaml + "}\n  t: {type: text, default: " +
                                   c.yaml + "}\n  e: {type: enum, enum: [x]}\n  n: {type: number}\n  b: {type: boolean}";
        const std::string tests = "\n  - name: t\n    inputs: {s: " + c.yaml + ", t: " + c.yaml + ", e: " + c.yaml +
                                  ", n: " + c.yaml + ", b: " + c.yaml + "}\n    assert: {}";
        const PromptDocument doc = parse(promptfile({{"inputs", inputs}, {"tests", tests}}));
        for (const char* name : {"s", "t"}) {
            // Written as nothing, a default is none.
            const std::optional<AnyCodableValue> asDefault =
                c.yaml == "~" ? std::nullopt : std::optional<AnyCodableValue>(c.asText);
            EXPECT_EQ(doc.inputs.at(name).defaultValue, asDefault) << c.yaml << " " << name;
        }
        for (const char* name : {"s", "t", "e"}) EXPECT_EQ(doc.tests[0].inputs.at(name), c.asText) << c.yaml << " " << name;
        // Number and boolean inputs both receive the YAML 1.1 typed value. NO is false even for
        // the number input, and 02134 is 1116 even for the boolean one.
        EXPECT_EQ(doc.tests[0].inputs.at("n"), c.asNumber) << c.yaml;
        EXPECT_EQ(doc.tests[0].inputs.at("b"), c.asBoolean) << c.yaml;
    }
    // A number or boolean input's default keeps its YAML type.
    const PromptDocument typed =
        parse(promptfile({{"inputs", "{n: {type: number, default: 0x1F}, b: {type: boolean, default: off}, e: {type: enum, enum: [02134], default: 02134}}"}}));
    EXPECT_EQ(typed.inputs.at("n").defaultValue, V::integer(31));
    EXPECT_EQ(typed.inputs.at("b").defaultValue, V::boolean(false));
    EXPECT_EQ(typed.inputs.at("e").defaultValue, V::string("02134"));
    // A list or mapping keeps its types whatever the input.
    const PromptDocument listed = parse(promptfile({{"inputs", "{s: {default: [007, yes]}}"}}));
    // The input has no type and so is a string input, yet items inside a list keep their YAML
    // types: 007 becomes 7 and yes becomes true.
    EXPECT_EQ(listed.inputs.at("s").defaultValue->stringValue(), "[7,true]");
}

TEST(PromptfileParser, Output) {
    // With no output key, or a null value, there is no OutputSpec at all, which differs from an
    // empty one.
    EXPECT_EQ(parse(promptfile()).output, std::nullopt);
    EXPECT_EQ(parse(promptfile({{"output", "~"}})).output, std::nullopt);
    // A mapping with no keys, or with the format written as null, gives a default-constructed
    // OutputSpec.
    EXPECT_EQ(parse(promptfile({{"output", "{}"}})).output, OutputSpec{});
    EXPECT_EQ(parse(promptfile({{"output", "{format: ~}"}})).output, OutputSpec{});

    // The format is trimmed before it is matched, and max_chars written in hex, 0x20, is 32.
    const auto full = parse(promptfile({{"output", "{format: \" json \", max_words: 100, max_chars: 0x20}"}})).output;
    EXPECT_EQ(full, (OutputSpec{OutputFormat::json, 100, 32}));
    // A line break escaped in the double-quoted format is trimmed too, although a format of only
    // spaces is refused.
    EXPECT_EQ(parse(promptfile({{"output", "{format: \"markdown\\n\"}"}})).output->format, OutputFormat::markdown);

    // A limit or a format that cannot serve is refused by name, never ignored.
    const std::vector<std::pair<std::string, PromptfileError>> refused = {
        {"json", PromptfileError::invalidFieldType("output", "a mapping of format, max_words and max_chars")},
        {"[a]", PromptfileError::invalidFieldType("output", "a mapping of format, max_words and max_chars")},
        {"{format: 3}", PromptfileError::invalidFieldType("output.format", "markdown|text|json|html")},
        {"{format: [json]}", PromptfileError::invalidFieldType("output.format", "markdown|text|json|html")},
        {"{max_words: 100.0}", PromptfileError::invalidFieldType("output.max_words", "a whole number without quotes")},
        {"{max_words: '1'}", PromptfileError::invalidFieldType("output.max_words", "a whole number without quotes")},
        {"{max_chars: \"100\"}", PromptfileError::invalidFieldType("output.max_chars", "a whole number without quotes")},
        {"{max_chars: [1]}", PromptfileError::invalidFieldType("output.max_chars", "a whole number without quotes")},
        {"{max_word: 5}", PromptfileError::unknownKey("output.max_word", 6, "max_words", "format, max_words or max_chars")},
        {"{1: a}", PromptfileError::unknownKey("output.1", 6, "", "format, max_words or max_chars")},
    };
    for (const auto& [yaml, error] : refused) EXPECT_EQ(parseError(promptfile({{"output", yaml}})), error) << yaml;
}

TEST(PromptfileParser, Tests) {
    const PromptDocument doc = parse(promptfile({{"inputs", R"(
  topic: {type: string}
  count: {type: number}
  when: {type: text}
  nested: {type: json}
  flag: {type: boolean})"},
                                                 {"tests", R"(
  - name: first
    inputs: {topic: cats, count: 3, when: 2025-01-15, nested: [1, 2025-01-15], flag: yes}
    assert:
      must_include: [cat, "2"]
      must_not_include: [dog]
      match_regex: "^A"
      max_words: 50
      max_chars: 400
  - name: 2024
    inputs: {}
    assert: {must_include: [a, 1, 2024-01-01, ~, yes], must_not_include: x, match_regex: 5}
  )"}}));

    // Both list items are kept in file order.
    ASSERT_EQ(doc.tests.size(), 2u);
    const TestCase& first = doc.tests[0];
    EXPECT_EQ(first.name, "first");
    // Values keep their types; a date is the text it was written as.
    text::CanonicalMap<AnyCodableValue> expectedInputs;
    expectedInputs.emplace("topic", AnyCodableValue::string("cats"));
    expectedInputs.emplace("count", AnyCodableValue::integer(3));
    // when is a text input, so its unquoted date stays the text 2025-01-15. Inside the json list
    // the date is text too, while 1 stays an integer.
    expectedInputs.emplace("when", AnyCodableValue::string("2025-01-15"));
    expectedInputs.emplace("nested", AnyCodableValue::array({AnyCodableValue::integer(1), AnyCodableValue::string("2025-01-15")}));
    // flag is a boolean input, and the plain yes is the boolean true.
    expectedInputs.emplace("flag", AnyCodableValue::boolean(true));
    EXPECT_EQ(first.inputs, expectedInputs);
    EXPECT_EQ(first.assertion.mustInclude, (std::vector<std::string>{"cat", "2"}));
    EXPECT_EQ(first.assertion.mustNotInclude, std::vector<std::string>{"dog"});
    EXPECT_EQ(first.assertion.matchRegex, "^A");
    EXPECT_EQ(first.assertion.maxWords, 50);
    EXPECT_EQ(first.assertion.maxChars, 400);

    // Plain scalars are the texts they were written as; one text is a list of one.
    const TestCase& second = doc.tests[1];
    // The test named 2024 keeps that name as text.
    EXPECT_EQ(second.name, "2024");
    // Every must_include item keeps its written text, even ~ and yes. The single must_not_include
    // text becomes a list of one, and match_regex 5 is the text 5.
    EXPECT_EQ(second.assertion.mustInclude, (std::vector<std::string>{"a", "1", "2024-01-01", "~", "yes"}));
    EXPECT_EQ(second.assertion.mustNotInclude, std::vector<std::string>{"x"});
    EXPECT_EQ(second.assertion.matchRegex, "5");
}

// A check, a limit or a list of tests that cannot serve is refused by name: none is
// dropped, so a test never passes for want of its checks.
TEST(PromptfileParser, ChecksThatCannotServeAreRefused) {
    const std::string limit = "a whole number without quotes";
    const std::string checks = "must_include, must_not_include, match_regex, max_words or max_chars";
    const std::vector<std::pair<std::string, PromptfileError>> cases = {
        {"[{name: a, inputs: {}, assert: {max_words: '1'}}]",
         PromptfileError::invalidFieldType("tests[].assert.max_words", limit)},
        {"[{name: a, inputs: {}, assert: {max_words: 1.0}}]",
         PromptfileError::invalidFieldType("tests[].assert.max_words", limit)},
        {"[{name: a, inputs: {}, assert: {max_chars: \"9\"}}]",
         PromptfileError::invalidFieldType("tests[].assert.max_chars", limit)},
        {"[{name: a, inputs: {}, assert: {max_chars: yes}}]",
         PromptfileError::invalidFieldType("tests[].assert.max_chars", limit)},
        {"[{name: a, inputs: {}, assert: {match_regex: [a]}}]",
         PromptfileError::invalidFieldType("tests[].assert.match_regex", "a text")},
        {"[{name: a, inputs: {}, assert: {must_include: [a, [b]]}}]",
         PromptfileError::invalidFieldType("tests[].assert.must_include", "a list of texts")},
        {"[{name: a, inputs: {}, assert: {must_not_include: {a: b}}}]",
         PromptfileError::invalidFieldType("tests[].assert.must_not_include", "a list of texts")},
        {"[{name: a, inputs: {}, assert: {must_contain: [a]}}]",
         PromptfileError::unknownKey("tests[].assert.must_contain", 6, "", checks)},
        {"[{name: a, inputs: {}, assert: {}}, oops]",
         PromptfileError::invalidFieldType("tests[]", "a mapping with name, inputs and assert")},
        {"[{name: a, inputs: {}, assert: {}}, [b]]",
         PromptfileError::invalidFieldType("tests[]", "a mapping with name, inputs and assert")},
        {"single", PromptfileError::invalidFieldType("tests", "a list of tests")},
        {"{name: a, inputs: {}, assert: {}}", PromptfileError::invalidFieldType("tests", "a list of tests")},
        {"[{name: a, inputs: {}, assert: {}}, {1: x}]", PromptfileError::unknownKey("tests[].1", 6, "", "name, inputs or assert")},
        {"[{name: t, inputs: {}, assert: {must_include: [a], max_words: 1.5}}]",
         PromptfileError::invalidFieldType("tests[].assert.max_words", limit)},
        {"[{name: t, inputs: {}, assert: {}}]\ninputs: {v: {type: enum, enum: [a, [b]]}}",
         PromptfileError::invalidFieldType("inputs.v.enum", "a list of texts")},
        {"[{name: t, inputs: {}, assert: {}}]\ninputs: {v: {pattern: {a: b}}}",
         PromptfileError::invalidFieldType("inputs.v.pattern", "a text")},
        {"[{name: t, inputs: {}, assert: {}}]\ninputs: {v: {type: 3}}",
         PromptfileError::invalidFieldType("inputs.v.type", "valid input type")},
        {"[{name: t, inputs: {}, assert: {}}]\ninputs: {v: {required: \"false\"}}",
         PromptfileError::invalidFieldType("inputs.v.required", "true or false")},
    };
    for (const auto& [yaml, error] : cases) EXPECT_EQ(parseError(promptfile({{"tests", yaml}})), error) << yaml;

    // Written as nothing, or an empty list: no tests.
    EXPECT_TRUE(parse(promptfile({{"tests", "[]"}})).tests.empty());
    EXPECT_TRUE(parse(promptfile({{"tests", ""}})).tests.empty());
}

// The values the tests and the inputs of the issue's reports lost read as written.
TEST(PromptfileParser, PlainScalarsInListsOfTextsCountAsWritten) {
    using Texts = std::vector<std::string>;
    const std::vector<std::pair<std::string, Texts>> cases = {
        {"[2024]", {"2024"}},
        {"[hello, yes]", {"hello", "yes"}},
        {"[1.10, 007, 0x1F, 12:30, 2024-01-01, null, ~, .inf]", {"1.10", "007", "0x1F", "12:30", "2024-01-01", "null", "~", ".inf"}},
        {"hello", {"hello"}},
        {"2024", {"2024"}},
    };
    for (const auto& [yaml, texts] : cases) {
        // The same YAML fills must_include, must_not_include, an enum's values and tags, so all
        // four list-of-texts fields are compared on identical input.
        const std::string tests = "\n  - name: t\n    inputs: {}\n    assert:\n      must_include: " + yaml +
                                  "\n      must_not_include: " + yaml;
        const std::string inputs = "{v: {type: enum, enum: " + yaml + "}}";
        const PromptDocument doc = parse(promptfile({{"tests", tests}, {"inputs", inputs}, {"tags", yaml}}));
        EXPECT_EQ(doc.tests[0].assertion.mustInclude, texts) << yaml;
        EXPECT_EQ(doc.tests[0].assertion.mustNotInclude, texts) << yaml;
        EXPECT_EQ(doc.inputs.at("v").enumValues, texts) << yaml;
        EXPECT_EQ(doc.tags, texts) << yaml;
    }
    // A block list item with a date, a space and a time is kept whole as text, and so is NO.
    EXPECT_EQ(parse(promptfile({{"tags", "\n  - NO\n  - 'quoted'\n  - 2024-01-01 10:00:00"}})).tags,
              (Texts{"NO", "quoted", "2024-01-01 10:00:00"}));
}

TEST(PromptfileParser, Dates) {
    using std::chrono::hours;
    using std::chrono::minutes;
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    // midnight is the start of 2025-01-15 in UTC, and the expectations below are offsets from it.
    const Instant midnight = sys_days{2025y / 1 / 15};

    EXPECT_EQ(parse(promptfile({{"updated_at", "\"2025-01-15\""}})).updatedAt, midnight);
    EXPECT_EQ(parse(promptfile({{"updated_at", "'2025-01-15T10:30:00Z'"}})).updatedAt, midnight + 10h + 30min);
    // The +02:00 offset is subtracted, so 10:30 local time is 08:30 UTC.
    EXPECT_EQ(parse(promptfile({{"updated_at", "'2025-01-15T10:30:00+02:00'"}})).updatedAt, midnight + 8h + 30min);
    // Unquoted dates load as YAML timestamps, which are read too (no zone is UTC).
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-01-15T10:30:00Z"}})).updatedAt, midnight + 10h + 30min);
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-01-15"}})).updatedAt, midnight);
    // Unquoted, a fraction and a spaced offset are accepted in the YAML timestamp form, although a
    // quoted date with a fraction is refused. The expected instant has no fraction, so the .75 of
    // a second is not kept.
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-01-15 10:30:00.75 +02:00"}})).updatedAt, midnight + 8h + 30min);
    // The YAML timestamp form allows a one-digit month, day and hour.
    EXPECT_EQ(parse(promptfile({{"updated_at", "2025-1-5 1:02:03"}})).updatedAt,
              sys_days{2025y / 1 / 5} + 1h + 2min + 3s);
    EXPECT_EQ(parseError(promptfile({{"updated_at", "20250115"}})), PromptfileError::invalidDate("20250115"));
    // Year zero is refused, matching the range of years 1 to 9999 checked below.
    EXPECT_EQ(parseError(promptfile({{"updated_at", "0000-01-01"}})), PromptfileError::invalidDate("0000-01-01"));
    // A null value leaves updatedAt unset.
    EXPECT_EQ(parse(promptfile({{"updated_at", "~"}})).updatedAt, std::nullopt);
    EXPECT_EQ(parse(promptfile()).updatedAt, std::nullopt);
}

TEST(PromptfileParser, DatesOfEveryYearFromOneToNineThousandNineHundredNinetyNine) {
    using namespace std::chrono;
    struct Case {
        std::string text;
        Instant instant;
        std::string written;  // in the document's JSON form
    };
    // 2262-04-12T00:00:00+01:00 moves back one hour across midnight to 2262-04-11T23:00Z. The JSON
    // form is written in UTC, ending in Z.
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
        // toJson writes the instant back as ISO 8601 text, which must match the written form
        // exactly.
        EXPECT_EQ(json::toJson(document)["updated_at"], c.written) << c.text;
    }
    // Each is refused once normalised to UTC. Year zero fails outright. 00:30 at +01:00 on the
    // first day of year 1 is 23:30 on the last day of year zero. 23:00 at -01:00 on the last day
    // of 9999 is midnight of year 10000.
    for (const char* text : {"'0000-12-31'", "'0001-01-01T00:30:00+01:00'", "'9999-12-31T23:00:00-01:00'"}) {
        try {
            parse(promptfile({{"updated_at", text}}));
            // Reaching this line means the date was accepted, which fails the test. Only a
            // PromptfileError of the date kind passes.
            ADD_FAILURE() << text;
        } catch (const PromptfileError& error) {
            EXPECT_EQ(error.kind(), PromptfileErrorKind::invalidDate) << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Slips a person makes: said, never skipped

// The front matter of a valid Promptfile with `lines` added after the base fields, which
// therefore start on line 6 of the file.
std::string withLines(const std::string& lines, const std::string& body = "Hello") {
    // Unlike promptfile(), the base fields cannot be changed or removed here. The added lines must
    // end with their own line break, or the closing marker joins their last line.
    return "---\nid: " + std::string(kId) + "\ntitle: Greeting\npulse_mode: Support\npulse_vibe: calm\n" + lines +
           "---\n" + body;
}

// The allowed-key lists as the parser phrases them in unknownKey messages, for a test's assert and
// for an input definition.
const std::string kAssertKeys = "must_include, must_not_include, match_regex, max_words or max_chars";
const std::string kInputKeys = "type, required, enum, pattern, description or default";

struct SlipCase {
    std::string lines;  // after the base fields, from line 6
    PromptfileError error;
};

// ASSERT_TRUE returns from this helper, so once one case parses without error, the cases after it
// are not run.
void expectRefused(const std::vector<SlipCase>& cases) {
    for (const SlipCase& c : cases) {
        const auto error = parseError(withLines(c.lines));
        ASSERT_TRUE(error) << c.lines;
        EXPECT_EQ(*error, c.error) << c.lines;
        // Checking the message as well as equality catches a factory whose text differs even when
        // the kind and arguments agree.
        EXPECT_STREQ(error->what(), c.error.what()) << c.lines;
    }
}

PromptfileError duplicate(const std::string& key, int first, int firstColumn, int line, int column) {
    return PromptfileError::invalidYAML("found duplicate key '" + key + "' at line " + std::to_string(line) + ", column " +
                                        std::to_string(column) + " (first at line " + std::to_string(first) +
                                        ", column " + std::to_string(firstColumn) + ")");
}

// The last of two keys won without a word: a check that could fail vanished, tests with it.
TEST(PromptfileParser, DuplicateKeysAreRefusedNamingBothLines) {
    const std::string test = "tests:\n  - name: t\n    inputs: {}\n";
    // The quoted second type starts at column 28 of its line and the first type at column 14;
    // quoting does not make the two keys differ. Keys under a top-level key the parser does not
    // read, such as x-other-tool, are still checked for repeats.
    expectRefused({
        {test + "    assert:\n      must_include: [zzz]\n      must_include: [Acme]\n", duplicate("must_include", 10, 7, 11, 7)},
        {test + "    assert: {must_include: [zzz]}\n    assert: {max_words: 5}\n", duplicate("assert", 9, 5, 10, 5)},
        {test + "    assert: {}\ntests:\n  - {name: u, inputs: {}, assert: {}}\n", duplicate("tests", 6, 1, 10, 1)},
        {"output: {max_words: 5}\noutput: {format: text}\n", duplicate("output", 6, 1, 7, 1)},
        {"inputs:\n  v: {type: number}\n  v: {type: text}\n", duplicate("v", 7, 3, 8, 3)},
        {"inputs:\n  v:\n    default: a\n    required: false\n    default: b\n", duplicate("default", 8, 5, 10, 5)},
        {"title: Other\n", duplicate("title", 3, 1, 6, 1)},
        {"inputs: {v: {type: number, \"type\": text}}\n", duplicate("type", 6, 14, 6, 28)},
        {"x-other-tool:\n  a: 1\n  a: 2\n", duplicate("a", 7, 3, 8, 3)},
    });
}

// Line numbers are the file's, as an editor shows them: the opening marker is line 1, a
// byte-order mark is no line, and CR LF is one line break.
TEST(PromptfileParser, ErrorsNameTheLinesOfTheFile) {
    const std::string lf = withLines("goal: a\ngoal: b\n");
    std::string crlf;
    // Each LF becomes CR LF, which keeps the number of lines the same.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& content : {lf, crlf, "\xEF\xBB\xBF" + crlf, "\xEF\xBB\xBF" + lf}) {
        EXPECT_EQ(parseError(content), duplicate("goal", 6, 1, 7, 1)) << content;
    }
    EXPECT_EQ(parseError(withLines("tags: [a\n")),
              PromptfileError::invalidYAML("did not find expected ',' or ']' while parsing a flow sequence at line 7, column 1"));
    EXPECT_EQ(parseError("\xEF\xBB\xBF---\r\nid: x\r\ngoal: \"\\q\"\r\n---\r\n"),
              PromptfileError::invalidYAML("found unknown escape character while parsing a quoted scalar at line 3, column 8"));
}

// A key Velto reads, misspelt, was ignored with what it held. At the top, where other tools'
// keys stay allowed, a key near one Velto reads is refused; in an input, the output, a test
// and its checks every key is Velto's own, and any other is refused.
TEST(PromptfileParser, MisspeltKeysAreRefusedNamingTheKeyMeant) {
    const std::string assertion = "  - name: t\n    inputs: {}\n    assert:\n      must_include: [zzz]\n";
    // Top-level misspellings pass an empty allowed list, since other tools' keys are allowed
    // there, so their message offers only the near key. In a test, an input, the output or a
    // check, the allowed list is given, and the near key is empty when none is close, as for
    // description, contains and label. For prodcut the lines run: inputs 6, tests 7, name 8,
    // inputs 9, tone 10, prodcut 11.
    expectRefused({
        {"test:\n" + assertion, PromptfileError::unknownKey("test", 6, "tests", "")},
        {"Tests:\n" + assertion, PromptfileError::unknownKey("Tests", 6, "tests", "")},
        {"TESTS: []\n", PromptfileError::unknownKey("TESTS", 6, "tests", "")},
        {"input: {v: {}}\n", PromptfileError::unknownKey("input", 6, "inputs", "")},
        {"ouput: {max_words: 5}\n", PromptfileError::unknownKey("ouput", 6, "output", "")},
        {"Output: {max_words: 5}\n", PromptfileError::unknownKey("Output", 6, "output", "")},
        {"outputs: {max_words: 5}\n", PromptfileError::unknownKey("outputs", 6, "output", "")},
        {"tgas: [a]\n", PromptfileError::unknownKey("tgas", 6, "tags", "")},
        {"tag: a\n", PromptfileError::unknownKey("tag", 6, "tags", "")},
        {"ID: x\n", PromptfileError::unknownKey("ID", 6, "id", "")},
        {"pulseMode: x\n", PromptfileError::unknownKey("pulseMode", 6, "pulse_mode", "")},
        {"updatedAt: '2025-01-01'\n", PromptfileError::unknownKey("updatedAt", 6, "updated_at", "")},
        {"confidentality: high\n", PromptfileError::unknownKey("confidentality", 6, "confidentiality", "")},
        {"tests:\n  - name: t\n    inputs: {}\n    assert: {max_words: 5}\n    asserts: {must_include: [zzz]}\n",
         PromptfileError::unknownKey("tests[].asserts", 10, "assert", "name, inputs or assert")},
        {"tests:\n  - {name: t, input: {}, assert: {}}\n",
         PromptfileError::unknownKey("tests[].input", 7, "inputs", "name, inputs or assert")},
        {"tests:\n  - {name: t, inputs: {}, assert: {}, description: x}\n",
         PromptfileError::unknownKey("tests[].description", 7, "", "name, inputs or assert")},
        {"tests:\n  - {name: t, inputs: {}, assert: {must_inclde: [zzz]}}\n",
         PromptfileError::unknownKey("tests[].assert.must_inclde", 7, "must_include", kAssertKeys)},
        {"tests:\n  - {name: t, inputs: {}, assert: {Max_Words: 5}}\n",
         PromptfileError::unknownKey("tests[].assert.Max_Words", 7, "max_words", kAssertKeys)},
        {"tests:\n  - {name: t, inputs: {}, assert: {contains: [a]}}\n",
         PromptfileError::unknownKey("tests[].assert.contains", 7, "", kAssertKeys)},
        {"inputs:\n  v:\n    type: string\n    defualt: x\n",
         PromptfileError::unknownKey("inputs.v.defualt", 9, "default", kInputKeys)},
        {"inputs:\n  v:\n    requried: false\n", PromptfileError::unknownKey("inputs.v.requried", 8, "required", kInputKeys)},
        {"inputs:\n  v: {label: Name}\n", PromptfileError::unknownKey("inputs.v.label", 7, "", kInputKeys)},
        {"output: {max_word: 5}\n", PromptfileError::unknownKey("output.max_word", 6, "max_words", "format, max_words or max_chars")},
        {"output: {Format: text}\n", PromptfileError::unknownKey("output.Format", 6, "format", "format, max_words or max_chars")},
        // A test's value for a name no input declares would be dropped from its run.
        {"inputs: {product: {default: Acme}, tone: {}}\ntests:\n  - name: t\n    inputs:\n      tone: calm\n"
         "      prodcut: Velto\n    assert: {}\n",
         PromptfileError::unknownTestInput("prodcut", 11, {"product", "tone"})},
        {"tests:\n  - {name: t, inputs: {topic: x}, assert: {}}\n", PromptfileError::unknownTestInput("topic", 7, {})},
    });
    // With an empty allowed list the message ends on the question. With an empty near key it lists
    // the allowed keys instead.
    EXPECT_STREQ(PromptfileError::unknownKey("Tests", 6, "tests", "").what(), "Unknown key 'Tests' at line 6: did you mean 'tests'?");
    EXPECT_STREQ(PromptfileError::unknownKey("inputs.v.label", 7, "", kInputKeys).what(),
                 "Unknown key 'inputs.v.label' at line 7: expected type, required, enum, pattern, description or default");
    EXPECT_STREQ(PromptfileError::unknownTestInput("prodcut", 11, {"product", "tone"}).what(),
                 "Unknown input 'prodcut' in a test at line 11: the Promptfile declares no such input. Declared "
                 "inputs: product, tone");
    // With no inputs declared, the message says so instead of showing an empty list.
    EXPECT_STREQ(PromptfileError::unknownTestInput("topic", 7, {}).what(),
                 "Unknown input 'topic' in a test at line 7: the Promptfile declares no such input. The Promptfile "
                 "declares no inputs.");
}

// Front matter is shared with other tools: their keys, near none that Velto reads, parse.
TEST(PromptfileParser, OtherToolsKeysAtTheTopStayAllowed) {
    // None of these keys is near one the parser reads. Keys nested under a key the parser does not
    // read, such as meta's Tests and defualt, are not checked for near keys.
    const std::string keys = "layout: post\ndraft: true\ndate: 2025-01-01\nmodel: gpt-4o\ncategories: [a]\n"
                             "created_at: x\nsummary: s\nslug: s\nlang: en\nnotes: n\ntype: prompt\nname: n\n"
                             "description: d\nupdated: x\nparent: p\ntribe: t\nowner: o\nlicense: MIT\nrole: r\n"
                             "tools: [a]\nconfig: {}\nx-velto-extra: {a: [1]}\nmeta: {Tests: [], defualt: 1}\n";
    EXPECT_NO_THROW(parse(withLines(keys)));
}

TEST(NearKeys, ScaleWithTheKeyMeant) {
    struct Case {
        std::string written;
        std::string known;
        bool near;
    };
    // For the two-letter id, a case change or one added letter is near, but a changed or dropped
    // letter is not. For four-letter tags, a swap, a dropped, added or changed letter are all
    // near. Separator and case differences count little, so pulse-mode, pulsemode and OUTPUTS are
    // near. Merely similar words such as updated or must_contain are not near.
    const std::vector<Case> cases = {
        {"ID", "id", true},          {"ids", "id", true},       {"Ids", "id", true},        {"is", "id", false},
        {"d", "id", false},          {"tgas", "tags", true},    {"tag", "tags", true},      {"tas", "tags", true},
        {"taggs", "tags", true},     {"tagz", "tags", true},    {"tx", "tags", false},      {"date", "tags", false},
        {"type", "tags", false},     {"goals", "goal", true},   {"role", "goal", false},    {"model", "goal", false},
        {"ouput", "output", true},   {"otpt", "output", true},  {"OUTPUTS", "output", true}, {"owner", "output", false},
        {"test", "tests", true},     {"tset", "tests", true},   {"notes", "tests", false},  {"tools", "tests", false},
        {"pulse-mode", "pulse_mode", true}, {"pulsemode", "pulse_mode", true}, {"pulse_vibes", "pulse_vibe", true},
        {"updated", "updated_at", false},   {"created_at", "updated_at", false}, {"tribe", "tribe_id", false},
        {"requried", "required", true},     {"defualt", "default", true},        {"asserts", "assert", true},
        {"must_inclde", "must_include", true}, {"must_contain", "must_include", false},
        {std::string(200, 'x'), "tests", false},
    };
    // The written and known keys are both printed on failure, so the failing pair shows.
    for (const Case& c : cases) EXPECT_EQ(isNearKey(c.written, c.known), c.near) << c.written << " / " << c.known;
    // The nearest wins; on a tie, the first.
    const std::vector<std::string_view> known = {"max_words", "max_chars", "match_regex"};
    // max_word lacks one letter and max_wards has one changed letter, so both pick max_words;
    // minimum is near none and gives nullopt.
    EXPECT_EQ(nearestKey("max_word", known), "max_words");
    EXPECT_EQ(nearestKey("max_char", known), "max_chars");
    EXPECT_EQ(nearestKey("max_wards", known), "max_words");
    EXPECT_EQ(nearestKey("minimum", known), std::nullopt);
}

// A check or restriction written as a key without a value checked nothing and passed.
TEST(PromptfileParser, ChecksWrittenWithoutAValueAreRefused) {
    const std::string test = "tests:\n  - name: t\n    inputs: {}\n    assert:\n";
    expectRefused({
        {test + "      max_words:\n", PromptfileError::missingValue("tests[].assert.max_words", 10)},
        {test + "      must_include: [a]\n      max_words: null\n", PromptfileError::missingValue("tests[].assert.max_words", 11)},
        {test + "      must_include:\n", PromptfileError::missingValue("tests[].assert.must_include", 10)},
        {test + "      must_not_include: ~\n", PromptfileError::missingValue("tests[].assert.must_not_include", 10)},
        {test + "      match_regex:\n", PromptfileError::missingValue("tests[].assert.match_regex", 10)},
        {test + "      max_chars: NULL\n", PromptfileError::missingValue("tests[].assert.max_chars", 10)},
        {"output:\n  max_words:\n", PromptfileError::missingValue("output.max_words", 7)},
        {"output: {format: text, max_chars: ~}\n", PromptfileError::missingValue("output.max_chars", 6)},
        {"inputs:\n  v:\n    enum:\n", PromptfileError::missingValue("inputs.v.enum", 8)},
        {"inputs:\n  v: {pattern: ~}\n", PromptfileError::missingValue("inputs.v.pattern", 7)},
    });
    EXPECT_STREQ(PromptfileError::missingValue("output.max_words", 7).what(),
                 "No value for field 'output.max_words' at line 7: write one, or remove the key");

    // A default written as nothing is no default: a required input is then missing, and an
    // optional one is left out, instead of filled with an empty text.
    for (const std::string written : {"", " ~", " null"}) {
        // The input has no other keys, so it is required. With no default and no value given,
        // render must fail for name.
        const PromptDocument doc = parse(withLines("inputs:\n  name:\n    default:" + written + "\n", "Hello {{name}}"));
        EXPECT_EQ(doc.inputs.at("name").defaultValue, std::nullopt) << written;
        try {
            TemplateRenderer().render(doc, {});
            // Reaching this line means render filled the placeholder from something, which fails
            // the test.
            ADD_FAILURE() << "rendered";
        } catch (const RenderError& error) {
            EXPECT_EQ(error, RenderError::missingRequiredInput("name"));
        }
    }
}

// Checks and restrictions no text could ever meet, or that every text meets, are refused
// when the file is read, with the reason: the value is never blamed for them.
TEST(PromptfileParser, ChecksThatCanNeverServeAreRefused) {
    const std::string test = "tests:\n  - name: t\n    inputs: {}\n    assert:\n";
    // 9223372036854775807 is the largest signed 64-bit integer.
    const std::string range = "a limit is a whole number from 1 to 9223372036854775807";
    expectRefused({
        {"inputs:\n  v: {pattern: '[a-'}\n",
         PromptfileError::unusableField("inputs.v.pattern", 7,
                                        "the pattern '[a-' does not compile: a range of characters that is not valid "
                                        "(U_REGEX_INVALID_RANGE) at character 3")},
        {test + "      match_regex: '(ab'\n",
         PromptfileError::unusableField("tests[].assert.match_regex", 10,
                                        "the pattern '(ab' does not compile: a parenthesis without its partner "
                                        "(U_REGEX_MISMATCHED_PAREN) at character 3")},
        {test + "      match_regex: \"a\\nb{2,1}\"\n",
         PromptfileError::unusableField("tests[].assert.match_regex", 10,
                                        "the pattern 'a\nb{2,1}' does not compile: a {min,max} repeat whose max is below "
                                        "its min (U_REGEX_MAX_LT_MIN) at line 2, character 6")},
        {"inputs:\n  v: {pattern: ''}\n", PromptfileError::unusableField("inputs.v.pattern", 7, "an empty pattern matches every text")},
        {test + "      max_words: -5\n", PromptfileError::unusableField("tests[].assert.max_words", 10, "-5 is too small: " + range)},
        {test + "      max_chars: 0\n", PromptfileError::unusableField("tests[].assert.max_chars", 10, "0 is too small: " + range)},
        {"output: {max_chars: 99999999999999999999}\n",
         PromptfileError::unusableField("output.max_chars", 6, "99999999999999999999 is too large: " + range)},
        {"output: {max_words: 0x1_0000_0000_0000_0000}\n",
         PromptfileError::unusableField("output.max_words", 6, "0x1_0000_0000_0000_0000 is too large: " + range)},
        {"output: {max_words: -99999999999999999999}\n",
         PromptfileError::unusableField("output.max_words", 6, "-99999999999999999999 is too small: " + range)},
        {"output: {max_words: 1:59:59:59:59:59:59:59:59:59:59:59}\n",
         PromptfileError::unusableField("output.max_words", 6, "1:59:59:59:59:59:59:59:59:59:59:59 is too large: " + range)},
        {"inputs:\n  v: {type: enum, enum: []}\n", PromptfileError::unusableField("inputs.v.enum", 7, "an empty list allows no value")},
        {"inputs:\n  v:\n    type: enum\n", PromptfileError::unusableField("inputs.v.type", 8, "an enum input needs its allowed values under 'enum'")},
        {test + "      must_include: []\n", PromptfileError::unusableField("tests[].assert.must_include", 10, "an empty list checks nothing")},
        {test + "      must_include: ['']\n", PromptfileError::unusableField("tests[].assert.must_include", 10, "every reply includes the empty text")},
        {test + "      must_not_include: [a, \"\"]\n",
         PromptfileError::unusableField("tests[].assert.must_not_include", 10, "every reply includes the empty text, so none would pass")},
    });
    // The unusableField text states the field and line first, then the reason.
    EXPECT_STREQ(PromptfileError::unusableField("output.max_words", 6, "-5 is too small: " + range).what(),
                 "Field 'output.max_words' at line 6 can never serve: -5 is too small: a limit is a whole number from 1 "
                 "to 9223372036854775807");
    // The largest limit still serves; quoted, a number is still no limit.
    EXPECT_EQ(parse(withLines("output: {max_chars: 9223372036854775807}\n")).output->maxChars, 9223372036854775807);
    // A quoted number too large is reported as the wrong type, not as too large, because only
    // plain integers are read as limits.
    EXPECT_EQ(parseError(withLines("output: {max_chars: '99999999999999999999'}\n")),
              PromptfileError::invalidFieldType("output.max_chars", "a whole number without quotes"));
    // Not an integer in YAML 1.1 (no octal digit 9): text, not a number too large.
    EXPECT_EQ(parseError(withLines("output: {max_words: 09}\n")),
              PromptfileError::invalidFieldType("output.max_words", "a whole number without quotes"));
}

// A default that fails its own input's checks failed every render that leaned on it.
TEST(PromptfileParser, DefaultsThatBreakTheirOwnChecksAreRefused) {
    expectRefused({
        {"inputs:\n  lang: {type: enum, enum: [en, fr], default: es}\n",
         PromptfileError::invalidDefault("lang", 7, "Invalid value 'es' for 'lang'. Allowed: 'en', 'fr'")},
        {"inputs:\n  code:\n    pattern: '^[A-Z]{3}$'\n    default: abc\n",
         PromptfileError::invalidDefault("code", 9, "Value 'abc' for 'code' doesn't match pattern: ^[A-Z]{3}$")},
        {"inputs:\n  n: {type: number, default: many}\n",
         PromptfileError::invalidDefault("n", 7, "Invalid type for 'n': expected number, got string")},
        {"inputs:\n  b: {type: boolean, default: maybe}\n",
         PromptfileError::invalidDefault("b", 7, "Invalid type for 'b': expected boolean, got string")},
        {"inputs:\n  j: {type: json, default: hello}\n",
         PromptfileError::invalidDefault("j", 7, "Invalid JSON for 'j' at line 1, column 1: syntax error while parsing value - "
                                                 "invalid literal; last read: 'h'")},
    });
    // A list with a number JSON cannot write has no text to fill in.
    EXPECT_EQ(parseError(withLines("inputs:\n  j: {type: json, default: [1, .inf]}\n"))->kind(), PromptfileErrorKind::invalidDefault);
    // A pattern search that runs away on the default is stopped as in render, and refused.
    const auto runaway = parseError(withLines("inputs:\n  v: {pattern: '^(a+)+$', default: " + std::string(40, 'a') + "!}\n"));
    ASSERT_TRUE(runaway);
    EXPECT_EQ(runaway->kind(), PromptfileErrorKind::invalidDefault);
    EXPECT_TRUE(std::string(runaway->what()).find(" to match pattern: ^(a+)+$") != std::string::npos) << runaway->what();

    // Defaults that pass render as they are.
    const PromptDocument doc = parse(withLines(
        "inputs:\n  lang: {type: enum, enum: [en, fr], default: fr}\n  code: {pattern: '^[A-Z]{3}$', default: ABC}\n"
        "  n: {type: number, default: 1.5}\n  b: {type: boolean, default: yes}\n  j: {type: json, default: {a: [1]}}\n",
        "{{lang}} {{code}} {{n}} {{b}} {{j}}"));
    // With no values given, every placeholder takes its default: the enum's fr, the
    // pattern-checked ABC, the number 1.5, yes as true, and the json mapping as compact JSON.
    EXPECT_EQ(TemplateRenderer().render(doc, {}), "fr ABC 1.5 true {\"a\":[1]}");
}

// A block scalar keeps one final line break (YAML's clip), also when it is the last value
// before the closing marker.
TEST(PromptfileParser, ABlockScalarLastInTheFrontMatterKeepsItsLineBreak) {
    // Every case runs twice, once with LF breaks and once with every LF turned into CR LF.
    for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
        const auto fileWith = [&](const std::string& lines) {
            std::string content = withLines(lines);
            if (end != "\n") {
                std::string converted;
                for (const char c : content) converted += c == '\n' ? end : std::string(1, c);
                content = converted;
            }
            return parse(content);
        };
        // Without a chomping indicator, one final break is kept; |- strips it, > folds the lines
        // into one with a space, and |+ keeps every trailing break.
        EXPECT_EQ(fileWith("goal: |\n  one\n  two\n").goal, "one\ntwo\n");
        EXPECT_EQ(fileWith("goal: |\n  one\n  two\nauthor: a\n").goal, "one\ntwo\n");
        EXPECT_EQ(fileWith("goal: |-\n  one\n  two\n").goal, "one\ntwo");
        EXPECT_EQ(fileWith("goal: >\n  one\n  two\n").goal, "one two\n");
        EXPECT_EQ(fileWith("goal: |+\n  one\n\n").goal, "one\n\n");
        const std::string input = "inputs:\n  text: {type: text}\n";
        EXPECT_EQ(fileWith(input + "tests:\n  - name: t\n    inputs:\n      text: |\n        line\n    assert: {}\n")
                      .tests[0]
                      .inputs.at("text"),
                  AnyCodableValue::string("line\n"));
        // This variant writes the test's inputs last, so its block scalar is the final value
        // before the closing marker.
        EXPECT_EQ(fileWith(input + "tests:\n  - name: t\n    assert: {}\n    inputs:\n      text: |\n        line\n")
                      .tests[0]
                      .inputs.at("text"),
                  AnyCodableValue::string("line\n"));
    }
}

// ---------------------------------------------------------------------------
// Choices the format leaves open

TEST(PromptfileParser, MergeKeysAreOrdinaryKeys) {
    // << is an ordinary key here, so the anchored mapping's title never reaches the root and title
    // is missing. Neither base nor << is refused as a misspelt key.
    const std::string content = "---\nbase: &base\n  title: From anchor\n<<: *base\nid: " + std::string(kId) +
                                "\npulse_mode: Support\npulse_vibe: v\n---\n";
    EXPECT_EQ(parseError(content), PromptfileError::missingRequiredField("title"));
}

TEST(PromptfileParser, AliasesResolveToTheAnchoredValue) {
    // The anchor &t names the title's value, and the alias copies that value into pulse_vibe.
    const std::string content = "---\nid: " + std::string(kId) +
                                "\ntitle: &t Shared\npulse_vibe: *t\npulse_mode: Support\n---\n";
    EXPECT_EQ(parse(content).pulseVibe, "Shared");
}

TEST(PromptfileParser, ContentThatIsNotUtf8IsRepaired) {
    // Each byte that is not valid UTF-8 is replaced in the body by the same three-byte sequence,
    // instead of making the parse fail.
    const PromptDocument doc = parse(promptfile({}, "caf\xE9 \xFF!"));
    EXPECT_EQ(doc.body, "caf\xEF\xBF\xBD \xEF\xBF\xBD!");
}

// ---------------------------------------------------------------------------
// Reading files

TEST(PromptfileParser, ParseAtReadsTheFileAndKeepsThePathAsGiven) {
    velto::testing::TempDir dir;
    // write returns the created file's path; the content is an ordinary valid Promptfile.
    const auto path = dir.write("sub/hello.velto.md", promptfile({}, "Hi"));
    // The path takes a redundant sub/.. step to show that parseAt does not normalise what it is
    // given.
    const std::string given = (dir.path() / "sub" / ".." / "sub" / "hello.velto.md").string();
    const PromptDocument doc = PromptfileParser().parseAt(given);
    EXPECT_EQ(doc.body, "Hi");
    EXPECT_EQ(doc.filePath, given);
    // Parsing the same text under the same path gives an equal document, so parseAt adds nothing
    // beyond reading the file.
    EXPECT_EQ(doc, parse(promptfile({}, "Hi"), given));
    // The created path differs from the one given, so the two documents differ by filePath alone.
    EXPECT_NE(doc, parse(promptfile({}, "Hi"), path.string()));
}

TEST(PromptfileParser, ParseAtPassesReadFailuresThrough) {
    velto::testing::TempDir dir;
    const auto missing = dir / "missing.velto.md";
    // A missing file and a directory both fail while reading, and the failure comes out as a
    // PlatformError.
    EXPECT_THROW(PromptfileParser().parseAt(missing), PlatformError);
    EXPECT_THROW(PromptfileParser().parseAt(dir.path()), PlatformError);

    // The body byte is not valid UTF-8. Reading the file refuses it, unlike parse() given the text
    // directly, which replaces such bytes.
    const auto latin1 = dir.write("latin1.velto.md", promptfile({}, "caf\xE9"));
    try {
        PromptfileParser().parseAt(latin1);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // The read error carries the file's path exactly as passed.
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
    // resize_file grows the empty file to exactly maxFileSize, filled with zero bytes, and
    // readFile returns all of them.
    std::filesystem::resize_file(fits, PromptfileParser::maxFileSize);
    EXPECT_EQ(PromptfileParser::readFile(fits).size(), PromptfileParser::maxFileSize);
    const auto over = dir.write("over.velto.md", "");
    // One byte over the bound, so parseAt must refuse the file.
    std::filesystem::resize_file(over, PromptfileParser::maxFileSize + 1);
    try {
        PromptfileParser().parseAt(over);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // The message names the file and states the bound.
        EXPECT_EQ(std::string(e.what()), "Cannot read '" + over.string() + "': the file is larger than 64 MiB");
    }
}

// ---------------------------------------------------------------------------
// Golden files: parse, print as pretty JSON, compare byte for byte.

std::string dataPath(const std::string& name) { return std::string(VELTO_TEST_DATA_DIR) + "/parser/" + name; }

// Reads a Promptfile from the test data directory and parses it under a prompts/ path. It then
// prints the document as pretty JSON with a final line break and compares that text with the
// golden file.
void expectGolden(const std::string& promptfileName, const std::string& goldenName) {
    const std::string content = files::readTextFile(dataPath(promptfileName));
    const PromptDocument doc = PromptfileParser().parse(content, "prompts/" + promptfileName);
    const std::string printed = json::write(json::toJson(doc), json::Style::pretty) + "\n";
    // When VELTO_UPDATE_GOLDEN is set to any value, the golden file is rewritten first, so on that
    // run the comparison below cannot fail.
    if (std::getenv("VELTO_UPDATE_GOLDEN")) files::writeAtomically(dataPath(goldenName), printed);
    EXPECT_EQ(printed, files::readTextFile(dataPath(goldenName)));
    // The printed form reads back into the same document.
    EXPECT_EQ(json::fromJson<PromptDocument>(json::parse(printed)), doc);
}

// Each golden test names a Promptfile and its expected JSON in the parser data directory.
TEST(PromptfileParserGolden, EveryKey) { expectGolden("every-key.velto.md", "every-key.json"); }

TEST(PromptfileParserGolden, OnlyRequiredKeys) { expectGolden("minimal.velto.md", "minimal.json"); }

}  // namespace
}  // namespace velto
