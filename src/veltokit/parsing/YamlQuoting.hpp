#pragma once

#include <string>
#include <string_view>

namespace velto::yaml {

// A YAML double-quoted scalar that loads back as exactly `value`.
//
// `"` and `\` are escaped, and so is every character that a YAML reader would not take
// as it stands: tab, line feed and carriage return as \t, \n and \r; other C0 and C1
// controls and DEL as \xNN; the line breaks U+2028 and U+2029, the byte order mark
// and the non-characters U+FFFE and U+FFFF as \uNNNN. Everything else is written
// unchanged, so text without such characters gives `"` + value + `"` with only its
// quotes escaped. Bytes that are not valid UTF-8 are written as U+FFFD, so the result
// is always valid UTF-8.
std::string doubleQuoted(std::string_view value);

}  // namespace velto::yaml
