#pragma once

// Unicode text helpers on UTF-8 std::string, backed by ICU.
// Equality is canonical equivalence, lengths count grapheme clusters,
// lower-casing is locale-independent.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto::text {

// Strict UTF-8: rejects overlong forms, surrogates, code points above U+10FFFF and
// truncated sequences.
bool isValidUtf8(std::string_view s);

// NFC form of valid UTF-8 text (invalid input is returned unchanged).
std::string toNFC(std::string_view s);

// Canonical equivalence: compares the NFC forms.
bool canonicalEquals(std::string_view a, std::string_view b);
// Lists of texts equal item by item, and texts that may be absent (equal when both are).
bool canonicalEqualLists(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool canonicalEqualOptional(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool canonicalEqualOptionalLists(const std::optional<std::vector<std::string>>& a,
                                 const std::optional<std::vector<std::string>>& b);

// Orders by the Unicode scalar values of the NFC forms (<0, 0, >0).
int canonicalCompare(std::string_view a, std::string_view b);

// Comparator for maps and sets keyed by text: canonically equivalent keys are one key,
// and keys iterate in ascending scalar order of their NFC forms.
struct CanonicalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return canonicalCompare(a, b) < 0;
    }
};

template <typename V>
using CanonicalMap = std::map<std::string, V, CanonicalLess>;
using CanonicalSet = std::set<std::string, CanonicalLess>;

// Case-sensitive containment under canonical equivalence (NFC on both sides).
// The empty needle is contained in every text.
bool canonicalContains(std::string_view haystack, std::string_view needle);

// Trims Zs characters and TAB (the "whitespaces" set) from both ends.
std::string trimWhitespace(std::string_view s);

// Trims white space and line breaks from both ends: every Z* character plus
// U+0009...U+000D and U+0085.
std::string trim(std::string_view s);
// The same, in place: no copy of a long text.
void trimInPlace(std::string& s);

// `s` with every occurrence of `target` (bytes, left to right, not overlapping) replaced
// by `replacement`; an empty target replaces nothing.
std::string replacingAll(std::string_view s, std::string_view target, std::string_view replacement);

// A key or token shorter than this is no secret worth searching a message for: a placeholder
// such as "ollama", cut out of every word that holds it, would garble the message instead.
inline constexpr std::size_t minimumRedactedSecretLength = 8;

// `s` with every occurrence of `secret` replaced by "[redacted]" when the secret has at least
// minimumRedactedSecretLength characters; `s` as it is otherwise.
std::string redactingSecret(std::string_view s, std::string_view secret);
// The same for a whole outside text about to be cut short for a message: beyond every whole
// occurrence, a beginning of the secret that ends `s` and an end of it that begins `s`, each
// of minimumRedactedSecretLength characters or more (a body that stops inside a key).
std::string redactingSecretAtEnds(std::string_view s, std::string_view secret);
// The same for a message, which may quote outside text already cut short: also a beginning of
// the secret just before a "…" mark and an end of it just after one. Meant for texts of
// message size: each mark is compared with the secret.
std::string redactingSecretInQuote(std::string_view s, std::string_view secret);

// An echo of outside text in a message: `s` itself when it has at most `maxCharacters` code
// points, else its first `maxCharacters` code points followed by "…". Cuts only between
// characters, so a valid text stays valid UTF-8.
std::string abbreviated(std::string_view s, std::size_t maxCharacters = 100);
// The same from the other end: `s`, or "…" followed by its last `maxCharacters` code points,
// for an echo whose end tells most (where a reader stopped).
std::string abbreviatedEnd(std::string_view s, std::size_t maxCharacters = 100);

// True when `trim(s)` is empty.
bool isBlank(std::string_view s);

// Locale-independent (root locale) case mapping.
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// Equality ignoring case, under canonical equivalence ("ſupport" equals "Support").
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// Extended grapheme clusters.
std::vector<std::string> graphemes(std::string_view s);
// Counts them without keeping any: a text from outside may be megabytes long.
std::size_t graphemeCount(std::string_view s);
// Calls `visit` with each cluster in order, a view into `s`, until it returns false; nothing
// is copied, so walking a long text takes no memory beyond the text.
void forEachGrapheme(std::string_view s, const std::function<bool(std::string_view)>& visit);
// The first `n` grapheme clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view s, std::size_t n);

// Code points of valid UTF-8 (an invalid sequence yields U+FFFD).
std::vector<char32_t> codePoints(std::string_view s);
// The first of them (U+FFFD for an empty text).
char32_t firstCodePoint(std::string_view s);
void appendUtf8(std::string& out, char32_t c);
// The text itself when it is valid UTF-8; otherwise every ill-formed sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view s);

// Unicode properties of a single code point.
bool isLetter(char32_t c);          // general category L*
bool isMark(char32_t c);            // M*
bool isNumber(char32_t c);          // N*
bool isLetterMarkOrNumber(char32_t c);
bool isSeparator(char32_t c);       // Z*
bool isDecimalDigit(char32_t c);    // Nd
bool isAlphabetic(char32_t c);      // the Alphabetic property (letters, Nl, some marks)
bool hasNumericType(char32_t c);    // a Numeric_Type other than None (digits, fractions, numerals)
bool isUppercase(char32_t c);       // the Uppercase property
bool isWhiteSpace(char32_t c);      // the White_Space property
// The code points that end a line: U+000A...U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);

// True when `s` holds a control character (C0, DEL or C1) or a line break: text that
// must not go into a protocol header or a single-line field. Ill-formed UTF-8 counts
// as U+FFFD, which is neither.
bool hasControlCharacterOrLineBreak(std::string_view s);

// The characters that steer the order in which text is laid out (Unicode's Bidi_Control): the
// Arabic letter mark and the left-to-right and right-to-left marks (U+061C, U+200E, U+200F),
// the embeddings and overrides with the character that ends them (U+202A...U+202E) and the
// isolates with theirs (U+2066...U+2069). Each can reorder what is read around it: a mark
// before "1111 2222 3333" shows the groups as "3333 2222 1111". Every view and the command
// line escape outside text by this one list.
constexpr bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Outside text (a title, a path, a server's message) made fit to print on a terminal: it can
// neither drive the terminal nor start a line of its own. Every control character becomes a
// visible escape: line feed, tab and carriage return as "\n", "\t" and "\r", any other C0
// control and DEL as "\x" and two hex digits ("\x1B"); C1 controls, the line and paragraph
// separators and the direction controls as "\u{...}" ("\u{9B}", "\u{200F}"); each byte of
// ill-formed UTF-8 as "\x" and its two hex digits ("\xFF"). So "\x" always stands for one
// byte and "\u{...}" for one character. Everything else, backslashes included, stays as
// written: the result is for people to read, not to decode (scripts read JSON).
std::string terminalSafe(std::string_view s);

}  // namespace velto::text
