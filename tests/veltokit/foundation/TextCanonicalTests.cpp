/*
 * Tests the velto::text helpers that treat canonically equivalent strings as one: UTF-8
 * validation, NFC normalisation, comparison and equality on NFC forms, substring search, and
 * CanonicalMap and CanonicalSet ordered by that comparison. The composed and decomposed spellings
 * of the same word are the recurring pair; they must compare equal while case and distinct code
 * points still count. Ordering follows Unicode scalar values of the NFC forms, not locale rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto::text {
namespace {

const std::string kCafeNfc = "Caf\xC3\xA9";    // é as one code point
const std::string kCafeNfd = "Cafe\xCC\x81";   // e + combining acute

TEST(Utf8Validation, AcceptsWellFormedAndRejectsEveryIllFormedClass) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // Valid cases sit at the edges of each encoding range; each invalid case breaks one rule:
    // overlong form, surrogate, value beyond the maximum, bad lead byte, lone or missing
    // continuation, or truncation.
    const std::vector<Case> cases = {
        {"", true, "empty"},
        {"plain ASCII that is longer than eight bytes", true, "ascii"},
        {std::string("a\0b", 3), true, "NUL is a code point"},
        {"\xC2\x80", true, "smallest two-byte"},
        {"\xE0\xA0\x80", true, "smallest three-byte"},
        {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000, just above the surrogates"},
        {"\xF0\x90\x80\x80", true, "smallest four-byte"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD", true, "flag emoji"},
        {"\xC0\xAF", false, "overlong slash"},
        {"\xC1\xBF", false, "overlong two-byte"},
        {"\xE0\x9F\xBF", false, "overlong three-byte"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four-byte"},
        {"\xED\xA0\x80", false, "high surrogate"},
        {"\xED\xBF\xBF", false, "low surrogate"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xFF", false, "byte FF"},
        {"\x80", false, "lone continuation"},
        {"abc\xC3", false, "truncated two-byte at the end"},
        {"\xE2\x82", false, "truncated three-byte"},
        {"\xF0\x9F\x98", false, "truncated four-byte"},
        {"\xC3(", false, "continuation missing"},
        {"0123456789\xE2\x82\xACx\xE2\x28\xA1", false, "bad byte after valid text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
    }
}

TEST(Nfc, ComposesAndLeavesOtherTextAlone) {
    EXPECT_EQ(toNFC(kCafeNfd), kCafeNfc);
    EXPECT_EQ(toNFC(kCafeNfc), kCafeNfc);
    EXPECT_EQ(toNFC("plain"), "plain");
    EXPECT_EQ(toNFC(""), "");
    // Angstrom sign is a singleton decomposition: NFC gives Å (U+00C5).
    EXPECT_EQ(toNFC("\xE2\x84\xAB"), "\xC3\x85");
    // Invalid UTF-8 comes back unchanged.
    EXPECT_EQ(toNFC("e\xCC\x81\xFF"), "e\xCC\x81\xFF");
}

TEST(CanonicalEquality, NfcAndNfdFormsOfCafeAreEqual) {
    EXPECT_NE(kCafeNfc, kCafeNfd);
    EXPECT_TRUE(canonicalEquals(kCafeNfc, kCafeNfd));
    EXPECT_EQ(canonicalCompare(kCafeNfc, kCafeNfd), 0);
    EXPECT_FALSE(canonicalEquals("Cafe", kCafeNfc));
    EXPECT_FALSE(canonicalEquals("cafe\xCC\x81", kCafeNfc));  // case still counts
}

TEST(CanonicalCompare, OrdersByScalarValuesOfNfcForms) {
    struct Case {
        std::string a, b;
        int expected;
    };
    // Only the sign matters, and each pair is also checked reversed below, so the comparison must
    // be antisymmetric.
    const std::vector<Case> cases = {
        {"a", "b", -1},
        {"B", "a", -1},  // upper-case ASCII before lower-case
        {"ab", "a", 1},
        {"", "a", -1},
        {"same", "same", 0},
        {"abcdefghij", "abcdefghik", -1},
        {"z", kCafeNfc, 1},
        {"\xC3\xA9", "f", 1},           // é (U+00E9) after every ASCII letter
        {"e\xCC\x81", "f", 1},          // also when written decomposed
        {"\xEF\xBF\xBF", "\xF0\x90\x80\x80", -1},  // U+FFFF before U+10000
        // A combining mark after the last shared ASCII letter changes that letter.
        {"abc\xCC\xA7", "abd", 1},      // abç vs abd: ç (U+00E7) > d
        {"ac\xCC\xA7x", "acz", 1},
        {"axc\xC3\xA9", "ayc", -1},
        // A prefix followed by a combining mark is not simply shorter.
        {"cafe", "cafe\xCC\x81", -1},
        {"cafex", "cafe\xCC\x81", -1},  // x (U+0078) before é (U+00E9)
        {"cafe\xCC\x81", "caf\xC3\xA9", 0},
        {"caf\xC3\xA9s", "cafe\xCC\x81", 1},
        {"long shared text before the end\xCC\x81", "long shared text before the end", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, and 0 must stay 0.
        EXPECT_EQ(canonicalCompare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(CanonicalMap, TreatsEquivalentKeysAsOneKey) {
    CanonicalMap<int> map;
    map[kCafeNfc] = 1;
    // The decomposed key finds the entry stored under the composed one, so assignment replaces its
    // value instead of adding a second entry.
    map[kCafeNfd] = 2;
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, 2);
    // A string_view holding the other spelling still finds the entry.
    EXPECT_NE(map.find(std::string_view(kCafeNfd)), map.end());

    CanonicalSet set = {"b", "a", "C", "\xC3\xA9", "e"};
    const std::vector<std::string> ordered(set.begin(), set.end());
    // Order follows scalar values: upper-case C precedes the lower-case letters, and the
    // precomposed accented letter follows every ASCII letter.
    EXPECT_EQ(ordered, (std::vector<std::string>{"C", "a", "b", "e", "\xC3\xA9"}));
}

TEST(CanonicalContains, SearchesNfcFormsCaseSensitively) {
    EXPECT_TRUE(canonicalContains("I like " + kCafeNfd + " au lait", kCafeNfc));
    EXPECT_TRUE(canonicalContains(kCafeNfc, kCafeNfd));
    // An empty needle is found in any text, the empty one included.
    EXPECT_TRUE(canonicalContains("anything", ""));
    EXPECT_TRUE(canonicalContains("", ""));
    EXPECT_FALSE(canonicalContains("", "a"));
    EXPECT_FALSE(canonicalContains("hello", "Hello"));
    // The e of a composed é is not a separate e.
    EXPECT_FALSE(canonicalContains(kCafeNfd, "Cafe"));
}

}  // namespace
}  // namespace velto::text
