/*
 * Checks the user-facing sentence and kind of each GitHubError factory, how status codes take part
 * in equality, and how a rate-limit reset time is formatted relative to a given current time in
 * the local zone. The zone is switched by setting TZ inside a ScopedEnvironment, so tzset must run
 * after the environment is restored for later tests to see their original zone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "app/model/sharing/GitHubError.hpp"
#include "support/ScopedEnvironment.hpp"

namespace velto::app {
namespace {

TEST(GitHubErrorText, EachCaseHasItsSentence) {
    struct Case {
        GitHubError error;
        GitHubErrorKind kind;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {GitHubError::httpError(500), GitHubErrorKind::httpError, "GitHub API error (HTTP 500)."},
             {GitHubError::unauthorized(), GitHubErrorKind::unauthorized,
              "GitHub token is invalid or expired. Please update it in Settings."},
             {GitHubError::forbidden(), GitHubErrorKind::forbidden,
              "GitHub token lacks required permissions. Ensure it has 'gist' scope."},
             {GitHubError::invalidResponse(), GitHubErrorKind::invalidResponse, "Invalid response from GitHub API."},
             {GitHubError::validationFailed(), GitHubErrorKind::validationFailed,
              "GitHub rejected the gist. Please check the content."},
             {GitHubError::noToken(), GitHubErrorKind::noToken,
              "No GitHub token configured. Add one in Settings \xE2\x86\x92 Sharing."},
             {GitHubError::notFound(), GitHubErrorKind::notFound, "Gist not found. It may have been deleted."},
         }) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Only httpError carries a status code, and equality compares that status as well as the kind.
    EXPECT_EQ(GitHubError::httpError(404).statusCode(), 404);
    EXPECT_FALSE(GitHubError::notFound().statusCode());
    EXPECT_EQ(GitHubError::httpError(200), GitHubError::httpError(200));
    EXPECT_FALSE(GitHubError::httpError(200) == GitHubError::httpError(201));
}

TEST(GitHubErrorText, ARateLimitSaysWhenToTryAgainInLocalTime) {
    EXPECT_EQ(GitHubError::rateLimited(std::nullopt).kind(), GitHubErrorKind::rateLimited);
    EXPECT_STREQ(GitHubError::rateLimited(std::nullopt).what(), "GitHub rate limit reached. Try again in a minute.");
    EXPECT_STREQ(GitHubError::rateLimited("14:05").what(), "GitHub rate limit reached. Try again after 14:05.");

    constexpr std::int64_t now = 1797156000;  // 2026-12-13 10:00:00 UTC
    struct Case {
        const char* zone;
        std::int64_t reset;
        std::optional<std::string> text;
    };
    // Each reset is formatted in the zone named by TZ. A reset on the same local day as now gives
    // a time alone, a reset on a later local day gives date and time, and a reset at or before now
    // gives nothing.
    const Case cases[] = {
        {"UTC0", 1797170730, "14:05"},             // 14:05:30 the same day
        {"UTC0", 1797239220, "2026-12-14 09:07"},  // the next day
        {"UTC0", now, std::nullopt},               // over already
        {"UTC0", now - 600, std::nullopt},
        {"<+0530>-5:30", 1797170730, "19:35"},
        // 20:00 UTC is past midnight where the clock is five and a half hours ahead.
        {"<+0530>-5:30", 1797192000, "2026-12-14 01:30"},
    };
    {
        // Puts TZ back when this block ends; the tzset call after the block makes the C library
        // read the restored value again.
        velto::testing::ScopedEnvironment environment;
        for (const Case& c : cases) {
            environment.set("TZ", c.zone);
            // The zone and reset are streamed on failure so the failing case can be identified.
            EXPECT_EQ(rateLimitResetText(c.reset, now), c.text) << c.zone << " " << c.reset;
        }
    }
    ::tzset();  // the zone the other tests run in
}

}  // namespace
}  // namespace velto::app
