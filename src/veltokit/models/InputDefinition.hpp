#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/AnyCodableValue.hpp"

namespace velto {

enum class InputType { string, text, number, boolean, enum_, json };

// Every type with its raw value, in this order.
inline constexpr std::array<std::pair<InputType, std::string_view>, 6> inputTypeRawValues{{
    {InputType::string, "string"},
    {InputType::text, "text"},
    {InputType::number, "number"},
    {InputType::boolean, "boolean"},
    {InputType::enum_, "enum"},
    {InputType::json, "json"},
}};

// Exact, case-sensitive raw values: "string", "text", "number", "boolean", "enum", "json".
std::optional<InputType> inputTypeFromRawValue(std::string_view raw);
std::string_view rawValue(InputType type);

struct InputDefinition {
    InputType type = InputType::string;
    bool required = true;
    std::optional<AnyCodableValue> defaultValue;  // JSON key "default"
    std::optional<std::vector<std::string>> enumValues;  // JSON key "enum"
    std::optional<std::string> pattern;
    std::optional<std::string> description;
    friend bool operator==(const InputDefinition&, const InputDefinition&) = default;
};

// Declared inputs keyed by name (canonically equivalent names are one key).
using InputMap = text::CanonicalMap<InputDefinition>;

}  // namespace velto
