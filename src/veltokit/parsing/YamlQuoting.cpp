#include "veltokit/parsing/YamlQuoting.hpp"

#include "veltokit/foundation/Text.hpp"

namespace velto::yaml {

namespace {

void appendHex(std::string& out, char32_t c, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(hex[(c >> shift) & 0xF]);
    }
}

}  // namespace

std::string doubleQuoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (const char32_t c : text::codePoints(value)) {
        switch (c) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            // Controls are refused by YAML readers, and U+0085 would be folded as a line break.
            out += "\\x";
            appendHex(out, c, 2);
        } else if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
            // Line breaks inside quotes are folded; the others are not printable in YAML.
            out += "\\u";
            appendHex(out, c, 4);
        } else {
            text::appendUtf8(out, c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace velto::yaml
