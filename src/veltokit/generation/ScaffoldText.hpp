#pragma once

// Small text rules shared by the scaffold composer's inference and candidate checks.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Regex.hpp"

namespace velto::scaffold {

// Every run of characters outside a-z and 0-9 becomes one `separator`, which is then
// trimmed from both ends. Anything else (upper case, non-ASCII) counts as outside.
std::string asciiWords(std::string_view text, char separator);

// The lines of `text`, split at every line-break character (U+000A...U+000D, U+0085,
// U+2028, U+2029) on its own, so CR LF gives an empty line between. Bytes are kept.
std::vector<std::string_view> splitLines(std::string_view text);
// The same lines one at a time, in order, until `visit` returns false; no list is made.
void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& visit);
// The first of those lines.
std::string_view firstLine(std::string_view text);

// Which of `literals` occur in `text` (plain, case-sensitive; an empty literal never does),
// by position in the list. One pass over the text for all of them: the time is linear in the
// text and the literals together, where a search per literal takes their product.
std::vector<bool> containedLiterals(const std::vector<std::string_view>& literals, std::string_view text);

// True when the pattern compiled and matches anywhere in `text`. The fixed patterns are
// compiled once and shared: every search makes its own matcher, so any thread may use them.
bool patternMatches(const std::optional<Regex>& pattern, std::string_view text);

}  // namespace velto::scaffold
