#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

using Instant = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; fractions of a second are dropped (never rounded).
std::string formatIso8601(Instant t);

// The same form with every ":" replaced by "-", for use inside file names.
std::string formatIso8601ForFileName(Instant t);

// An internet date-time: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+hh:mm"/"-hh:mm".
// No fraction, no lower-case "t" or "z", no surrounding white space. Field values out of
// range (month 13, February 30, hour 24) and instants that Instant cannot hold (outside
// about 1678 to 2262) give no value.
std::optional<Instant> parseInternetDateTime(std::string_view text);

// A plain "YYYY-MM-DD" date, at midnight UTC.
std::optional<Instant> parseIsoDate(std::string_view text);

// The instant truncated to whole seconds (towards the past).
Instant truncatedToSeconds(Instant t);

}  // namespace velto
