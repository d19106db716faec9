/*
 * Tests turning POSIX locale names and the locale environment variables into locale identifiers,
 * and formatting a medium date in a given locale and time zone. The identifier test runs a table
 * of cases. The environment tests set and unset variables through ScopedEnvironment, then check
 * after each step which variable now decides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScopedEnvironment.hpp"
#include "veltokit/foundation/Locale.hpp"

namespace velto {
namespace {

// Each case drops everything from the first '.' or '@', so "sr_RS.UTF-8@latin" loses both ".UTF-8"
// and "@latin". "C", "POSIX", "C.UTF-8" and the empty name all give en_US_POSIX.
TEST(Locale, IdentifierDropsCodesetAndModifier) {
    struct Case {
        const char* posix;
        const char* identifier;
    };
    for (const Case& c : std::vector<Case>{{"en_US.UTF-8", "en_US"},
                                           {"de_DE@euro", "de_DE"},
                                           {"sr_RS.UTF-8@latin", "sr_RS"},
                                           {"fr", "fr"},
                                           {"C", "en_US_POSIX"},
                                           {"C.UTF-8", "en_US_POSIX"},
                                           {"POSIX", "en_US_POSIX"},
                                           {"", "en_US_POSIX"}}) {
        EXPECT_EQ(localeIdentifierFromPosixName(c.posix), c.identifier) << c.posix;
    }
}

TEST(Locale, CurrentIdentifierFollowsLcAllThenLcMessagesThenLang) {
    testing::ScopedEnvironment env;
    // All three are cleared first, so the result does not depend on the shell that runs the test.
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    env.unset("LANG");
    EXPECT_EQ(currentLocaleIdentifier(), "en_US_POSIX");
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "de_DE");
    env.set("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "fr_FR");
    // An empty LC_ALL counts as unset, so LC_MESSAGES still decides.
    env.set("LC_ALL", "");
    EXPECT_EQ(currentLocaleIdentifier(), "fr_FR");
    env.set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "ja_JP");
}

TEST(Locale, DateIdentifierFollowsLcAllThenLcTimeThenLang) {
    testing::ScopedEnvironment env;
    env.unset("LC_ALL");
    env.unset("LC_TIME");
    // LC_MESSAGES is set only to show it has no say over dates: LANG decides until LC_TIME is set.
    env.set("LC_MESSAGES", "fr_FR.UTF-8");
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(dateLocaleIdentifier(), "de_DE");
    env.set("LC_TIME", "en_GB.UTF-8");
    EXPECT_EQ(dateLocaleIdentifier(), "en_GB");
    // LC_ALL overrides LC_TIME, and "C" maps to en_US_POSIX as in the first test.
    env.set("LC_ALL", "C");
    EXPECT_EQ(dateLocaleIdentifier(), "en_US_POSIX");
}

TEST(Locale, MediumDateInTheLocaleAndTheTimeZone) {
    const Instant lateEvening = *parseInternetDateTime("2024-03-05T23:30:00Z");
    // The instant is moved into the given zone before the day is taken: Berlin is UTC+1 in early
    // March, so 23:30 UTC becomes 00:30 on the 6th; New York is UTC-5, so 03:30 UTC becomes 22:30
    // on the 5th.
    EXPECT_EQ(formatMediumDate(lateEvening, "en_US", "UTC"), "Mar 5, 2024");
    EXPECT_EQ(formatMediumDate(lateEvening, "en_US_POSIX", "UTC"), "Mar 5, 2024");
    // de_DE writes day.month.year with two-digit day and month.
    EXPECT_EQ(formatMediumDate(lateEvening, "de_DE", "UTC"), "05.03.2024");
    // Already the next day in Berlin, still the day before in New York at 03:30 UTC.
    EXPECT_EQ(formatMediumDate(lateEvening, "en_US", "Europe/Berlin"), "Mar 6, 2024");
    EXPECT_EQ(formatMediumDate(*parseInternetDateTime("2024-03-06T03:30:00Z"), "en_US", "America/New_York"),
              "Mar 5, 2024");
}

}  // namespace
}  // namespace velto
