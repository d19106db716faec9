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
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

}  // namespace velto::shell
