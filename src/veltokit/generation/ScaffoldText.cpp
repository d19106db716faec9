#include "veltokit/generation/ScaffoldText.hpp"

namespace velto::scaffold {

std::string asciiWords(std::string_view text, char separator) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !out.empty()) out.push_back(separator);
        pendingSeparator = false;
        out.push_back(c);
    }
    return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (byte >= 0x0A && byte <= 0x0D) {
            breakLength = 1;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;  // U+0085
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;  // U+2028, U+2029
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool patternMatches(const std::optional<Regex>& pattern, std::string_view text) {
    return pattern && pattern->search(text);
}

}  // namespace velto::scaffold
