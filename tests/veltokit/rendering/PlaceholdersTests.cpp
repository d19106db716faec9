/*
 * Checks that PlaceholderScanner finds the same placeholders as an ICU pattern, over fixed cases,
 * every code point and random texts. findPlaceholders drains the scanner by calling next() until
 * it returns nothing. scanned and byRegex both reduce their results to Found records, a half-open
 * byte range plus the name, so one EXPECT_EQ compares the two.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/rendering/Placeholders.hpp"

namespace velto {
namespace {

struct Found {
    std::size_t begin, end;
    std::string name;
    // The defaulted equality compares begin, end and name, so a match found at a different offset
    // counts as a difference.
    friend bool operator==(const Found&, const Found&) = default;
};

// Lets gtest print a mismatch as "[begin,end) name" instead of raw bytes.
void PrintTo(const Found& f, std::ostream* os) { *os << "[" << f.begin << "," << f.end << ") " << f.name; }

std::vector<Placeholder> findPlaceholders(std::string_view text) {
    std::vector<Placeholder> found;
    PlaceholderScanner scanner(text);
    while (const std::optional<Placeholder> placeholder = scanner.next()) found.push_back(*placeholder);
    return found;
}

std::vector<Found> scanned(std::string_view text) {
    std::vector<Found> result;
    for (const Placeholder& p : findPlaceholders(text)) result.push_back({p.begin, p.end, std::string(p.name)});
    return result;
}

// What the ICU pattern finds: the scanner must find exactly the same.
std::vector<Found> byRegex(std::string_view text) {
    // Static, so the pattern is compiled once for every call; group 1 captures the name without
    // the braces or white space.
    static const Regex regex = *Regex::compile(R"(\{\{\s*([a-zA-Z_][a-zA-Z0-9_]*)\s*\}\})");
    std::vector<Found> result;
    for (const RegexMatch& m : regex.allMatches(text)) {
        result.push_back({m.whole.begin, m.whole.end, std::string(*m.group(text, 1))});
    }
    return result;
}

TEST(Placeholders, FindsWhatThePatternFinds) {
    const std::vector<std::string> cases = {
        "Hello {{ name }}!",
        "{{{name}}}",
        "{{1abc}} {{a-b}} { {name} } {{}} {{ }}",
        "{{a}}{{b}}{{ c }}",
        "{{ a b }} {{a }} }} {{ _x9 }}",
        "{{name\n}} {{\n\tname\r\n}}",
        "{{\u00a0name\u3000}} {{\u2028name\u2029}} {{\u0085name\u000b}}",
        "{{\u200bname}}",  // zero-width space is not white space
        "{{{{a}}}}",
        "{{a}",
        "{",
        "{{",
        "",
        "{{ \xc2 name}} {{name \xe2\x80}} {{\xe2\x80\xafname}}",  // broken UTF-8 is no white space
        "{{Name}} {{name}} {{NAME_2}}",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(scanned(text), byRegex(text)) << text;
    }
    // In "{{{name}}}" the match starts at byte 1, the second brace, and ends at 9, so the
    // outermost brace on each side stays as text.
    EXPECT_EQ(scanned("{{{name}}}"), (std::vector<Found>{{1, 9, "name"}}));
}

TEST(Placeholders, WhiteSpaceIsTheUnicodeWhiteSpaceSet) {
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are skipped because they have no UTF-8 form of their own.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text = "{{";
        text::appendUtf8(text, c);
        text += "x}}";
        // A letter or underscore starts the name instead; a third brace moves the match.
        const bool otherMatch = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '{';
        // For example, c = 'a' makes "{{ax}}", which names ax, and c = '{' makes "{{{x}}", which
        // matches from byte 1.
        ASSERT_EQ(findPlaceholders(text).size(), text::isWhiteSpace(c) || otherMatch ? 1u : 0u)
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(Placeholders, RandomTextsAgreeWithThePattern) {
    const std::vector<std::string> pieces = {"{", "}", "{{", "}}", " ", "\n", "a", "Z", "1", "_", "-",
                                             "\u00a0", "\u2028", "\xc2", "\xe2\x80", "é", "x"};
    // The fixed seed makes every run build the same texts, so a failure can be reproduced.
    std::uint64_t state = 42;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift drops the low bits of the linear congruential step, which are its weakest.
        return static_cast<std::size_t>(state >> 33);
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = next() % 24;
        for (std::size_t i = 0; i < length; ++i) text += pieces[next() % pieces.size()];
        ASSERT_EQ(scanned(text), byRegex(text)) << text;
    }
}

}  // namespace
}  // namespace velto
