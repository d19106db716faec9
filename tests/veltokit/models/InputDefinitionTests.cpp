/*
 * Tests the InputType raw-value mapping and the InputDefinition JSON codec and equality. Encoding
 * is checked against exact written text, which shows keys in sorted order, '/' escaped as '\/',
 * and optional members left out only when they are absent. Decoding is checked for round trips,
 * for reading null as absent, and for the kind and path-qualified message of each DecodeError. The
 * equality tests change one field at a time, and a map check shows that canonically equivalent
 * keys collapse to one entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto {
namespace {

TEST(InputType, RawValuesAreExactAndCaseSensitive) {
    // Each pair is checked in both directions, so a mapping that is not its own inverse fails
    // here.
    const std::vector<std::pair<InputType, std::string>> all = {
        {InputType::string, "string"}, {InputType::text, "text"}, {InputType::number, "number"},
        {InputType::boolean, "boolean"}, {InputType::enum_, "enum"}, {InputType::json, "json"}};
    for (const auto& [type, raw] : all) {
        EXPECT_EQ(rawValue(type), raw);
        EXPECT_EQ(inputTypeFromRawValue(raw), type);
    }
    // Only the exact lowercase spelling is accepted; changed case, padding, empty text and near
    // synonyms must all map to nullopt.
    for (const char* other : {"String", "STRING", " string", "string ", "", "int", "bool"}) {
        EXPECT_EQ(inputTypeFromRawValue(other), std::nullopt) << other;
    }
}

TEST(InputDefinitionJson, WritesTypeAndRequiredAlwaysAndTheRestWhenPresent) {
    // Only type and required are set and the four optionals are absent, so the written object
    // holds just those two keys.
    const InputDefinition bare{InputType::text, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(json::write(json::toJson(bare)), R"({"required":false,"type":"text"})");

    // The default and the first enum value contain '/', which the writer escapes, as the expected
    // text shows.
    const InputDefinition full{InputType::enum_, true, AnyCodableValue::string("a/b"),
                               std::vector<std::string>{"a/b", "c"}, std::string("^a"), std::string("Pick one")};
    EXPECT_EQ(json::write(json::toJson(full)),
              R"({"default":"a\/b","description":"Pick one","enum":["a\/b","c"],"pattern":"^a","required":true,"type":"enum"})");
    // Round trips of both the fully filled and the bare definition must compare equal to the
    // source.
    EXPECT_EQ(json::fromJson<InputDefinition>(json::toJson(full)), full);
    EXPECT_EQ(json::fromJson<InputDefinition>(json::toJson(bare)), bare);

    // A null default and an empty enum list are present values, not absent ones, so both keys are
    // written, while the nullopt members leave no key.
    const InputDefinition emptyEnum{InputType::enum_, true, AnyCodableValue::null(), std::vector<std::string>{},
                                    std::nullopt, std::nullopt};
    EXPECT_EQ(json::write(json::toJson(emptyEnum)), R"({"default":null,"enum":[],"required":true,"type":"enum"})");
}

TEST(InputDefinitionJson, ReadsOptionalMembersAsAbsentWhenMissingOrNull) {
    // JSON null for any optional member decodes as absent, and the unknown "extra" key is ignored
    // rather than rejected.
    const auto definition = json::fromJson<InputDefinition>(json::parse(
        R"({"type":"number","required":true,"default":null,"enum":null,"pattern":null,"description":null,"extra":1})"));
    EXPECT_EQ(definition.type, InputType::number);
    EXPECT_TRUE(definition.required);
    EXPECT_EQ(definition.defaultValue, std::nullopt);
    EXPECT_EQ(definition.enumValues, std::nullopt);
    EXPECT_EQ(definition.pattern, std::nullopt);
    EXPECT_EQ(definition.description, std::nullopt);

    const auto withDefault =
        json::fromJson<InputDefinition>(json::parse(R"({"type":"json","required":false,"default":{"k":[1,2.5]}})"));
    ASSERT_TRUE(withDefault.defaultValue);
    // A json-typed default keeps its nested value, and stringValue renders it as compact JSON text
    // with the nesting and the fractional number intact.
    EXPECT_EQ(withDefault.defaultValue->stringValue(), R"({"k":[1,2.5]})");
}

TEST(InputDefinitionJson, RejectsMissingOrMistypedMembers) {
    struct Case {
        const char* json;
        json::DecodeErrorKind kind;
        const char* message;
    };
    // The path passed to fromJson starts every message, and nested failures extend it with the
    // member name or an index such as enum[1]. A null required counts as missing, not mistyped,
    // and a type string that is not an exact raw value is dataCorrupted rather than typeMismatch.
    const std::vector<Case> cases = {
        {R"({"type":"string"})", json::DecodeErrorKind::keyNotFound, "Missing key 'required' at 'inputs.topic'"},
        {R"({"required":true})", json::DecodeErrorKind::keyNotFound, "Missing key 'type' at 'inputs.topic'"},
        {R"({"type":"string","required":null})", json::DecodeErrorKind::keyNotFound,
         "Missing key 'required' at 'inputs.topic'"},
        {R"({"type":"string","required":1})", json::DecodeErrorKind::typeMismatch,
         "Expected a boolean at 'inputs.topic.required'"},
        {R"({"type":"string","required":"true"})", json::DecodeErrorKind::typeMismatch,
         "Expected a boolean at 'inputs.topic.required'"},
        {R"({"type":"String","required":true})", json::DecodeErrorKind::dataCorrupted,
         "The given data was not valid JSON: Cannot initialize InputType from invalid String value 'String' at "
         "'inputs.topic.type'"},
        {R"({"type":3,"required":true})", json::DecodeErrorKind::typeMismatch,
         "Expected a string at 'inputs.topic.type'"},
        {R"({"type":"enum","required":true,"enum":["a",2]})", json::DecodeErrorKind::typeMismatch,
         "Expected a string at 'inputs.topic.enum[1]'"},
        {R"({"type":"string","required":true,"pattern":5})", json::DecodeErrorKind::typeMismatch,
         "Expected a string at 'inputs.topic.pattern'"},
        {R"(["type","string"])", json::DecodeErrorKind::typeMismatch, "Expected an object at 'inputs.topic'"},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the next line means the input was accepted, which every case forbids.
            json::fromJson<InputDefinition>(json::parse(c.json), "inputs.topic");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(InputDefinition, EqualityComparesAllSixFields) {
    const InputDefinition base{InputType::string, true, AnyCodableValue::number(0.0), std::nullopt, std::nullopt,
                               std::nullopt};
    InputDefinition same = base;
    // Zero and negative zero compare equal, so a default of -0.0 does not make the definitions
    // differ.
    same.defaultValue = AnyCodableValue::number(-0.0);
    EXPECT_EQ(base, same);

    // Each copy changes exactly one of the six fields. An empty enum list, pattern or description
    // still differs from an absent one, and an integer 0 differs from the number 0.0.
    std::vector<InputDefinition> different(6, base);
    different[0].type = InputType::text;
    different[1].required = false;
    different[2].defaultValue = AnyCodableValue::integer(0);
    different[3].enumValues = std::vector<std::string>{};
    different[4].pattern = "";
    different[5].description = "";
    for (const auto& d : different) EXPECT_NE(base, d);

    InputMap inputs;
    // The two keys are "é" precomposed and decomposed; InputMap treats them as one key, so the
    // second assignment replaces the first and the size stays 1.
    inputs["Caf\xC3\xA9"] = base;
    inputs["Cafe\xCC\x81"] = same;
    EXPECT_EQ(inputs.size(), 1u);
}

}  // namespace
}  // namespace velto
