/*
 * Converts between Instant, whole seconds since the Unix epoch, and ISO 8601 text. Reading checks
 * characters at fixed positions with readDigits, turns the date into a day count with
 * daysFromCivil and adds the time of day. Formatting splits the seconds into days and a time of
 * day, then turns the days back into year, month and day with civilFromDays. Every parse ends in
 * instantFromUnixSeconds, so a result outside earliestInstant..latestInstant gives no value.
 */
#include "veltokit/foundation/Iso8601.hpp"

#include <cstdint>

namespace velto {
namespace {

using std::chrono::seconds;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so February's leap day falls at the end of a year and January
    // and February count in the year before. Traced for 1970-01-01: y becomes 1969, era 4, yoe
    // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Floor division, so years before 0 fall in a negative era and yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    // The same floor division as in daysFromCivil, keeping doe within 0..146096 for days before
    // the epoch.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Adds back the year that daysFromCivil took off for January and February.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12 for the table lookup; readDate checks the month before it calls this.
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Reads exactly `count` ASCII digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
    // Fails instead of reading past the end. Callers read at most four digits, so value cannot
    // overflow.
    if (pos + count > text.size()) return false;
    unsigned value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    out = value;
    return true;
}

// "YYYY-MM-DD" at the start of `text`, as days since the epoch.
std::optional<std::int64_t> readDate(std::string_view text) {
    unsigned year = 0, month = 0, day = 0;
    // Only the first ten characters are looked at; each caller decides what may follow them.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day)) {
        return std::nullopt;
    }
    // Year 0000 passes this check as a leap year. instantFromUnixSeconds rejects it later, unless
    // an offset carries the instant into 0001.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return daysFromCivil(year, month, day);
}

}  // namespace

// floor rounds toward the past, so a time before the epoch never becomes a later second.
Instant currentInstant() { return std::chrono::floor<seconds>(std::chrono::system_clock::now()); }

std::optional<Instant> instantFromUnixSeconds(std::int64_t s) {
    const Instant instant{seconds(s)};
    if (instant < earliestInstant || instant > latestInstant) return std::nullopt;
    return instant;
}

std::string formatIso8601(Instant t) {
    const std::int64_t total = t.time_since_epoch().count();
    // Division truncates toward zero. For -1 s, days 0 and rest -1 become days -1 and rest 86399,
    // which prints 1969-12-31T23:59:59Z.
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const CivilDate date = civilFromDays(days);
    // Written by hand: indexes format a date per entry, and snprintf is slow at that.
    char buffer[20];
    auto put = [&](std::size_t at, unsigned value, std::size_t width) {
        for (std::size_t i = width; i-- > 0; value /= 10) buffer[at + i] = static_cast<char>('0' + value % 10);
    };
    // Outside the years 0001..9999 the first four bytes of buffer stay unwritten, and only
    // buffer[4..] is used below.
    const bool fourDigitYear = date.year >= 1 && date.year <= 9999;
    if (fourDigitYear) put(0, static_cast<unsigned>(date.year), 4);
    buffer[4] = '-';
    put(5, date.month, 2);
    buffer[7] = '-';
    put(8, date.day, 2);
    buffer[10] = 'T';
    put(11, static_cast<unsigned>(rest / 3600), 2);
    buffer[13] = ':';
    put(14, static_cast<unsigned>(rest / 60 % 60), 2);
    buffer[16] = ':';
    put(17, static_cast<unsigned>(rest % 60), 2);
    buffer[19] = 'Z';
    if (fourDigitYear) return std::string(buffer, sizeof buffer);
    // The expanded form: a sign and at least four digits.
    const std::string digits = std::to_string(date.year < 0 ? -date.year : date.year);
    // Appended rather than "-" + ...: for that form GCC 12 warns at -O3 of a copy larger than
    // any object (-Wstringop-overflow), which these few characters never are.
    std::string text(1, date.year < 0 ? '-' : '+');
    // Pads to at least four digits: year 0 becomes +0000, year -5 becomes -0005 and year 12345
    // becomes +12345.
    text.append(digits.size() < 4 ? 4 - digits.size() : 0, '0');
    text += digits;
    text.append(buffer + 4, sizeof buffer - 4);
    return text;
}

std::string formatIso8601ForFileName(Instant t) {
    // Only the colons change, so 1970-01-01T00:00:00Z becomes 1970-01-01T00-00-00Z.
    std::string text = formatIso8601(t);
    for (char& c : text) {
        if (c == ':') c = '-';
    }
    return text;
}

std::optional<Instant> parseInternetDateTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or +hh:mm / -hh:mm
    const auto days = readDate(text);
    // readDate has checked the first ten characters. The size check keeps positions up to 19 in
    // range before they are read.
    if (!days || text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    unsigned hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    std::int64_t offset = 0;
    // Everything after the seconds must be the zone alone, so a fraction or trailing text is
    // rejected.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        unsigned offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(zone, 1, 2, offsetHours) || !readDigits(zone, 4, 2, offsetMinutes)) return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        // +05:30 gives 19800 seconds, and subtracting it from the local time gives UTC.
        offset = (static_cast<std::int64_t>(offsetHours) * 60 + offsetMinutes) * 60;
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // The year has at most four digits, so this sum stays far inside 64 bits.
    const std::int64_t local = *days * 86400 + static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
    return instantFromUnixSeconds(local - offset);
}

std::optional<Instant> parseIsoDate(std::string_view text) {
    // The exact length rejects any time or other text after the date.
    if (text.size() != 10) return std::nullopt;
    const auto days = readDate(text);
    if (!days) return std::nullopt;
    return instantFromUnixSeconds(*days * 86400);
}

}  // namespace velto
