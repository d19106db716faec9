#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"

namespace velto {
namespace {

using namespace std::chrono;

Instant at(std::int64_t secondsSinceEpoch) { return Instant(duration_cast<Instant::duration>(seconds(secondsSinceEpoch))); }

TEST(Iso8601Format, WritesUtcWithWholeSeconds) {
    EXPECT_EQ(formatIso8601(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(1736937000)), "2025-01-15T10:30:00Z");
    EXPECT_EQ(formatIso8601(at(951782400)), "2000-02-29T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(-1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatIso8601(at(-86400 * 365)), "1969-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601ForFileName(at(1736937005)), "2025-01-15T10-30-05Z");
    // The first and last instants that Instant holds.
    EXPECT_EQ(formatIso8601(Instant::min()), "1677-09-21T00:12:43Z");
    EXPECT_EQ(formatIso8601(Instant::max()), "2262-04-11T23:47:16Z");
}

TEST(Iso8601Format, TruncatesFractionsTowardsThePast) {
    EXPECT_EQ(formatIso8601(at(59) + milliseconds(999)), "1970-01-01T00:00:59Z");
    // Before 1970 truncation still goes back in time, never forwards.
    EXPECT_EQ(formatIso8601(at(0) - milliseconds(1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatIso8601(at(-60) - nanoseconds(1)), "1969-12-31T23:58:59Z");
    EXPECT_EQ(truncatedToSeconds(at(10) + milliseconds(700)), at(10));
    EXPECT_EQ(truncatedToSeconds(at(-10) - milliseconds(300)), at(-11));
}

TEST(Iso8601Parse, ReadsInternetDateTimesAndRoundTrips) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"1970-01-01T00:00:00Z", 0},
        {"2025-01-15T10:30:00Z", 1736937000},
        {"2025-01-15T12:30:00+02:00", 1736937000},
        {"2025-01-15T05:00:00-05:30", 1736937000},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"1969-12-31T23:59:59Z", -1},
        {"2000-01-01T00:00:00+00:00", 946684800},
    };
    for (const auto& c : cases) {
        const auto parsed = parseInternetDateTime(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, at(c.seconds)) << c.text;
        EXPECT_EQ(parseInternetDateTime(formatIso8601(*parsed)), parsed) << c.text;
    }
    const Instant now = truncatedToSeconds(system_clock::now());
    EXPECT_EQ(parseInternetDateTime(formatIso8601(now)), now);
}

TEST(Iso8601Parse, RejectsAnythingNotStrictlyInForm) {
    for (const char* bad : {
             "", "2025-01-15", "2025-01-15T10:30:00", "2025-01-15 10:30:00Z", "2025-01-15t10:30:00Z",
             "2025-01-15T10:30:00z", "2025-01-15T10:30:00.5Z", "2025-01-15T10:30Z", " 2025-01-15T10:30:00Z",
             "2025-01-15T10:30:00Z ", "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2025-02-30T00:00:00Z",
             "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2025-04-31T00:00:00Z", "2025-01-00T00:00:00Z",
             "2025-01-15T24:00:00Z", "2025-01-15T10:60:00Z", "2025-01-15T10:30:60Z", "2025-01-15T10:30:00+0200",
             "2025-01-15T10:30:00+02", "2025-01-15T10:30:00+24:00", "2025-01-15T10:30:00+02:60",
             "25-01-15T10:30:00Z", "2025-1-15T10:30:00Z", "+2025-01-15T10:30:00Z", "2025-01-15T10:30:00ZZ",
             "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
        EXPECT_EQ(parseInternetDateTime(bad), std::nullopt) << bad;
    }
}

TEST(Iso8601Parse, ReadsPlainDatesAtMidnightUtc) {
    EXPECT_EQ(parseIsoDate("2025-01-15"), at(1736899200));
    EXPECT_EQ(parseIsoDate("2000-02-29"), at(951782400));
    EXPECT_EQ(parseIsoDate("1969-07-20"), at(-14256000));
    for (const char* bad : {"", "2025-02-29", "2025-13-01", "2025-01-15T00:00:00Z", "2025-01-15 ", "2025/01/15",
                            "20250115"}) {
        EXPECT_EQ(parseIsoDate(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace velto
