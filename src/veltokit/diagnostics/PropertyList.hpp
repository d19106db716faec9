#pragma once

// Just enough of the XML property-list format to read an application's version: the
// text values at the top level of a plist's dictionary.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The keys of the top-level <dict> whose values are <string>s, with their texts (entities
// decoded). Values of other types and keys of nested dictionaries are left out. Absent
// when the text is not a well-formed XML property list with a dictionary at its top
// (binary property lists included).
std::optional<std::map<std::string, std::string>> parsePropertyListStrings(std::string_view xml);

// The same for a file; absent when it is missing or cannot be read.
std::optional<std::map<std::string, std::string>> readPropertyListStrings(const std::filesystem::path& path);

}  // namespace velto
