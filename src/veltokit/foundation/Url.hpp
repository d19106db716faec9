#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// A URL reference split into its parts: [scheme ":"] ["//" authority] path ["?" query]
// ["#" fragment]. Parsing is strict: only the characters a URL may hold are accepted, and
// every "%" must start a two-digit escape. The parts keep their text as written.
class Url {
public:
    // Absent when the text is not a URL (empty, a space or another character a URL cannot
    // hold, a broken escape, a bad port). A text without a scheme ("api.example.com/v1")
    // is a relative reference and parses; "localhost:8080" parses with scheme "localhost".
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const noexcept { return text_; }

    bool hasScheme() const noexcept { return scheme_.has_value(); }
    const std::optional<std::string>& scheme() const noexcept { return scheme_; }
    const std::optional<std::string>& authority() const noexcept { return authority_; }
    const std::string& path() const noexcept { return path_; }
    const std::optional<std::string>& query() const noexcept { return query_; }
    const std::optional<std::string>& fragment() const noexcept { return fragment_; }

    // True when the authority names a host: not empty once any user info ("user@") is
    // dropped, and not a port alone (":11434").
    bool hasHost() const;
    // True for an absolute "http" or "https" URL (scheme in any case) with a host.
    bool isHttp() const;

    // This URL with `path` appended as further path segments: exactly one "/" separates
    // the existing path from them, whether that path is empty, ends in "/" or not; the
    // existing path is kept as it is. "/" in `path` separates segments; any other
    // character a path segment cannot hold is percent-encoded (so is "%"). Query and
    // fragment stay.
    Url appendingPath(std::string_view path) const;

    // This URL with `segment` appended as exactly one path segment, as appendingPath does,
    // except that "/" is percent-encoded too, and a segment of "." or ".." is written as
    // "%2E" or "%2E%2E" so that no reader takes it for a step in the path. For a value from
    // outside (an identifier in a reply) that must not change which resource is addressed.
    Url appendingPathSegment(std::string_view segment) const;

    // This URL with "name=value" added to the query (after "&" when there is one), both
    // percent-encoded except for unreserved characters.
    Url appendingQueryItem(std::string_view name, std::string_view value) const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    Url() = default;
    void rebuildText();
    // This URL with `encoded` (already escaped) after exactly one "/".
    Url appendingEncodedPath(std::string_view encoded) const;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> authority_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// `text` without the user-info part ("user:password@") of its authority, so that an address
// can be shown or stored without the credentials it may carry. Works on any text, URL or
// not: the authority is what follows a leading "//" or "<scheme>://", up to the next "/",
// "?" or "#", and everything in it up to its last "@" is dropped. Other texts are returned
// unchanged.
std::string withoutUserInfo(std::string_view text);

// `text` without its user info (as withoutUserInfo) and without everything from the first
// "?" or "#" on: what an address may be shown as in a report or a support pack, where a
// key in its query ("?key=...") or its fragment must not go either.
std::string withoutUserInfoQueryOrFragment(std::string_view text);

}  // namespace velto
