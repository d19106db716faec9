/*
 * Parses URL references strictly into scheme, authority, path, query and fragment, and builds new
 * URLs by appending escaped path segments or query items. Url::parse cuts the fragment and then
 * the query off the end first, then takes a scheme and an authority off the front, and checks each
 * part against the character-class predicates in the anonymous namespace. The append methods copy
 * the URL, change one part and call rebuildText to rebuild text_ from the parts, while a parsed
 * URL keeps its input as text_. withoutUserInfo and its companion work on raw text without parsing
 * it.
 */
#include "veltokit/foundation/Url.hpp"

#include <algorithm>
#include <cstddef>

namespace velto {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// True when every character of `s` passes `allowed`, or is "%" followed by two hex digits.
template <typename Allowed>
bool allCharsValid(std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // A "%" needs two more characters: in "ab%4" the "%" is at i = 2, i + 2 = 4 is not
            // below the size 4, and the text is rejected.
            if (i + 2 >= s.size()) return false;
            if (!isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return false;
            // Skips the escape's two digits; the loop's ++i then moves past them.
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool isValidAuthority(std::string_view authority) {
    std::string_view hostPort = authority;
    // The last "@" ends the user info; any earlier "@" stays in userinfo and fails its character
    // test.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        if (!allCharsValid(userinfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
            return false;
        }
        hostPort = authority.substr(at + 1);
    }
    std::string_view host = hostPort;
    std::string_view port;
    // A bracketed host such as "[::1]:8080" gives close = 4, literal "::1", host "[::1]" and port
    // "8080"; anything after "]" other than ":" is rejected.
    if (!hostPort.empty() && hostPort[0] == '[') {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view literal = hostPort.substr(1, close - 1);
        if (literal.empty()) return false;
        for (char c : literal) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
        }
        host = hostPort.substr(0, close + 1);
        std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
    } else if (auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    bool ipLiteral = !host.empty() && host[0] == '[';
    if (!ipLiteral && !allCharsValid(host, [](char c) { return isUnreserved(c) || isSubDelim(c); })) return false;
    // Five digits at most keeps value small enough for long, so "70000" fails the final comparison
    // instead of overflowing.
    if (port.size() > 5) return false;
    long value = 0;
    for (char c : port) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

std::string percentEncode(std::string_view s, bool (*keep)(char)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (keep(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Url url;
    std::string_view rest = text;

    // The fragment is cut at the first "#" before anything else, so for "a?b#c?d" the fragment is
    // "c?d" and the query is "b".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!allCharsValid(fragment, [](char c) { return isPathChar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!allCharsValid(query, [](char c) { return isPathChar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }
    // A scheme is the text before the first ":" when no "/" comes earlier and it has the
    // form of a scheme; "127.0.0.1:8080/x" has none and stays a relative path.
    if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        std::string_view candidate = rest.substr(0, colon);
        if (candidate.find('/') == std::string_view::npos && isValidScheme(candidate)) {
            url.scheme_ = std::string(candidate);
            rest = rest.substr(colon + 1);
        }
    }
    // The query and fragment are already removed, so for "//h?x" the authority is just "h".
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        if (!isValidAuthority(authority)) return std::nullopt;
        url.authority_ = std::string(authority);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (!allCharsValid(rest, [](char c) { return isPathChar(c) || c == '/'; })) return std::nullopt;
    url.path_ = std::string(rest);
    // text_ is the input exactly as given, not reassembled from the parts.
    url.text_ = std::string(text);
    return url;
}

bool Url::hasHost() const {
    if (!authority_) return false;
    std::string_view hostPort = *authority_;
    if (auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort = hostPort.substr(at + 1);
    // ":11434" has no host, and neither does "user@" once the user info is dropped.
    return !hostPort.empty() && hostPort[0] != ':';
}

bool Url::isHttp() const {
    if (!scheme_) return false;
    // The scheme is compared without regard to ASCII case, so "HTTPS" qualifies.
    if (!equalsIgnoringAsciiCase(*scheme_, "http") && !equalsIgnoringAsciiCase(*scheme_, "https")) return false;
    return hasHost();
}

Url Url::appendingPath(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string appended;
    std::size_t start = 0;
    // "<=" lets a trailing "/" yield a final empty segment, so "a/" stays "a/"; "a b" becomes
    // "a%20b", and "%" becomes "%25".
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        appended += percentEncode(segment, [](char c) { return isPathChar(c); });
        if (slash == std::string_view::npos) break;
        appended += '/';
        start = slash + 1;
    }
    return appendingEncodedPath(appended);
}

Url Url::appendingPathSegment(std::string_view segment) const {
    // "." and ".." consist of unreserved characters that percentEncode would keep, so they are
    // escaped here by hand.
    if (segment == "." || segment == "..") return appendingEncodedPath(segment.size() == 1 ? "%2E" : "%2E%2E");
    return appendingEncodedPath(percentEncode(segment, isPathChar));
}

Url Url::appendingEncodedPath(std::string_view encoded) const {
    Url url = *this;
    bool needsSlash = url.path_.empty() ? url.authority_.has_value() : url.path_.back() != '/';
    if (needsSlash) url.path_ += '/';
    url.path_ += encoded;
    url.rebuildText();
    return url;
}

Url Url::appendingQueryItem(std::string_view name, std::string_view value) const {
    Url url = *this;
    // Only unreserved characters survive, so "=" and "&" inside a name or value cannot split the
    // item: the value "a&b" becomes "a%26b".
    std::string item = percentEncode(name, isUnreserved) + "=" + percentEncode(value, isUnreserved);
    // A query that exists but is empty (text ending in "?") is replaced rather than given a
    // leading "&".
    if (url.query_ && !url.query_->empty()) {
        *url.query_ += "&" + item;
    } else {
        url.query_ = item;
    }
    url.rebuildText();
    return url;
}

void Url::rebuildText() {
    text_.clear();
    if (scheme_) text_ += *scheme_ + ":";
    if (authority_) text_ += "//" + *authority_;
    text_ += path_;
    if (query_) text_ += "?" + *query_;
    if (fragment_) text_ += "#" + *fragment_;
}

std::string withoutUserInfo(std::string_view text) {
    std::size_t start = 0;
    // Without a leading "//" the text must start with "<scheme>://"; "mailto:u@h" has no "//"
    // after its colon and is returned unchanged.
    if (text.substr(0, 2) != "//") {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || !isValidScheme(text.substr(0, colon)) ||
            text.substr(colon + 1, 2) != "//") {
            return std::string(text);
        }
        start = colon + 1;
    }
    start += 2;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, start)) + std::string(text.substr(start + at + 1));
}

std::string withoutUserInfoQueryOrFragment(std::string_view text) {
    return withoutUserInfo(text.substr(0, text.find_first_of("?#")));
}

}  // namespace velto
