/*
 * Maps InputType to and from its raw text with a linear search of inputTypeRawValues, and encodes
 * and decodes InputDefinition as a JSON object. Decoding rejects a "type" text that matches no
 * known raw value, and an absent optional field stays empty.
 */
#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto {

// The first match in the table wins; unknown text gives nullopt.
std::optional<InputType> inputTypeFromRawValue(std::string_view raw) {
    for (const auto& [type, text] : inputTypeRawValues) {
        if (text == raw) return type;
    }
    return std::nullopt;
}

// A type missing from the table yields an empty view.
std::string_view rawValue(InputType type) {
    for (const auto& [candidate, text] : inputTypeRawValues) {
        if (candidate == type) return text;
    }
    return {};
}

json::Json json::toJson(const InputDefinition& definition) {
    json::Json result = json::Json::object();
    result["type"] = std::string(rawValue(definition.type));
    result["required"] = definition.required;
    // Optional fields are written only when set, so a round trip keeps absent fields absent, while
    // "type" and "required" are always written.
    if (definition.defaultValue) result["default"] = json::toJson(*definition.defaultValue);
    if (definition.enumValues) result["enum"] = *definition.enumValues;
    if (definition.pattern) result["pattern"] = *definition.pattern;
    if (definition.description) result["description"] = *definition.description;
    return result;
}

template <>
InputDefinition json::fromJson<InputDefinition>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    InputDefinition definition;
    const std::string raw = reader.string("type");
    const auto type = inputTypeFromRawValue(raw);
    if (!type) {
        // The error carries the path of the "type" field itself, plus the text that was rejected.
        throw json::DecodeError::invalidRawValue(reader.pathOf("type"), "InputType", raw);
    }
    definition.type = *type;
    definition.required = reader.boolean("required");
    if (const json::Json* found = reader.find("default")) {
        // The default may hold any JSON shape, since it decodes as an AnyCodableValue.
        definition.defaultValue = json::fromJson<AnyCodableValue>(*found, reader.pathOf("default"));
    }
    definition.enumValues = reader.optionalStringArray("enum");
    definition.pattern = reader.optionalString("pattern");
    definition.description = reader.optionalString("description");
    return definition;
}

}  // namespace velto
