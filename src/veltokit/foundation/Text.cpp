#include "veltokit/foundation/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normlzr.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace velto::text {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

struct Decoded {
    int32_t scalar;      // negative for an ill-formed sequence
    std::size_t length;  // bytes consumed (at least 1)
};

// Decodes the code point that starts at `pos` (pos < s.size()). The window of at
// most four bytes keeps ICU's int32_t offsets in range for texts of any size.
Decoded decodeAt(std::string_view s, std::size_t pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos);
    const int32_t length = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - pos));
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    return {c, static_cast<std::size_t>(i)};
}

// Decodes the code point that ends at `end` (end > 0).
Decoded decodeBefore(std::string_view s, std::size_t end) {
    const std::size_t window = std::min<std::size_t>(4, end);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + end - window);
    int32_t i = static_cast<int32_t>(window);
    UChar32 c;
    U8_PREV(p, 0, i, c);
    return {c, window - static_cast<std::size_t>(i)};
}

bool inWhitespaceSet(int32_t c) {
    return c == 0x09 || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

bool inWhitespaceAndNewlineSet(int32_t c) {
    if (c < 0) return false;
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(static_cast<char32_t>(c));
}

template <typename Predicate>
std::string_view trimmedView(std::string_view s, Predicate inSet) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Decoded d = decodeAt(s, begin);
        if (!inSet(d.scalar)) break;
        begin += d.length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const Decoded d = decodeBefore(s, end);
        if (!inSet(d.scalar)) break;
        end -= d.length;
    }
    return s.substr(begin, end - begin);
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// This thread's character break iterator when no walk holds it: creating one loads rule data.
thread_local std::unique_ptr<icu::BreakIterator> spareCharacterIterator;

std::unique_ptr<icu::BreakIterator> takeCharacterIterator() {
    if (spareCharacterIterator) return std::move(spareCharacterIterator);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
}

// Calls `visit` with the byte offset at which each grapheme cluster of `s` ends, in order,
// until it returns false. Nothing is kept per cluster, so a text of any length walks in
// constant memory; the iterator is taken for the walk, so a visit may walk another text.
template <typename Visit>
void walkGraphemeEnds(std::string_view s, Visit&& visit) {
    if (s.empty()) return;
    std::unique_ptr<icu::BreakIterator> iterator = takeCharacterIterator();
    if (!iterator) {
        // Without ICU data every code point stands alone.
        for (std::size_t pos = 0; pos < s.size();) {
            pos += decodeAt(s, pos).length;
            if (!visit(pos)) return;
        }
        return;
    }

    // A UTF-8 UText makes the boundaries byte offsets directly.
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) {
        spareCharacterIterator = std::move(iterator);
        visit(s.size());
        return;
    }
    iterator->setText(ut, status);
    // Detaches the iterator from the text before the text goes away, and puts it back, also
    // when a visit throws.
    struct Release {
        std::unique_ptr<icu::BreakIterator>& iterator;
        UText* ut;
        ~Release() {
            static const icu::UnicodeString empty;
            iterator->setText(empty);
            utext_close(ut);
            spareCharacterIterator = std::move(iterator);
        }
    } release{iterator, ut};
    if (U_FAILURE(status)) {
        visit(s.size());
        return;
    }
    iterator->first();
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        if (!visit(static_cast<std::size_t>(b))) return;
    }
}

}  // namespace

std::string trimWhitespace(std::string_view s) {
    return std::string(trimmedView(s, inWhitespaceSet));
}

std::string trim(std::string_view s) {
    return std::string(trimmedView(s, inWhitespaceAndNewlineSet));
}

void trimInPlace(std::string& s) {
    const std::string_view kept = trimmedView(s, inWhitespaceAndNewlineSet);
    const std::size_t begin = static_cast<std::size_t>(kept.data() - s.data());
    s.erase(begin + kept.size());
    s.erase(0, begin);
}

std::string replacingAll(std::string_view s, std::string_view target, std::string_view replacement) {
    if (target.empty()) return std::string(s);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = s.find(target); at != std::string_view::npos; at = s.find(target, from)) {
        result.append(s, from, at - from);
        result.append(replacement);
        from = at + target.size();
    }
    result.append(s, from);
    return result;
}

namespace {

// Characters, not bytes: every byte but a continuation byte begins one.
std::size_t characterCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr std::string_view redactedMark = "[redacted]";

// The length in bytes of the longest beginning of `secret` that ends `s`, when it has at least
// minimumRedactedSecretLength characters, else 0. Only where the secret's first byte is.
std::size_t secretHeadEnding(std::string_view s, std::string_view secret) {
    const std::string_view window = s.substr(s.size() - std::min(s.size(), secret.size()));
    for (std::size_t at = window.find(secret.front()); at != std::string_view::npos;
         at = window.find(secret.front(), at + 1)) {
        const std::string_view rest = window.substr(at);
        if (!secret.starts_with(rest)) continue;
        return characterCount(rest) >= minimumRedactedSecretLength ? rest.size() : 0;
    }
    return 0;
}

// The same for the longest end of `secret` that begins `s`.
std::size_t secretTailBeginning(std::string_view s, std::string_view secret) {
    if (s.empty()) return 0;
    for (std::size_t at = secret.find(s.front(), secret.size() - std::min(s.size(), secret.size()));
         at != std::string_view::npos; at = secret.find(s.front(), at + 1)) {
        const std::string_view tail = secret.substr(at);
        if (!s.starts_with(tail)) continue;
        return characterCount(tail) >= minimumRedactedSecretLength ? tail.size() : 0;
    }
    return 0;
}

// `piece` with a tail of the secret at its start and a head of it at its end replaced.
void appendRedactingEnds(std::string& out, std::string_view piece, std::string_view secret) {
    if (const std::size_t tail = secretTailBeginning(piece, secret); tail > 0) {
        out += redactedMark;
        piece.remove_prefix(tail);
    }
    const std::size_t head = secretHeadEnding(piece, secret);
    out.append(piece.substr(0, piece.size() - head));
    if (head > 0) out += redactedMark;
}

}  // namespace

