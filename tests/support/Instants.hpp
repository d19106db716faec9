#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "veltokit/foundation/Iso8601.hpp"

namespace velto::testing {

// An instant written as seconds since 1970, or as an internet date and time
// ("2025-03-01T10:00:00Z"); the text must parse.
inline Instant at(std::int64_t secondsSinceEpoch) { return Instant(std::chrono::seconds(secondsSinceEpoch)); }
inline Instant at(std::string_view text) { return *parseInternetDateTime(text); }

}  // namespace velto::testing
