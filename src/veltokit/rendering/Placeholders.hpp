#pragma once

// The placeholders of a template: two opening braces, optional white space, a name
// (an ASCII letter or underscore, then ASCII letters, digits or underscores), optional
// white space, two closing braces. White space is the Unicode White_Space set, as \s is
// in ICU patterns; the matches are exactly those of the ICU pattern
// \{\{\s*([a-zA-Z_][a-zA-Z0-9_]*)\s*\}\}, searched left to right without overlap.
// A hand-written scanner: the parser and the renderer run it over every body, and it
// needs no UTF-16 copy of the text.

#include <cstddef>
#include <optional>
#include <string_view>

namespace velto {

struct Placeholder {
    std::size_t begin = 0;  // byte offsets of the whole placeholder, braces included
    std::size_t end = 0;
    std::string_view name;  // points into the scanned text
};

// Whether a placeholder can carry this name: whether {{name}} is a placeholder.
bool isPlaceholderName(std::string_view name);

// The placeholders one at a time, without a list: a body of megabytes of placeholders
// costs no memory of its own to walk.
class PlaceholderScanner {
public:
    explicit PlaceholderScanner(std::string_view text) : text_(text) {}
    // The next placeholder, or nothing once the text is done.
    std::optional<Placeholder> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace velto
