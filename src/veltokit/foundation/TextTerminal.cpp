// Outside text on a terminal: control characters as visible escapes.

#include "veltokit/foundation/Text.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace velto::text {
namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";

void appendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

void appendCharacterEscape(std::string& out, char32_t c) {
    std::string digits;
    do {
        digits.insert(digits.begin(), hexDigits[c & 0x0F]);
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    out += digits;
    out += '}';
}

void appendAsciiControl(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: appendByteEscape(out, byte); break;
    }
}

bool isPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Characters outside ASCII that a terminal acts on or that end a line.
bool escapedBeyondAscii(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isDirectionControl(c);
}

}  // namespace

std::string terminalSafe(std::string_view s) {
    // Most outside text is printable ASCII: it is copied once, without decoding.
    std::size_t pos = 0;
    while (pos < s.size() && isPrintableAscii(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos == s.size()) return std::string(s);

    std::string out(s.substr(0, pos));
    out.reserve(s.size() + 16);
    while (pos < s.size()) {
        const auto byte = static_cast<unsigned char>(s[pos]);
        if (isPrintableAscii(byte)) {
            out.push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        if (byte < 0x80) {
            appendAsciiControl(out, byte);
            ++pos;
            continue;
        }
        // A window of at most four bytes keeps ICU's int32_t offsets in range.
        const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos);
        const auto length = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - pos));
        int32_t consumed = 0;
        UChar32 c;
        U8_NEXT(p, consumed, length, c);
        if (c < 0) {
            for (int32_t i = 0; i < consumed; ++i) appendByteEscape(out, p[i]);
        } else if (escapedBeyondAscii(static_cast<char32_t>(c))) {
            appendCharacterEscape(out, static_cast<char32_t>(c));
        } else {
            out.append(s.substr(pos, static_cast<std::size_t>(consumed)));
        }
        pos += static_cast<std::size_t>(consumed);
    }
    return out;
}

}  // namespace velto::text
