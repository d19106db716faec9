#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// A point in time: whole seconds since 1970-01-01T00:00:00Z, in 64 bits. Velto's files
// write dates to the second, so nothing finer is kept.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// The first and last instants the date text holds: 0001-01-01T00:00:00Z and
// 9999-12-31T23:59:59Z. Every date Velto reads or takes from a file lies between them.
inline constexpr Instant earliestInstant{std::chrono::seconds(-62135596800)};
inline constexpr Instant latestInstant{std::chrono::seconds(253402300799)};

// The current time, truncated to the second.
Instant currentInstant();

// The instant `seconds` after 1970-01-01T00:00:00Z (a file time's tv_sec, say); none
// outside earliestInstant..latestInstant.
std::optional<Instant> instantFromUnixSeconds(std::int64_t seconds);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC. Outside the years 0001 to 9999 the year is written with
// its sign and all its digits ("+10000-01-01T00:00:00Z"), which no reader below takes:
// such a date is never written as another one.
std::string formatIso8601(Instant t);

// The same form with every ":" replaced by "-", for use inside file names.
std::string formatIso8601ForFileName(Instant t);

// An internet date-time: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+hh:mm"/"-hh:mm".
// No fraction, no lower-case "t" or "z", no surrounding white space. Field values out of
// range (month 13, February 30, hour 24) and instants outside the years 0001 to 9999
// (once the offset is applied) give no value.
std::optional<Instant> parseInternetDateTime(std::string_view text);

// A plain "YYYY-MM-DD" date, at midnight UTC, from 0001-01-01 on.
std::optional<Instant> parseIsoDate(std::string_view text);

}  // namespace velto
