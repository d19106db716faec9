/*
 * Checks the ISO 8601 helpers against fixed second counts built with testing::at. These helpers
 * format an Instant as UTC text with whole seconds, either plain or in a form fit for file names.
 * They parse strict internet date-times and plain dates, and turn Unix seconds into instants only
 * within the years 0001 to 9999. Every accepted text is fed back through formatIso8601 so that
 * formatting and parsing are checked against each other. The shared constants firstSecond and
 * lastSecond tie each test to the bounds earliestInstant and latestInstant.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Instants.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto {
namespace {

using namespace std::chrono;

using testing::at;

// Seconds since the epoch of 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t firstSecond = -62135596800;
constexpr std::int64_t lastSecond = 253402300799;

// A negative count is floored toward the earlier second: at(-1) is the last second of 1969, not a
// time after the epoch.
TEST(Iso8601Format, WritesUtcWithWholeSeconds) {
    EXPECT_EQ(formatIso8601(at(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(1736937000)), "2025-01-15T10:30:00Z");
    EXPECT_EQ(formatIso8601(at(951782400)), "2000-02-29T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(-1)), "1969-12-31T23:59:59Z");
    // 1969 is not a leap year, so 365 days of 86400 seconds back from the epoch land exactly on
    // its first midnight.
    EXPECT_EQ(formatIso8601(at(-86400 * 365)), "1969-01-01T00:00:00Z");
    // The file-name form puts dashes where the time has colons; 1736937005 is five seconds after
    // the 10:30 case above.
    EXPECT_EQ(formatIso8601ForFileName(at(1736937005)), "2025-01-15T10-30-05Z");
}

// The format covers the whole span from earliestInstant to latestInstant, including points far
// outside the range of a 64-bit nanosecond count.
TEST(Iso8601Format, EveryYearFromOneToNineThousandNineHundredNinetyNine) {
    EXPECT_EQ(formatIso8601(earliestInstant), "0001-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(latestInstant), "9999-12-31T23:59:59Z");
    // Pins the exported bounds to the constants, so a change to either fails here.
    EXPECT_EQ(earliestInstant, at(firstSecond));
    EXPECT_EQ(latestInstant, at(lastSecond));
    // Where nanosecond counts ended, and beyond.
    EXPECT_EQ(formatIso8601(at(-9223372037)), "1677-09-21T00:12:43Z");
    EXPECT_EQ(formatIso8601(at(9223372037)), "2262-04-11T23:47:17Z");
    EXPECT_EQ(formatIso8601(at(15032385535)), "2446-05-10T22:38:55Z");
    EXPECT_EQ(formatIso8601(at(-11676096000)), "1600-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(32503680000)), "3000-01-01T00:00:00Z");
    // Year 1 has 365 days: -62135596800 + 365 * 86400 = -62104060800, the first second of year 2.
    EXPECT_EQ(formatIso8601(at(-62104060800)), "0002-01-01T00:00:00Z");
}

// Past four digits the year carries an explicit sign, and year 0 is written "+0000", so no
// out-of-range instant prints as an in-range date.
TEST(Iso8601Format, YearsBeyondFourDigitsAreWrittenWithTheirSignNeverAsAnotherDate) {
    EXPECT_EQ(formatIso8601(at(lastSecond + 1)), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(firstSecond - 1)), "+0000-12-31T23:59:59Z");
    // Year 0 counts as a leap year here: 366 days before the first second of year 1 is 0000-01-01,
    // and 365 more days reach -0001-01-01.
    EXPECT_EQ(formatIso8601(at(firstSecond - 366 * 86400)), "+0000-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(at(firstSecond - (366 + 365) * 86400)), "-0001-01-01T00:00:00Z");
    // Text written for a year past 9999 is refused by the parser, so round trips hold only inside
    // the range.
    EXPECT_EQ(parseInternetDateTime(formatIso8601(at(lastSecond + 1))), std::nullopt);
    // The extremes of the type still give a text, not a wrapped date.
    EXPECT_EQ(formatIso8601(Instant::max()).substr(0, 1), "+");
    EXPECT_EQ(formatIso8601(Instant::min()).substr(0, 1), "-");
}

// Both bounds are inclusive: firstSecond and lastSecond convert, one second beyond either gives
// nullopt, and so do the int64 extremes.
TEST(Iso8601, InstantsFromUnixSecondsStayInTheYearsTheTextHolds) {
    EXPECT_EQ(instantFromUnixSeconds(0), at(0));
    EXPECT_EQ(instantFromUnixSeconds(firstSecond), earliestInstant);
    EXPECT_EQ(instantFromUnixSeconds(lastSecond), latestInstant);
    EXPECT_EQ(instantFromUnixSeconds(15032385535), at(15032385535));
    EXPECT_EQ(instantFromUnixSeconds(firstSecond - 1), std::nullopt);
    EXPECT_EQ(instantFromUnixSeconds(lastSecond + 1), std::nullopt);
    EXPECT_EQ(instantFromUnixSeconds(INT64_MAX), std::nullopt);
    EXPECT_EQ(instantFromUnixSeconds(INT64_MIN), std::nullopt);

    // currentInstant is bracketed by an earlier clock reading floored to the second and a later
    // raw reading.
    const Instant before = floor<seconds>(system_clock::now());
    const Instant now = currentInstant();
    EXPECT_LE(before, now);
    EXPECT_LE(now, system_clock::now());
}

// An offset is subtracted to reach UTC: 12:30+02:00 and 05:00-05:30 both give 10:30Z, the instant
// 1736937000.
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
        {"0001-01-01T00:00:00Z", firstSecond},
        {"0001-01-01T01:00:00+01:00", firstSecond},
        {"9999-12-31T23:59:59Z", lastSecond},
        {"9999-12-31T22:59:59-01:00", lastSecond},
        {"1600-01-01T00:00:00Z", -11676096000},
        {"1677-09-21T00:12:43Z", -9223372037},
        {"2262-04-11T23:47:17Z", 9223372037},
        {"3000-01-01T00:00:00Z", 32503680000},
    };
    for (const auto& c : cases) {
        const auto parsed = parseInternetDateTime(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, at(c.seconds)) << c.text;
        // Formatting a parsed instant and parsing the result must give back the same value.
        EXPECT_EQ(parseInternetDateTime(formatIso8601(*parsed)), parsed) << c.text;
    }
    const Instant now = currentInstant();
    // formatIso8601 writes whole seconds, so this equality also requires currentInstant to carry
    // no fraction of a second.
    EXPECT_EQ(parseInternetDateTime(formatIso8601(now)), now);
}

// Only the full form is accepted: uppercase T and Z, seconds without a fraction, an offset as
// sign, two-digit hours below 24, a colon and minutes below 60. Real days of the month count (1900
// and 2023 have no February 29), no surrounding spaces are allowed, and a four-digit year must
// remain in range after the offset.
TEST(Iso8601Parse, RejectsAnythingNotStrictlyInForm) {
    for (const char* bad : {
             "", "2025-01-15", "2025-01-15T10:30:00", "2025-01-15 10:30:00Z", "2025-01-15t10:30:00Z",
             "2025-01-15T10:30:00z", "2025-01-15T10:30:00.5Z", "2025-01-15T10:30Z", " 2025-01-15T10:30:00Z",
             "2025-01-15T10:30:00Z ", "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2025-02-30T00:00:00Z",
             "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2025-04-31T00:00:00Z", "2025-01-00T00:00:00Z",
             "2025-01-15T24:00:00Z", "2025-01-15T10:60:00Z", "2025-01-15T10:30:60Z", "2025-01-15T10:30:00+0200",
             "2025-01-15T10:30:00+02", "2025-01-15T10:30:00+24:00", "2025-01-15T10:30:00+02:60",
             "25-01-15T10:30:00Z", "2025-1-15T10:30:00Z", "+2025-01-15T10:30:00Z", "2025-01-15T10:30:00ZZ",
             // Outside the years 0001 to 9999 once the offset is applied.
             "0000-12-31T23:59:59Z", "0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01",
             "0000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z", "10000-01-01T00:00:00Z"}) {
        // "0001-01-01T00:00:00+00:01" is one minute before year 1 in UTC, so it is refused
        // although its written year is 1.
        EXPECT_EQ(parseInternetDateTime(bad), std::nullopt) << bad;
    }
}

// A plain date maps to its midnight in UTC; 9999-12-31 gives lastSecond - 86399, the first second
// of that day.
TEST(Iso8601Parse, ReadsPlainDatesAtMidnightUtc) {
    EXPECT_EQ(parseIsoDate("2025-01-15"), at(1736899200));
    EXPECT_EQ(parseIsoDate("2000-02-29"), at(951782400));
    EXPECT_EQ(parseIsoDate("1969-07-20"), at(-14256000));
    EXPECT_EQ(parseIsoDate("0001-01-01"), earliestInstant);
    EXPECT_EQ(parseIsoDate("9999-12-31"), at(lastSecond - 86399));
    EXPECT_EQ(parseIsoDate("3000-01-01"), at(32503680000));
    // Only YYYY-MM-DD with dashes is accepted: no time part, trailing space, other separator,
    // compact digits or year outside 0001 to 9999.
    for (const char* bad : {"", "2025-02-29", "2025-13-01", "2025-01-15T00:00:00Z", "2025-01-15 ", "2025/01/15",
                            "20250115", "0000-01-01", "0000-12-31", "10000-01-01"}) {
        EXPECT_EQ(parseIsoDate(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace velto
