#pragma once

// The layout of the JSON Velto writes, apart from Json.hpp so that a header naming a style
// does not bring in the JSON library.

namespace velto::json {

enum class Style {
    compact,  // no spaces, no line breaks
    pretty,   // two-space indentation, " : " between key and value, "[]" and "{}" when empty
};

}  // namespace velto::json
