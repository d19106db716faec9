#pragma once

#include <string>
#include <string_view>

namespace velto {

// A locale identifier in the platform's form ("en_US", "de_DE") made from a POSIX locale
// name: the codeset (".UTF-8") and modifier ("@euro") are dropped; the C and POSIX
// locales, and an empty name, are "en_US_POSIX".
std::string localeIdentifierFromPosixName(std::string_view posixName);

// The process's current locale identifier, from LC_ALL, then LC_MESSAGES, then LANG (the
// first that is set and non-empty), read at each call.
std::string currentLocaleIdentifier();

}  // namespace velto
