#pragma once

// The errors of talking to GitHub, each with the text a person reads.

#include <cstdint>
#include <optional>
#include <string>

#include "veltokit/foundation/Error.hpp"

namespace velto::app {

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
