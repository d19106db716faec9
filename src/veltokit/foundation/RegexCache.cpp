/*
 * Keeps a small per-thread cache of compiled patterns, keyed by their exact text, so a pattern
 * searched again and again is compiled once per thread. Patterns longer than longestCachedPattern
 * skip the cache, and a pattern that fails to compile is cached as null too. regexCompileProblem
 * works separately: it compiles straight through ICU to turn a failure into words, with ICU's
 * error name and its position.
 */
#include "veltokit/foundation/RegexCache.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <vector>

namespace velto {
namespace {

// Enough for the patterns of a workspace's prompts in turn; a longer pattern is compiled each
// time, so the cache holds little text.
constexpr std::size_t cachedPatternCount = 32;
constexpr std::size_t longestCachedPattern = 1024;

struct CachedPattern {
    std::string pattern;
    std::shared_ptr<const Regex> regex;  // null: it does not compile
};

// The oldest entry makes room for a new one.
struct PatternCache {
    std::vector<CachedPattern> entries;
    // Slot to overwrite once entries is full. It stays 0 while the vector fills, and because
    // entries were appended in order, slot 0 is then the oldest.
    std::size_t next = 0;
};

// The compiled Regex moves into shared ownership, so the cache and every caller hold one instance.
// A compile failure gives null.
std::shared_ptr<const Regex> compiledPattern(std::string_view pattern) {
    std::optional<Regex> regex = Regex::compile(pattern);
    if (!regex) return nullptr;
    return std::make_shared<const Regex>(std::move(*regex));
}

// Any status not listed here becomes "an error", but u_errorName still names it in the message.
const char* regexErrorInWords(UErrorCode status) {
    switch (status) {
        case U_REGEX_RULE_SYNTAX: return "a syntax error";
        case U_REGEX_BAD_ESCAPE_SEQUENCE: return "an unknown or unfinished escape sequence";
        case U_REGEX_PROPERTY_SYNTAX: return "a Unicode property that is not known or not well written";
        case U_REGEX_UNIMPLEMENTED: return "a feature that is not supported";
        case U_REGEX_MISMATCHED_PAREN: return "a parenthesis without its partner";
        case U_REGEX_NUMBER_TOO_BIG: return "a number that is too large";
        case U_REGEX_BAD_INTERVAL: return "a {min,max} repeat that is not well written";
        case U_REGEX_MAX_LT_MIN: return "a {min,max} repeat whose max is below its min";
        case U_REGEX_INVALID_BACK_REF: return "a back reference to a group that does not exist";
        case U_REGEX_INVALID_FLAG: return "a flag that is not known";
        case U_REGEX_LOOK_BEHIND_LIMIT: return "a look-behind whose length has no bound";
        case U_REGEX_SET_CONTAINS_STRING: return "a set that holds a string";
        case U_REGEX_MISSING_CLOSE_BRACKET: return "a '[' without its ']'";
        case U_REGEX_INVALID_RANGE: return "a range of characters that is not valid";
        case U_REGEX_PATTERN_TOO_BIG: return "a pattern too large to compile";
        case U_REGEX_INVALID_CAPTURE_GROUP_NAME: return "a group name that is not valid";
        default: return "an error";
    }
}

}  // namespace

std::shared_ptr<const Regex> cachedRegex(std::string_view pattern) {
    if (pattern.size() > longestCachedPattern) return compiledPattern(pattern);
    thread_local PatternCache cache;
    // A linear scan over at most 32 entries, comparing bytes exactly. No flags are ever passed, so
    // the pattern text alone is the key.
    for (const CachedPattern& entry : cache.entries) {
        if (entry.pattern == pattern) return entry.regex;
    }
    CachedPattern entry{std::string(pattern), compiledPattern(pattern)};
    // Copied before the entry is moved into the cache.
    std::shared_ptr<const Regex> regex = entry.regex;
    if (cache.entries.size() < cachedPatternCount) {
        cache.entries.push_back(std::move(entry));
    } else {
        // With 32 entries and next at 0, the 33rd new pattern replaces slot 0 and next becomes 1.
        // The 64th replaces slot 31, and next wraps to 0.
        cache.entries[cache.next] = std::move(entry);
        cache.next = (cache.next + 1) % cachedPatternCount;
    }
    return regex;
}

std::string regexCompileProblem(std::string_view pattern) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> icuPattern(icu::RegexPattern::compile(source, 0, where, status));
    // An empty string means the pattern compiles.
    if (U_SUCCESS(status) && icuPattern) return {};
    std::string problem = std::string(regexErrorInWords(status)) + " (" + u_errorName(status) + ")";
    // ICU counts the characters of the line, the one it stopped at included.
    if (where.line > 1) {
        problem += " at line " + std::to_string(where.line) + ", character " + std::to_string(where.offset);
    } else if (where.offset > 0) {
        problem += " at character " + std::to_string(where.offset);
    }
    return problem;
}

}  // namespace velto
