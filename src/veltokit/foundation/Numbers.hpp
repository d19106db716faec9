#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The text form of a double: shortest digits that read back as the same value;
// ordinary magnitudes in decimal with at least one fractional digit ("3.0", "0.5"),
// extreme magnitudes in exponent form with a signed exponent of at least two digits
// ("1e+20", "1e-05"), and "inf", "-inf", "nan".
std::string formatDouble(double value);

// The whole text read as a C-locale double (strtod_l in the "C" locale): "+3", "1e3",
// "0x1A", "inf", "nan" and "1e999" are accepted; leading white space, "1,5", "" and
// embedded NUL bytes are not.
std::optional<double> parseCDouble(std::string_view text);

// Like parseCDouble, but only finite decimal spellings: digits with an optional sign,
// fraction and exponent ("+3", "-0.5", "1e3", ".5", "5."). No hexadecimal, infinity or NaN,
// and no spelling whose value lies beyond the double range ("1e999").
std::optional<double> parseFiniteDecimal(std::string_view text);

// An optional "+" or "-" followed by ASCII digits only, within the int64 range.
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace velto