std::string redactingSecret(std::string_view s, std::string_view secret) {
    if (characterCount(secret) < minimumRedactedSecretLength) return std::string(s);
    return replacingAll(s, secret, redactedMark);
}

std::string redactingSecretAtEnds(std::string_view s, std::string_view secret) {
    if (characterCount(secret) < minimumRedactedSecretLength) return std::string(s);
    std::string result;
    appendRedactingEnds(result, replacingAll(s, secret, redactedMark), secret);
    return result;
}

std::string redactingSecretInQuote(std::string_view s, std::string_view secret) {
    if (characterCount(secret) < minimumRedactedSecretLength) return std::string(s);
    static constexpr std::string_view mark = "\u2026";
    const std::string whole = replacingAll(s, secret, redactedMark);
    // Each piece between the ends and the marks may begin or end where a cut was made.
    std::string result;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = whole.find(mark, from);
        appendRedactingEnds(result, std::string_view(whole).substr(from, at == std::string::npos ? std::string::npos : at - from),
                            secret);
        if (at == std::string::npos) break;
        result += mark;
        from = at + mark.size();
    }
    return result;
}

std::string abbreviated(std::string_view s, std::size_t maxCharacters) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    std::size_t characters = 0;
    for (std::size_t at = 0; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        if (characters++ == maxCharacters) return std::string(s.substr(0, at)) + "\u2026";
    }
    return std::string(s);
}

std::string abbreviatedEnd(std::string_view s, std::size_t maxCharacters) {
    std::size_t characters = 0;
    std::size_t kept = s.size();  // where the last characters counted start
    for (std::size_t at = s.size(); at > 0; --at) {
        if ((static_cast<unsigned char>(s[at - 1]) & 0xC0) == 0x80) continue;
        if (characters++ == maxCharacters) return "\u2026" + std::string(s.substr(kept));
        kept = at - 1;
    }
    return std::string(s);
}

bool isBlank(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Decoded d = decodeAt(s, pos);
        if (!inWhitespaceAndNewlineSet(d.scalar)) return false;
        pos += d.length;
    }
    return true;
}

namespace {

bool isAsciiText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// ASCII text maps to ASCII under the root locale's case mapping and case folding, so it
// never needs ICU's UTF-16 round trip.
std::string lowercased(std::string_view s) {
    if (isAsciiText(s)) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view s) {
    if (isAsciiText(s)) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
    if (isAsciiText(a) && isAsciiText(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = icu::Normalizer::compare(toUnicode(a), toUnicode(b), U_COMPARE_IGNORE_CASE, status);
    return U_SUCCESS(status) && order == 0;
}

void forEachGrapheme(std::string_view s, const std::function<bool(std::string_view)>& visit) {
    std::size_t begin = 0;
    walkGraphemeEnds(s, [&](std::size_t end) {
        const std::string_view cluster = s.substr(begin, end - begin);
        begin = end;
        return visit(cluster);
    });
}

std::vector<std::string> graphemes(std::string_view s) {
    std::vector<std::string> out;
    forEachGrapheme(s, [&](std::string_view cluster) {
        out.emplace_back(cluster);
        return true;
    });
    return out;
}

std::size_t graphemeCount(std::string_view s) {
    std::size_t count = 0;
    walkGraphemeEnds(s, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
    if (n == 0) return {};
    std::size_t count = 0;
    std::size_t end = s.size();
    walkGraphemeEnds(s, [&](std::size_t boundary) {
        if (++count < n) return true;
        end = boundary;
        return false;
    });
    return std::string(s.substr(0, end));
}

char32_t firstCodePoint(std::string_view s) {
    if (s.empty()) return replacementCharacter;
    const Decoded d = decodeAt(s, 0);
    return d.scalar < 0 ? replacementCharacter : static_cast<char32_t>(d.scalar);
}

std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const Decoded d = decodeAt(s, pos);
        out.push_back(d.scalar < 0 ? replacementCharacter : static_cast<char32_t>(d.scalar));
        pos += d.length;
    }
    return out;
}

std::string toValidUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string repaired;
    repaired.reserve(s.size() + 8);
    for (const char32_t c : codePoints(s)) appendUtf8(repaired, c);
    return repaired;
}

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values beyond U+10FFFF are not scalars and cannot be encoded.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {
bool hasCategory(char32_t c, uint32_t mask) {
    if (c > 0x10FFFF) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}
}  // namespace

bool isLetter(char32_t c) { return hasCategory(c, U_GC_L_MASK); }
bool isMark(char32_t c) { return hasCategory(c, U_GC_M_MASK); }
bool isNumber(char32_t c) { return hasCategory(c, U_GC_N_MASK); }
bool isLetterMarkOrNumber(char32_t c) { return hasCategory(c, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK); }
bool isSeparator(char32_t c) { return hasCategory(c, U_GC_Z_MASK); }
bool isDecimalDigit(char32_t c) { return hasCategory(c, U_GC_ND_MASK); }

bool isAlphabetic(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool hasNumericType(char32_t c) {
    return c <= 0x10FFFF && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(char32_t c) {
    return c <= 0x10FFFF && u_isUUppercase(static_cast<UChar32>(c));
}

bool isWhiteSpace(char32_t c) {
    return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool hasControlCharacterOrLineBreak(std::string_view s) {
    for (const char32_t c : codePoints(s)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isLineBreak(c)) return true;
    }
    return false;
}

}  // namespace velto::text
