#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// A Promptfile cut at its marker lines. Lines end at CR LF, and at every other line-break
// character on its own (U+000A, U+000B, U+000C, U+000D, U+0085, U+2028, U+2029), so a file
// written with CR LF reads as the same file with LF. A marker line is "---" with white space (TAB and the
// Unicode space separators) around it allowed.
struct FrontMatterSplit {
    // The lines between the first two markers, each ended by "\n" as it is ended in the file,
    // so that a block scalar on the last of them keeps its line break.
    std::string frontMatter;
    std::string body;         // every line after the second marker, joined with "\n"
};

// A byte-order mark at the very start is skipped. Nothing when the first line is no
// marker or no later line is one.
std::optional<FrontMatterSplit> splitFrontMatter(std::string_view content);

}  // namespace velto
