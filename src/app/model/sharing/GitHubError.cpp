/*
 * Builds each GitHub error with its kind, its values and the message a person reads. Only the HTTP
 * status and the rate-limit reset time are kept as values, and statusCode reads the status back
 * from the first value. rateLimitResetText formats the reset moment that rateLimited puts into its
 * message.
 */
#include "app/model/sharing/GitHubError.hpp"

#include <ctime>

namespace velto::app {

GitHubError GitHubError::httpError(int statusCode) {
    return {Kind::httpError, {std::to_string(statusCode)},
            "GitHub API error (HTTP " + std::to_string(statusCode) + ")."};
}

GitHubError GitHubError::unauthorized() {
    return {Kind::unauthorized, {}, "GitHub token is invalid or expired. Please update it in Settings."};
}

GitHubError GitHubError::forbidden() {
    return {Kind::forbidden, {}, "GitHub token lacks required permissions. Ensure it has 'gist' scope."};
}

GitHubError GitHubError::invalidResponse() { return {Kind::invalidResponse, {}, "Invalid response from GitHub API."}; }

GitHubError GitHubError::validationFailed() {
    return {Kind::validationFailed, {}, "GitHub rejected the gist. Please check the content."};
}

GitHubError GitHubError::noToken() {
    return {Kind::noToken, {}, "No GitHub token configured. Add one in Settings \u2192 Sharing."};
}

GitHubError GitHubError::notFound() { return {Kind::notFound, {}, "Gist not found. It may have been deleted."}; }

GitHubError GitHubError::rateLimited(const std::optional<std::string>& resetTime) {
    if (!resetTime) return {Kind::rateLimited, {}, "GitHub rate limit reached. Try again in a minute."};
    return {Kind::rateLimited, {*resetTime}, "GitHub rate limit reached. Try again after " + *resetTime + "."};
}

std::optional<std::string> rateLimitResetText(std::int64_t resetSeconds, std::int64_t nowSeconds) {
    // A reset at or before now gives nothing, e.g. reset 100 with now 100.
    if (resetSeconds <= nowSeconds) return std::nullopt;
    // TZ may have changed since the process started.
    ::tzset();
    const auto local = [](std::int64_t seconds) -> std::optional<std::tm> {
        const auto time = static_cast<std::time_t>(seconds);
        std::tm parts{};
        if (!::localtime_r(&time, &parts)) return std::nullopt;
        return parts;
    };
    const auto reset = local(resetSeconds);
    const auto now = local(nowSeconds);
    if (!reset || !now) return std::nullopt;
    // Both moments are compared in local time, so "today" follows the local calendar day, and a
    // reset just past local midnight shows its date.
    const bool today = reset->tm_year == now->tm_year && reset->tm_yday == now->tm_yday;
    char text[64];
    // strftime returns 0 when the text does not fit the 64 bytes.
    if (std::strftime(text, sizeof text, today ? "%H:%M" : "%Y-%m-%d %H:%M", &*reset) == 0) return std::nullopt;
    return std::string(text);
}

std::optional<int> GitHubError::statusCode() const {
    if (kind() != Kind::httpError) return std::nullopt;
    // Parses back the decimal text that httpError stored, e.g. "404" gives 404.
    return std::stoi(values().front());
}

}  // namespace velto::app
