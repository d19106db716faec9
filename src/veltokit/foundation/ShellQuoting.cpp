/*
 * Builds shell text from arbitrary bytes in three ways: doubleQuoted backslash-escapes the four
 * characters still active inside double quotes, singleQuoted wraps the text in single quotes and
 * splices each quote in as '\'', and word leaves the text bare only when every byte is in a fixed
 * literal set, otherwise falling back to singleQuoted.
 */
#include "veltokit/foundation/ShellQuoting.hpp"

namespace velto::shell {

std::string doubleQuoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    for (const char c : text) {
        // The only characters that keep a meaning inside double quotes.
        if (c == '\\' || c == '"' || c == '$' || c == '`') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

std::string singleQuoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quote, adds an escaped quote and reopens, so "it's" becomes 'it'\''s'.
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

std::string word(std::string_view text) {
    const auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._+,:@%-").find(c) != std::string_view::npos;
    };
    // An unquoted empty word would vanish from the command line, so it becomes ''.
    if (text.empty()) return singleQuoted(text);
    for (const char c : text) {
        if (!literal(c)) return singleQuoted(text);
    }
    return std::string(text);
}

}  // namespace velto::shell
