/*
 * Finds {{ name }} placeholders in UTF-8 text byte by byte. PlaceholderScanner::next jumps to each
 * '{' with memchr and asks matchAt whether a placeholder starts there. After a match it resumes at
 * the match's end; after a failed start it resumes one byte on. matchAt uses skipWhiteSpace, which
 * steps over the multi-byte widths whiteSpaceAt reports, on both sides of a name checked by
 * isNameStart and isNameChar. The scanner's only state is the text view and its position, so a
 * walk needs no list of matches.
 */
#include "veltokit/rendering/Placeholders.hpp"

#include <cstring>

namespace velto {
namespace {

bool isNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// The byte length of the White_Space character at `pos`, or 0 when there is none.
// Invalid UTF-8 is never white space.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
    // Bytes past the end read as 0, which is no white space, so a multi-byte sequence cut off at
    // the text's end has width 0.
    const auto byte = [&](std::size_t i) { return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0; };
    const unsigned char c = byte(0);
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') return 1;
    if (c == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;              // U+0085, U+00A0
    if (c == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;              // U+1680
    if (c == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;              // U+3000
    if (c == 0xE2) {
        const unsigned char c1 = byte(1);
        const unsigned char c2 = byte(2);
        if (c1 == 0x80) {
            // U+2000...U+200A, U+2028, U+2029, U+202F
            return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
        }
        if (c1 == 0x81) return c2 == 0x9F ? 3 : 0;  // U+205F
    }
    return 0;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const std::size_t width = whiteSpaceAt(text, pos);
        if (width == 0) break;
        pos += width;
    }
    return pos;
}

// The end of the placeholder that starts at `pos` ("{{" already seen), or 0.
std::size_t matchAt(std::string_view text, std::size_t pos, std::string_view& name) {
    std::size_t i = skipWhiteSpace(text, pos + 2);
    // An empty name, or one starting with a digit, rejects this start: "{{ 1a}}" gives 0.
    if (i >= text.size() || !isNameStart(static_cast<unsigned char>(text[i]))) return 0;
    const std::size_t nameBegin = i++;
    while (i < text.size() && isNameChar(static_cast<unsigned char>(text[i]))) ++i;
    name = text.substr(nameBegin, i - nameBegin);
    i = skipWhiteSpace(text, i);
    // Both closing braces must follow the optional white space: "{{a}" at the end of the text
    // fails here.
    if (i + 1 >= text.size() || text[i] != '}' || text[i + 1] != '}') return 0;
    return i + 2;
}

}  // namespace

std::optional<Placeholder> PlaceholderScanner::next() {
    while (pos_ + 1 < text_.size()) {
        // The last byte is left out of the search because a '{' there cannot begin "{{".
        const void* brace = std::memchr(text_.data() + pos_, '{', text_.size() - pos_ - 1);
        if (brace == nullptr) break;
        pos_ = static_cast<std::size_t>(static_cast<const char*>(brace) - text_.data());
        if (text_[pos_ + 1] != '{') {
            pos_ += 2;  // the next byte is no brace, so no match starts there either
            continue;
        }
        std::string_view name;
        if (const std::size_t end = matchAt(text_, pos_, name)) {
            const Placeholder found{pos_, end, name};
            pos_ = end;
            return found;
        }
        // Move on by one byte, not two: in "{{{a}}" the start at 0 fails (a '{' is not a name
        // start) and the match begins at 1.
        ++pos_;
    }
    pos_ = text_.size();
    return std::nullopt;
}

bool isPlaceholderName(std::string_view name) {
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name) {
        if (!isNameChar(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace velto
