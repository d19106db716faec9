#pragma once

// JSON objects whose values are all texts (check details, event metadata).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/foundation/Json.hpp"

namespace velto::json {

inline Json stringMapToJson(const std::map<std::string, std::string>& map) {
    Json result = Json::object();
    for (const auto& [key, value] : map) result[key] = value;
    return result;
}

// The member as a map of texts; absent when missing or null. Any value that is not a
// text fails the whole member.
inline std::optional<std::map<std::string, std::string>> optionalStringMap(const ObjectReader& reader,
                                                                           std::string_view key) {
    const Json* found = reader.find(key);
    if (found == nullptr) return std::nullopt;
    const std::string path = reader.pathOf(key);
    if (!found->is_object()) throw DecodeError::typeMismatch(path, "an object");
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : found->items()) {
        result.emplace(name, asString(value, pathAppending(path, name)));
    }
    return result;
}

}  // namespace velto::json
