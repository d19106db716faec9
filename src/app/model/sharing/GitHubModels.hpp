#pragma once

// The records exchanged with GitHub's REST service for gists, and the errors of sharing.
// Reading is strict: a missing required key, or any listed key present with a value of
// another JSON type, rejects the whole body with json::DecodeError. Null reads as absent;
// keys not listed are ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto::app {

struct GitHubUser {
    std::string login;
    std::int64_t id = 0;
    std::optional<std::string> avatarUrl;
    std::optional<std::string> name;

    friend bool operator==(const GitHubUser&, const GitHubUser&) = default;
};

struct GistFileInfo {
    std::optional<std::string> filename;
    std::optional<std::string> type;
    std::optional<std::string> language;
    std::optional<std::string> rawUrl;
    std::optional<std::int64_t> size;

    friend bool operator==(const GistFileInfo&, const GistFileInfo&) = default;
};

// The files of a gist keyed by their names, in the order the reply lists them.
using GistFiles = std::vector<std::pair<std::string, GistFileInfo>>;

struct GistSummary {
    std::string id;
    std::optional<std::string> htmlUrl;
    std::optional<std::string> description;
    bool isPublic = false;
    std::optional<Instant> createdAt;
    std::optional<GistFiles> files;

    // The name the gist is listed under: its first file's "filename" (even when empty),
    // else that file's key; "Untitled" when it has no files.
    std::string filename() const;
    // Whether any file's key or "filename" ends with ".velto.md", ignoring case.
    bool isVeltoGist() const;
};

struct GistResponse {
    std::string id;
    std::string htmlUrl;
    std::optional<std::string> description;
    bool isPublic = false;
    std::string createdAt;  // as received

    friend bool operator==(const GistResponse&, const GistResponse&) = default;
};

struct GistFile {
    std::string content;
};

struct CreateGistRequest {
    std::optional<std::string> description;
    bool isPublic = false;
    std::map<std::string, GistFile> files;

    // The JSON body: "description" only when present, "public" always, and one member of
    // "files" per file, {"content": ...}. Throws json::EncodeError on text that is not UTF-8.
    std::string encoded() const;
};

// Bodies of successful replies. Throw json::DecodeError.
GitHubUser decodeGitHubUser(std::string_view body);
// A JSON array of gists; "created_at" must be an internet date-time without fractional
// seconds, else the whole list fails.
std::vector<GistSummary> decodeGistList(std::string_view body);
GistResponse decodeGistResponse(std::string_view body);

enum class GitHubErrorKind {
    httpError,
    unauthorized,
    forbidden,
    invalidResponse,
    validationFailed,
    noToken,
    notFound,
    rateLimited,
};

class GitHubError : public CaseError<GitHubErrorKind> {
public:
    using Kind = GitHubErrorKind;

    // "GitHub API error (HTTP <status>)."
    static GitHubError httpError(int statusCode);
    static GitHubError unauthorized();
    static GitHubError forbidden();
    static GitHubError invalidResponse();
    static GitHubError validationFailed();
    static GitHubError noToken();
    static GitHubError notFound();
    // "GitHub rate limit reached. Try again after <resetTime>.", or "... Try again in a
    // minute." when the reply did not say when the limit ends.
    static GitHubError rateLimited(const std::optional<std::string>& resetTime);

    // The HTTP status of an httpError.
    std::optional<int> statusCode() const;

private:
    using CaseError::CaseError;
};

// When a rate limit ends (X-RateLimit-Reset, seconds since the epoch), as a person reads
// it in the local time zone: "HH:MM" on the day of `now`, else "YYYY-MM-DD HH:MM". Nothing
// when that moment is not after `now`: the limit is over already, or the clocks disagree.
std::optional<std::string> rateLimitResetText(std::int64_t resetSeconds, std::int64_t nowSeconds);

}  // namespace velto::app
