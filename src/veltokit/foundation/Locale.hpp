#pragma once

#include <string>
#include <string_view>

#include "veltokit/foundation/Iso8601.hpp"

namespace velto {

// A locale identifier in the platform's form ("en_US", "de_DE") made from a POSIX locale
// name: the codeset (".UTF-8") and modifier ("@euro") are dropped; the C and POSIX
// locales, and an empty name, are "en_US_POSIX".
std::string localeIdentifierFromPosixName(std::string_view posixName);

// The process's current locale identifier, from LC_ALL, then LC_MESSAGES, then LANG (the
// first that is set and non-empty), read at each call.
std::string currentLocaleIdentifier();

// The locale dates are shown in: LC_ALL, then LC_TIME, then LANG, read at each call.
std::string dateLocaleIdentifier();

// The calendar date of `t`, without a time, in the medium style of the locale ("Mar 5, 2024"
// in en_US, "05.03.2024" in de_DE), in the time zone named `timeZone` (an IANA name), or in
// the system's time zone when it is empty.
std::string formatMediumDate(Instant t, const std::string& localeIdentifier, const std::string& timeZone = {});

}  // namespace velto
