#pragma once

// The fast road of the YAML loader. Front matter is nearly always written in a small,
// plain form: block mappings and sequences indented with spaces, plain and quoted
// scalars on one line, one-line flow collections, comments. For that form this loader
// builds exactly the nodes that the libyaml road builds, several times faster; for any
// text outside it (block scalars, anchors, tags, multi-line scalars, tabs, rare escapes,
// anything that might be an error, a key a mapping holds twice among them) it gives up and
// the caller takes the libyaml road, which then decides. It never throws a YamlError.

#include <cstddef>
#include <optional>
#include <string_view>

#include "veltokit/parsing/YamlLoader.hpp"

namespace velto::yaml {

// The document's root node, or nothing when the text is not in the simple form. Pairs are
// placed as the libyaml road places them, lines counted from `firstLine`.
std::optional<NodePtr> loadSimpleYaml(std::string_view text, const LoadLimits& limits, std::size_t firstLine = 1);

}  // namespace velto::yaml
