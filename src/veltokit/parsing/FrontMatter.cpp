#include "veltokit/parsing/FrontMatter.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Words.hpp"

namespace velto {
namespace {

// The byte length of the line break at `i`, or 0. CR LF is one break, as every editor
// that writes it means it; any other break character ends a line by itself.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') return 1;
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;  // U+0085
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
        return 3;  // U+2028, U+2029
    }
    return 0;
}

// Whether the byte may start a line break: a control character up to U+000D, or the
// lead byte of U+0085 (0xC2) or of U+2028 and U+2029 (0xE2).
bool mayStartLineBreak(unsigned char c) { return c <= '\r' || c == 0xC2 || c == 0xE2; }

// The first position at or after `i` whose byte may start a line break. Printable ASCII
// is skipped eight bytes at a time.
std::size_t nextCandidate(std::string_view text, std::size_t i) {
    while (i + 8 <= text.size()) {
        // A byte below 0x0E, or with its high bit set, stops the skipping.
        const std::uint64_t word = words::load(text.data() + i);
        if (words::hasByteBelow(word, 0x0E) || words::hasHighBit(word)) break;
        i += 8;
    }
    while (i < text.size() && !mayStartLineBreak(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;   // where its line break starts (or the end of the text)
    std::size_t next = 0;  // where the next line starts; past the end for the last line
};

// The line that starts at `begin`.
LineSpan lineAt(std::string_view text, std::size_t begin) {
    for (std::size_t i = nextCandidate(text, begin); i < text.size(); i = nextCandidate(text, i + 1)) {
        if (const std::size_t width = lineBreakAt(text, i)) return {begin, i, i + width};
    }
    return {begin, text.size(), text.size() + 1};
}

// The lines in [begin, end) joined with U+000A: every line break becomes "\n".
std::string joinedLines(std::string_view text, std::size_t begin, std::size_t end) {
    std::string joined;
    joined.reserve(end - begin);
    std::size_t copied = begin;
    const std::string_view range = text.substr(0, end);
    for (std::size_t i = nextCandidate(range, begin); i < end; i = nextCandidate(range, i + 1)) {
        if (text[i] == '\n') continue;
        if (const std::size_t width = lineBreakAt(range, i)) {
            joined.append(text.substr(copied, i - copied));
            joined.push_back('\n');
            i += width - 1;
            copied = i + 1;
        }
    }
    joined.append(text.substr(copied, end - copied));
    return joined;
}

bool isMarker(std::string_view line) {
    if (line.size() < 3) return false;
    // A marker line is "---" and white space; white space in ASCII is only the space and
    // TAB. So a line whose first or last byte is other ASCII, and not "-", is no marker:
    // most lines are told apart without a scan.
    for (const char c : {line.front(), line.back()}) {
        if (c != '-' && c != ' ' && c != '\t' && static_cast<unsigned char>(c) < 0x80) return false;
    }
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (line.substr(begin, end - begin) == "---") return true;
    const bool nonAscii = std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return nonAscii && text::trimWhitespace(line) == "---";
}

}  // namespace

std::optional<FrontMatterSplit> splitFrontMatter(std::string_view content) {
    // Some editors begin a UTF-8 file with a byte-order mark: it is no part of the text.
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    const LineSpan opening = lineAt(content, 0);
    if (!isMarker(content.substr(opening.begin, opening.end - opening.begin))) return std::nullopt;
    LineSpan line = opening;
    while (line.next <= content.size()) {
        line = lineAt(content, line.next);
        if (!isMarker(content.substr(line.begin, line.end - line.begin))) continue;
        // The front matter is the lines between the markers, the body every line after.
        FrontMatterSplit split;
        if (line.begin != opening.next) split.frontMatter = joinedLines(content, opening.next, line.begin);
        if (line.next <= content.size()) split.body = joinedLines(content, line.next, content.size());
        return split;
    }
    return std::nullopt;
}

}  // namespace velto
