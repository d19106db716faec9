/*
 * Tests the PromptDocument model, its JSON codec, and the TestCase and TestAssertion types it
 * holds. Two helpers build fixtures: input makes a string-typed InputDefinition with an optional
 * default, and minimalDocument sets only the plain text fields, so each test changes just what it
 * checks. Encoding is compared against exact text or against single members. Decoding is checked
 * for round trips, for keyNotFound on every key the writer emits for a minimal document, and for
 * refusing values with the wrong spelling or type. Equality tests cover each field, canonically
 * equivalent text, and dates that name the same instant.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"
#include "veltokit/models/TestCase.hpp"

namespace velto {
namespace {

// Only type, required and default vary in these tests; enum, pattern and description stay absent.
InputDefinition input(bool required, std::optional<AnyCodableValue> defaultValue = std::nullopt) {
    return {InputType::string, required, std::move(defaultValue), std::nullopt, std::nullopt, std::nullopt};
}

// Confidentiality, inputs, tags and tests are left at their defaults, which the minimal JSON test
// shows are still written, as low and as empty containers.
PromptDocument minimalDocument() {
    PromptDocument doc;
    doc.id = "123e4567-e89b-12d3-a456-426614174000";
    doc.pulseMode = "Support";
    doc.pulseVibe = "calm";
    doc.title = "Hello";
    doc.body = "Say hello";
    doc.filePath = "a/hello.velto.md";
    return doc;
}

TEST(OutputFormatAndConfidentiality, RawValuesAreExactAndCaseSensitive) {
    // Each enum's raw values are checked in both directions, and then exact spelling is enforced:
    // changed case, padding, empty text and abbreviations all map to nullopt.
    for (auto [format, raw] : std::vector<std::pair<OutputFormat, std::string>>{
             {OutputFormat::markdown, "markdown"}, {OutputFormat::text, "text"}, {OutputFormat::json, "json"},
             {OutputFormat::html, "html"}}) {
        EXPECT_EQ(rawValue(format), raw);
        EXPECT_EQ(outputFormatFromRawValue(raw), format);
    }
    for (auto [level, raw] : std::vector<std::pair<Confidentiality, std::string>>{
             {Confidentiality::low, "low"}, {Confidentiality::medium, "medium"}, {Confidentiality::high, "high"}}) {
        EXPECT_EQ(rawValue(level), raw);
        EXPECT_EQ(confidentialityFromRawValue(raw), level);
    }
    for (const char* other : {"JSON", "Markdown", " json", "", "md"}) {
        EXPECT_EQ(outputFormatFromRawValue(other), std::nullopt) << other;
    }
    for (const char* other : {"High", "LOW", "secret", ""}) {
        EXPECT_EQ(confidentialityFromRawValue(other), std::nullopt) << other;
    }
}

TEST(PromptDocument, InputKeysAscendByScalarValue) {
    PromptDocument doc = minimalDocument();
    // With no inputs, both key lists are empty rather than failing.
    EXPECT_TRUE(doc.inputKeys().empty());
    EXPECT_TRUE(doc.requiredInputKeys().empty());

    doc.inputs.emplace("b", input(true));
    doc.inputs.emplace("a", input(false));
    doc.inputs.emplace("C", input(true, AnyCodableValue::string("default")));
    // Keys come back ordered by scalar value, so uppercase "C" (U+0043) sorts before lowercase "a"
    // (U+0061), whatever order they were inserted in.
    EXPECT_EQ(doc.inputKeys(), (std::vector<std::string>{"C", "a", "b"}));
    // A default does not make an input optional.
    EXPECT_EQ(doc.requiredInputKeys(), (std::vector<std::string>{"C", "b"}));
}

TEST(PromptDocumentJson, MinimalDocumentOmitsAbsentOptionals) {
    // Absent optionals leave no key, but tags, tests and inputs are written even when empty and
    // promptfile is written as 1. The pulse fields use snake_case keys while filePath keeps
    // camelCase.
    EXPECT_EQ(json::write(json::toJson(minimalDocument())),
              R"({"body":"Say hello","confidentiality":"low","filePath":"a\/hello.velto.md",)"
              R"("id":"123e4567-e89b-12d3-a456-426614174000","inputs":{},"promptfile":1,"pulse_mode":"Support",)"
              R"("pulse_vibe":"calm","tags":[],"tests":[],"title":"Hello"})");
}

TEST(PromptDocumentJson, OptionalsAreWrittenWhenPresent) {
    using namespace std::chrono;
    PromptDocument doc = minimalDocument();
    doc.author = "Ada";
    doc.goal = "Greet";
    doc.tags = {"b", "a"};
    // A default-constructed OutputSpec counts as present, so output is written as an empty object
    // rather than left out.
    doc.output = OutputSpec{};
    doc.tests.push_back(TestCase{"t", {}, TestAssertion{}});
    doc.updatedAt = Instant(sys_days{2025y / 1 / 15} + 10h + 30min);
    doc.tribeId = "tribe";
    doc.confidentiality = Confidentiality::high;
    doc.version = "2";
    doc.parentHash = "abc";
    const json::Json printed = json::toJson(doc);
    EXPECT_EQ(printed["output"], json::Json::object());
    EXPECT_EQ(json::write(printed["tests"]), R"([{"assert":{},"inputs":{},"name":"t"}])");
    // Instants are written as UTC text with whole seconds and a Z suffix.
    EXPECT_EQ(printed["updated_at"], "2025-01-15T10:30:00Z");
    EXPECT_EQ(printed["tags"], (json::Json{"b", "a"}));
    EXPECT_EQ(printed["confidentiality"], "high");
    // The 18 keys are the 11 written for the minimal document plus the seven optionals set here:
    // author, goal, output, updated_at, tribe_id, version and parent_hash.
    EXPECT_EQ(printed.size(), 18u);
    for (const char* key : {"author", "goal", "tribe_id", "version", "parent_hash"}) {
        EXPECT_TRUE(printed.contains(key)) << key;
    }
}

TEST(PromptDocumentJson, NonFiniteDefaultFailsTheWholeDocument) {
    PromptDocument doc = minimalDocument();
    // An infinite number has no JSON form, and one bad input default is enough to make encoding
    // the whole document throw EncodeError instead of giving partial output.
    doc.inputs.emplace("x", input(true, AnyCodableValue::number(std::numeric_limits<double>::infinity())));
    EXPECT_THROW(json::write(json::toJson(doc)), json::EncodeError);
}

TEST(PromptDocumentJson, ReadsBackWhatItWrites) {
    using namespace std::chrono;
    PromptDocument doc = minimalDocument();
    doc.author = "Ada";
    doc.tags = {"x"};
    // Most optional members of the input, output, test and assertion are filled, so the round trip
    // covers them.
    doc.inputs.emplace("topic", InputDefinition{InputType::enum_, false, AnyCodableValue::string("a"),
                                                std::vector<std::string>{"a", "b"}, std::string("^a"),
                                                std::string("Topic")});
    doc.output = OutputSpec{OutputFormat::html, 10, std::nullopt};
    TestCase test{"t", {}, TestAssertion{.mustInclude = std::vector<std::string>{"a"},
                                                 .matchRegex = "x",
                                                 .maxWords = 5,
                                                 .maxChars = 9}};
    test.inputs.emplace("topic", AnyCodableValue::integer(3));
    doc.tests.push_back(test);
    doc.updatedAt = Instant(sys_days{2024y / 2 / 29});
    doc.confidentiality = Confidentiality::medium;
    // The document passes through written text, not just the Json tree, so escaping and number
    // formatting are part of the round trip.
    EXPECT_EQ(json::fromJson<PromptDocument>(json::parse(json::write(json::toJson(doc)))), doc);
}

TEST(PromptDocumentJson, ReadingIsStrictAboutAlwaysWrittenKeys) {
    const json::Json valid = json::toJson(minimalDocument());
    EXPECT_NO_THROW(json::fromJson<PromptDocument>(valid));

    // These are exactly the keys the minimal document writes. Removing any one must fail with
    // keyNotFound, even for tags or tests, which could be empty.
    for (const char* key : {"id", "promptfile", "pulse_mode", "pulse_vibe", "title", "tags", "inputs", "tests",
                            "body", "filePath", "confidentiality"}) {
        json::Json missing = valid;
        missing.erase(key);
        try {
            json::fromJson<PromptDocument>(missing);
            ADD_FAILURE() << "no error without " << key;
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.kind(), json::DecodeErrorKind::keyNotFound) << key;
        }
    }

    // Optional keys may be null; pulse_mode takes any text.
    json::Json loose = valid;
    // Null author and output decode as absent, the same as an omitted key.
    loose["author"] = nullptr;
    loose["output"] = nullptr;
    // pulseMode is held as plain text, so decoding does not check it against the PulseMode names.
    loose["pulse_mode"] = "Anything";
    const PromptDocument read = json::fromJson<PromptDocument>(loose);
    EXPECT_EQ(read.author, std::nullopt);
    EXPECT_EQ(read.output, std::nullopt);
    EXPECT_EQ(read.pulseMode, "Anything");

    json::Json shouting = valid;
    // confidentiality must be an exact lowercase raw value, so uppercase is a DecodeError.
    shouting["confidentiality"] = "HIGH";
    EXPECT_THROW(json::fromJson<PromptDocument>(shouting), json::DecodeError);
    json::Json badDate = valid;
    // A date without a time of day is not accepted for updated_at.
    badDate["updated_at"] = "2025-01-15";
    EXPECT_THROW(json::fromJson<PromptDocument>(badDate), json::DecodeError);
    json::Json stringVersion = valid;
    // promptfile must be a JSON number, so the text "1" is refused.
    stringVersion["promptfile"] = "1";
    EXPECT_THROW(json::fromJson<PromptDocument>(stringVersion), json::DecodeError);
}

TEST(PromptDocument, EqualityCoversEveryField) {
    const PromptDocument base = minimalDocument();
    // Two separately built minimal documents compare equal, so equality depends on field values
    // alone.
    EXPECT_EQ(base, minimalDocument());

    PromptDocument otherPath = base;
    // filePath takes part in equality like the content fields, so the same prompt at another path
    // differs.
    otherPath.filePath = "b/hello.velto.md";
    EXPECT_NE(base, otherPath);

    PromptDocument withOutput = base;
    withOutput.output = OutputSpec{};
    EXPECT_NE(base, withOutput);

    PromptDocument withTag = base;
    withTag.tags = {"x"};
    EXPECT_NE(base, withTag);

    PromptDocument withInput = base;
    withInput.inputs.emplace("x", input(true));
    EXPECT_NE(base, withInput);

    // Canonically equivalent texts are equal: "é" precomposed and decomposed.
    PromptDocument composed = base;
    composed.title = "Caf\xC3\xA9";
    // Canonical equivalence also holds for text inside lists such as tags, not only for single
    // strings.
    composed.tags = {"\xC3\xA9t\xC3\xA9"};
    PromptDocument decomposed = base;
    decomposed.title = "Cafe\xCC\x81";
    decomposed.tags = {"e\xCC\x81te\xCC\x81"};
    EXPECT_EQ(composed, decomposed);

    // Dates compare as instants.
    using namespace std::chrono;
    PromptDocument dated = base;
    dated.updatedAt = Instant(sys_days{2025y / 1 / 15});
    PromptDocument sameInstant = base;
    // The day before plus 24 hours is the same instant, so the two compare equal, while a set date
    // still differs from an absent one.
    sameInstant.updatedAt = Instant(sys_days{2025y / 1 / 14} + 24h);
    EXPECT_EQ(dated, sameInstant);
    EXPECT_NE(dated, base);
}

TEST(TestCaseJson, WritesAllThreeKeysAndReadsThemBack) {
    const TestCase empty{"smoke", {}, TestAssertion{}};
    // The assertion is written under the key "assert", and empty inputs and an empty assertion
    // still appear, as {}.
    EXPECT_EQ(json::write(json::toJson(empty)), R"({"assert":{},"inputs":{},"name":"smoke"})");
    EXPECT_EQ(json::fromJson<TestCase>(json::toJson(empty)), empty);

    // An empty mustNotInclude is present and is written as [], unlike absent members, which are
    // left out.
    TestCase full{"full", {}, TestAssertion{.mustInclude = std::vector<std::string>{"a/b"},
                                            .mustNotInclude = std::vector<std::string>{},
                                            .matchRegex = "^x",
                                            .maxWords = 3,
                                            .maxChars = 40}};
    // The number 1.5 keeps its fraction when written and compares equal after reading back.
    full.inputs.emplace("n", AnyCodableValue::number(1.5));
    EXPECT_EQ(json::write(json::toJson(full)),
              R"({"assert":{"match_regex":"^x","max_chars":40,"max_words":3,"must_include":["a\/b"],)"
              R"("must_not_include":[]},"inputs":{"n":1.5},"name":"full"})");
    EXPECT_EQ(json::fromJson<TestCase>(json::toJson(full)), full);
}

TEST(TestCaseJson, ReadingChecksKeysAndTypes) {
    // Each text lacks one of name, inputs or assert, or gives assert as null. All four are
    // keyNotFound, so null counts as missing for these required keys.
    for (const char* text : {R"({"inputs":{},"assert":{}})", R"({"name":"t","assert":{}})",
                             R"({"name":"t","inputs":{}})", R"({"name":"t","inputs":{},"assert":null})"}) {
        try {
            json::fromJson<TestCase>(json::parse(text));
            ADD_FAILURE() << "no error for " << text;
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.kind(), json::DecodeErrorKind::keyNotFound) << text;
        }
    }
    // Assertion keys may be missing or null, but must have their type when present.
    EXPECT_EQ(json::fromJson<TestAssertion>(json::parse(R"({"must_include":null,"max_words":null})")), TestAssertion{});
    // A quoted count, a fractional count, a bare string in place of a list, a non-string list
    // element and a boolean regex are each a typeMismatch.
    for (const char* text : {R"({"max_words":"5"})", R"({"max_chars":1.5})", R"({"must_include":"a"})",
                             R"({"must_not_include":[1]})", R"({"match_regex":true})"}) {
        try {
            json::fromJson<TestAssertion>(json::parse(text));
            ADD_FAILURE() << "no error for " << text;
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.kind(), json::DecodeErrorKind::typeMismatch) << text;
        }
    }
}

TEST(TestCaseModel, IdentityIsTheNameButEqualityTakesEveryField) {
    const TestCase a{"same", {}, TestAssertion{}};
    TestCase b{"same", {}, TestAssertion{}};
    // Changing only the assertion keeps the id, which follows the name alone, but breaks equality.
    b.assertion.maxWords = 10;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    TestCase c{"same", {}, TestAssertion{}};
    c.inputs.emplace("x", AnyCodableValue::integer(1));
    EXPECT_NE(a, c);
    TestCase d = c;
    d.inputs["x"] = AnyCodableValue::number(1.0);  // an int never equals a double
    EXPECT_NE(c, d);

    TestAssertion absent;
    TestAssertion emptyList;
    emptyList.mustInclude = std::vector<std::string>{};
    // An empty mustInclude list is present and so differs from an absent one.
    EXPECT_NE(absent, emptyList);
}

}  // namespace
}  // namespace velto
