#pragma once

#include <string>
#include <vector>

#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::cli {

// Turns "key=value" items into input values. "=" at the start of an item is skipped, the
// key runs to the next "=", the value is everything after it (further "=" included).
// Nothing is trimmed; a later item with the same key wins. An item without a key, without
// "=" after it or with nothing after that "=" throws ValidationError
// "Invalid input format: '<item>'. Expected key=value"; the first bad item ends the call.
InputValues parseKeyValuePairs(const std::vector<std::string>& items);

}  // namespace velto::cli
