#pragma once

#include <string>
#include <utility>
#include <vector>

#include "veltokit/models/InputDefinition.hpp"

namespace velto::testing {

// Input declarations as a Promptfile would give them, built up one attribute at a time:
// withPattern(withDefault(input(InputType::number), AnyCodableValue::integer(3)), "[0-9]+").
inline InputDefinition input(InputType type, bool required = true) {
    InputDefinition definition;
    definition.type = type;
    definition.required = required;
    return definition;
}

inline InputDefinition withDefault(InputDefinition definition, AnyCodableValue value) {
    definition.defaultValue = std::move(value);
    return definition;
}

inline InputDefinition withEnum(InputDefinition definition, std::vector<std::string> allowed) {
    definition.enumValues = std::move(allowed);
    return definition;
}

// A required choice among `values`.
inline InputDefinition enumOf(std::vector<std::string> values) {
    return withEnum(input(InputType::enum_), std::move(values));
}

inline InputDefinition withPattern(InputDefinition definition, std::string pattern) {
    definition.pattern = std::move(pattern);
    return definition;
}

}  // namespace velto::testing
