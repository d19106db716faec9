/*
 * Formats doubles as text and parses text into numbers without depending on the process locale.
 * formatDouble takes std::to_chars' shortest scientific digits, splits them into sign, digit
 * string and exponent, and then writes plain decimal or exponent form depending on the exponent.
 * parseCDouble reads through strtod_l with a "C" locale made once, so a comma-decimal process
 * locale does not change results. parseFiniteDecimal first checks the spelling against a small
 * grammar and then calls parseCDouble. parseInt64 checks the characters itself before calling
 * from_chars.
 */
#include "veltokit/foundation/Numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <system_error>

namespace velto {
namespace {

// Decimal exponents outside [kMinDecimalExponent, kMaxDecimalExponent] use exponent form.
constexpr int kMinDecimalExponent = -4;
// With these bounds 0.0001 prints as "0.0001", 0.00001 as "1e-05", 1e15 as "1000000000000000.0"
// and 1e16 as "1e+16".
constexpr int kMaxDecimalExponent = 15;

locale_t cLocale() {
    // newlocale runs only on the first call, and its result, null on failure, is kept for the rest
    // of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool isDecimalSpelling(std::string_view t) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < n && isAsciiDigit(t[i])) ++i, ++intDigits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && isAsciiDigit(t[i])) ++i, ++fracDigits;
    }
    // A lone sign or "." with no digits on either side is refused.
    if (intDigits == 0 && fracDigits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && isAsciiDigit(t[i])) ++i, ++expDigits;
        // "1e" and "1e+" fail because no exponent digit follows.
        if (expDigits == 0) return false;
    }
    // Any trailing character, as in "1.5x", makes the whole text fail.
    return i == n;
}

}  // namespace

std::string formatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits, e.g. "-1.2345e+17" or "3e+00".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const bool negative = !text.empty() && text.front() == '-';
    const std::size_t ePos = text.find('e');
    // The mantissa lies between the optional sign and 'e': for "-1.2345e+17" it is "1.2345", and
    // dropping the point leaves the digits "12345".
    const std::string_view mantissa = text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    int exponent = 0;
    {
        std::string_view e = text.substr(ePos + 1);
        if (!e.empty() && e.front() == '+') e.remove_prefix(1);
        // from_chars does not accept a leading '+', hence its removal above; "-05" reads as -5.
        std::from_chars(e.data(), e.data() + e.size(), exponent);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }

    std::string out;
    if (negative) out.push_back('-');
    if (exponent < kMinDecimalExponent || exponent > kMaxDecimalExponent) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
        // Pads the exponent to two digits, so 5 becomes "05".
        if (magnitude.size() < 2) out.push_back('0');
        out += magnitude;
    } else if (exponent >= 0) {
        const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
        // All digits fit before the point: 300.0 has digits "3" and exponent 2, so integerDigits
        // is 3 and the output is "300.0".
        if (digits.size() <= integerDigits) {
            out += digits;
            out.append(integerDigits - digits.size(), '0');
            out += ".0";
        } else {
            // 12.5 has digits "125" and exponent 1, so the point goes after "12".
            out.append(digits, 0, integerDigits);
            out.push_back('.');
            out.append(digits, integerDigits);
        }
    } else {
        out += "0.";
        // 0.005 has exponent -3, giving two zeros after "0." and then "5".
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

std::optional<double> parseCDouble(std::string_view text) {
    // strtod_l would skip leading white space, so that case is refused here.
    if (text.empty() || isCSpace(text.front())) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
    // strtod_l needs a NUL-terminated string, which a string_view does not provide.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, locale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;  // out-of-range values read as infinity or zero, like strtod
}

std::optional<double> parseFiniteDecimal(std::string_view text) {
    if (!isDecimalSpelling(text)) return std::nullopt;
    const auto value = parseCDouble(text);
    // "1e999" passes the grammar but reads as infinity and is refused; values that underflow to
    // zero are accepted.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is refused, since the '-' would otherwise be taken as the sign.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    const std::size_t digitsStart = (!text.empty() && text.front() == '-') ? 1 : 0;
    if (text.size() == digitsStart) return std::nullopt;
    for (std::size_t i = digitsStart; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i])) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The characters are already checked, so a failure here means the value lies outside the int64
    // range, as with "9223372036854775808".
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace velto
