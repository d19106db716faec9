/*
 * Turns POSIX locale environment variables into locale identifiers and formats an instant as a
 * medium-style date through ICU. Both identifier functions share one lookup: it tries LC_ALL, then
 * a category variable, then LANG, and normalizes the first non-empty value. With none set, the
 * empty-name case yields "en_US_POSIX". Date formatting builds a new ICU formatter on each call,
 * so calls share no state.
 */
#include "veltokit/foundation/Locale.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

#include "veltokit/foundation/Environment.hpp"

namespace velto {

namespace {

std::string identifierFromVariables(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        if (auto value = env::nonEmptyValue(variable)) return localeIdentifierFromPosixName(*value);
    }
    return localeIdentifierFromPosixName({});
}

}  // namespace

std::string localeIdentifierFromPosixName(std::string_view posixName) {
    // find_first_of gives npos when there is no '.' or '@', and substr(0, npos) keeps the whole
    // name; "de_DE.UTF-8@euro" becomes "de_DE".
    const std::string_view name = posixName.substr(0, posixName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    return std::string(name);
}

std::string currentLocaleIdentifier() { return identifierFromVariables("LC_MESSAGES"); }

std::string dateLocaleIdentifier() { return identifierFromVariables("LC_TIME"); }

std::string formatMediumDate(Instant t, const std::string& localeIdentifier, const std::string& timeZone) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(localeIdentifier.c_str())));
    if (!format) return {};
    if (!timeZone.empty()) {
        // adoptTimeZone makes the formatter own the created zone object.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    // UDate counts milliseconds since the Unix epoch; duration_cast truncates any finer part.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace velto
