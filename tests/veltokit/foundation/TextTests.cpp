#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/normlzr.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto::text {
namespace {

struct TrimCase {
    const char* input;
    const char* whitespaceTrimmed;  // trimWhitespace: Zs and TAB
    const char* fullyTrimmed;       // trim: Z*, U+0009...U+000D and U+0085
};

TEST(TextTrim, RemovesItsOwnSetFromBothEnds) {
    const TrimCase cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {" a b ", "a b", "a b"},
        {"\ta\t", "a", "a"},
        {"\u00A0a\u3000", "a", "a"},                       // no-break and ideographic space are Zs
        {"\u2009a\u202F", "a", "a"},                       // thin and narrow no-break space
        {"\na\n", "\na\n", "a"},                           // line feed is only a line break
        {"\r\n a \x0B\x0C", "\r\n a \x0B\x0C", "a"},
        {"\u0085a\u0085", "\u0085a\u0085", "a"},           // NEL is not Z* but is trimmed
        {"\u2028a\u2029", "\u2028a\u2029", "a"},           // Zl and Zp
        {" \n a \n ", "\n a \n", "a"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"},  // zero width space is Cf
        {" \xFF ", "\xFF", "\xFF"},                        // ill-formed bytes stop the trim
        {"\xC2", "\xC2", "\xC2"},                          // truncated sequence alone
        {"a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},           // truncated U+3000 is not a space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespace(c.input), c.whitespaceTrimmed) << "input: " << c.input;
        EXPECT_EQ(trim(c.input), c.fullyTrimmed) << "input: " << c.input;
        std::string inPlace = c.input;
        trimInPlace(inPlace);
        EXPECT_EQ(inPlace, c.fullyTrimmed) << "input: " << c.input;
    }
}

TEST(TextTrim, BlankMeansNothingLeftAfterTrim) {
    for (const char* blank : {"", " ", "\n\t\r", "\u3000\u2028\u0085"}) {
        EXPECT_TRUE(isBlank(blank)) << blank;
    }
    for (const char* text : {"a", " a ", "\u200B", "\xFF"}) {
        EXPECT_FALSE(isBlank(text)) << text;
    }
}

TEST(TextReplacingAll, ReplacesEveryOccurrenceLeftToRight) {
    EXPECT_EQ(replacingAll("key abc and abcabc", "abc", "[x]"), "key [x] and [x][x]");
    EXPECT_EQ(replacingAll("aaaa", "aa", "a"), "aa");  // no overlaps, no second pass
    EXPECT_EQ(replacingAll("abc", "abc", ""), "");
    EXPECT_EQ(replacingAll("nothing here", "zz", "y"), "nothing here");
    EXPECT_EQ(replacingAll("unchanged", "", "y"), "unchanged");
    EXPECT_EQ(replacingAll("", "a", "b"), "");
    EXPECT_EQ(replacingAll("a{{x}}b{{x}}", "{{x}}", "1"), "a1b1");
    EXPECT_EQ(replacingAll("x", "x", "xx"), "xx");  // what is put in is not searched again
    EXPECT_EQ(replacingAll("\u00e9t\u00e9", "\u00e9", "e"), "ete");
}

// A key long enough to be a secret is taken out wherever it stands; a shorter one is no secret,
// and the words that happen to hold it stay whole.
TEST(TextRedactingSecret, OnlyAKeyOfEightCharactersOrMoreIsTakenOut) {
    struct Case {
        const char* text;
        const char* secret;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"takes a key", "k", "takes a key"},
             {"could not connect to ollama port 11434 (ollama.internal)", "ollama",
              "could not connect to ollama port 11434 (ollama.internal)"},
             {"seven chars 1234567 stay", "1234567", "seven chars 1234567 stay"},
             {"\u00e9\u00e9\u00e9\u00e9 four characters in eight bytes", "\u00e9\u00e9\u00e9\u00e9",
              "\u00e9\u00e9\u00e9\u00e9 four characters in eight bytes"},
             {"anything", "", "anything"},
             {"key 12345678 and 12345678", "12345678", "key [redacted] and [redacted]"},
             {"Incorrect API key provided: sk-live-0123456789.", "sk-live-0123456789",
              "Incorrect API key provided: [redacted]."},
             {"could not resolve host sk-live-0123456789.example.com", "sk-live-0123456789",
              "could not resolve host [redacted].example.com"},
             {"inside a word: xsk-live-0123456789y", "sk-live-0123456789", "inside a word: x[redacted]y"},
             {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 eight characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
              "[redacted] eight characters"},
         }) {
        EXPECT_EQ(redactingSecret(c.text, c.secret), c.expected) << c.secret;
    }
}

// A piece of a key that a cut left: its beginning where a text or a quote ends, its end where
// one begins. Eight characters or more; a shorter piece is no key's.
TEST(TextRedactingSecret, APieceOfTheKeyAtACutIsTakenOut) {
    const std::string key = "sk-live-0123456789";
    struct Case {
        std::string text;
        std::string atEnds;   // redactingSecretAtEnds
        std::string inQuote;  // redactingSecretInQuote
    };
    for (const Case& c : std::vector<Case>{
             {"ends inside sk-live-012", "ends inside [redacted]", "ends inside [redacted]"},
             {"ends inside sk-live", "ends inside sk-live", "ends inside sk-live"},  // seven characters
             {"0123456789 begins it", "[redacted] begins it", "[redacted] begins it"},
             {"456789 begins it", "456789 begins it", "456789 begins it"},
             {"a sk-live-0123456789 and sk-live-01", "a [redacted] and [redacted]", "a [redacted] and [redacted]"},
             {"cut sk-live-01… and 'quoted'", "cut sk-live-01… and 'quoted'", "cut [redacted]… and 'quoted'"},
             {"last read: '…live-0123456789'", "last read: '…live-0123456789'",
              "last read: '…[redacted]'"},
             {"sk-live-0123456789", "[redacted]", "[redacted]"},
             {"sk-live-sk-live-0123", "sk-live-[redacted]", "sk-live-[redacted]"},
             {"", "", ""},
         }) {
        EXPECT_EQ(redactingSecretAtEnds(c.text, key), c.atEnds) << c.text;
        EXPECT_EQ(redactingSecretInQuote(c.text, key), c.inQuote) << c.text;
    }
    EXPECT_EQ(redactingSecretInQuote("sk-live ends", "sk-live"), "sk-live ends");
}

TEST(TextAbbreviated, CutsLongTextBetweenCharactersWithAnEllipsis) {
    EXPECT_EQ(abbreviated("short"), "short");
    EXPECT_EQ(abbreviated(std::string(100, 'a')), std::string(100, 'a'));
    EXPECT_EQ(abbreviated(std::string(101, 'a')), std::string(100, 'a') + "…");
    EXPECT_EQ(abbreviated(std::string(100'000, 'a')), std::string(100, 'a') + "…");
    EXPECT_EQ(abbreviated("", 3), "");
    EXPECT_EQ(abbreviated("abcd", 0), "…");
    // Characters, not bytes: a two-, three- and four-byte character each count once and stay whole.
    EXPECT_EQ(abbreviated("ééé", 3), "ééé");
    EXPECT_EQ(abbreviated("é€😀x", 3), "é€😀…");
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "😀";
    const std::string cut = abbreviated(emoji, 80);
    EXPECT_TRUE(isValidUtf8(cut));
    EXPECT_EQ(codePoints(cut).size(), 81u);
}

TEST(TextAbbreviated, FromTheEndKeepsTheLastCharacters) {
    EXPECT_EQ(abbreviatedEnd("short"), "short");
    EXPECT_EQ(abbreviatedEnd(std::string(100, 'a')), std::string(100, 'a'));
    EXPECT_EQ(abbreviatedEnd("x" + std::string(100, 'a')), "…" + std::string(100, 'a'));
    EXPECT_EQ(abbreviatedEnd("abcd", 0), "…");
    EXPECT_EQ(abbreviatedEnd("xé€😀", 3), "…é€😀");
    EXPECT_EQ(abbreviatedEnd("é€😀", 3), "é€😀");
    // Stray continuation bytes go with the character before them, as abbreviated() takes them.
    EXPECT_EQ(abbreviatedEnd("ab\x80\x80é", 2), "…b\x80\x80é");
}

TEST(TextCase, MapsWithTheRootLocale) {
    EXPECT_EQ(lowercased("ÀÉÎ Straße"), "àéî straße");
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(lowercased("ΟΔΟΣ"), "οδος") << "final sigma";
    EXPECT_EQ(lowercased("İ"), "i\u0307");
    EXPECT_EQ(lowercased(""), "");
}

TEST(TextCase, IgnoresIcuDefaultLocale) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string lower = lowercased("I");
    const std::string upper = uppercased("i");
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(lower, "i");
    EXPECT_EQ(upper, "I");
}

TEST(TextCase, CaseInsensitiveEqualsUnderCanonicalEquivalence) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Support", "SUPPORT", true},
        {"\u017Fupport", "Support", true},   // long s folds to s
        {"Cafe\u0301", "CAF\u00C9", true},   // NFD against upper-case NFC
        {"", "", true},
        {"Cafe", "Caf\u00E9", false},        // accents count
        {"Support", "Supports", false},
        {"Support", " Support", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveEquals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(caseInsensitiveEquals(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

// ASCII takes a shortcut past ICU; it must agree with ICU on every character.
TEST(TextCase, AsciiAgreesWithIcu) {
    auto icuLower = [](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        std::string out;
        return u.toLower(icu::Locale::getRoot()).toUTF8String(out);
    };
    auto icuUpper = [](const std::string& s) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        std::string out;
        return u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    };
    for (int a = 0; a < 128; ++a) {
        const std::string one(1, static_cast<char>(a));
        EXPECT_EQ(lowercased(one), icuLower(one)) << a;
        EXPECT_EQ(uppercased(one), icuUpper(one)) << a;
        for (int b = 0; b < 128; ++b) {
            const std::string other(1, static_cast<char>(b));
            UErrorCode status = U_ZERO_ERROR;
            const bool icuEqual = icu::Normalizer::compare(icu::UnicodeString::fromUTF8(one),
                                                           icu::UnicodeString::fromUTF8(other), U_COMPARE_IGNORE_CASE,
                                                           status) == 0;
            ASSERT_EQ(caseInsensitiveEquals(one, other), icuEqual) << a << " " << b;
        }
    }
    EXPECT_EQ(lowercased("Support Desk 42"), "support desk 42");
}

TEST(TextGraphemes, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\U0001F1E9\U0001F1EA", 1},                    // flag: two regional indicators
        {"e\u0301", 1},                                 // e + combining acute
        {"\r\n", 1},
        {"\n\r", 2},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family: ZWJ sequence
        {"\U0001F44D\U0001F3FD", 1},                    // thumbs up with skin tone
        {"\u1100\u1161\u11A8", 1},                      // Hangul syllable from jamo
        {"a\U0001F1E9\U0001F1EAe\u0301\r\nb", 5},
        {"a\xFF" "b", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
        EXPECT_EQ(graphemes(c.text).size(), c.count) << c.text;
    }
}

TEST(TextGraphemes, SplitsAtByteBoundaries) {
    const std::string text = "a\U0001F1E9\U0001F1EAe\u0301\r\n\xFF\u4E16";
    const std::vector<std::string> expected = {"a", "\U0001F1E9\U0001F1EA", "e\u0301", "\r\n", "\xFF", "\u4E16"};
    EXPECT_EQ(graphemes(text), expected);

    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 2), "a\U0001F1E9\U0001F1EA");
    EXPECT_EQ(graphemePrefix(text, 3), "a\U0001F1E9\U0001F1EAe\u0301");
    EXPECT_EQ(graphemePrefix(text, 6), text);
    EXPECT_EQ(graphemePrefix(text, 100), text);
    EXPECT_EQ(graphemePrefix("", 3), "");
}

// The walk gives what the list gives, stops when told, and a visit may walk another text
// (the break iterator is not shared between the two).
TEST(TextGraphemes, WalkingGivesTheClustersInPlace) {
    const std::string text = "a\U0001F1E9\U0001F1EAe\u0301\r\n\xFF\u4E16";
    std::vector<std::string> walked;
    std::vector<std::size_t> inner;
    forEachGrapheme(text, [&](std::string_view cluster) {
        EXPECT_TRUE(cluster.data() >= text.data() && cluster.data() + cluster.size() <= text.data() + text.size());
        walked.emplace_back(cluster);
        inner.push_back(graphemeCount("x\u0301y"));
        return true;
    });
    EXPECT_EQ(walked, graphemes(text));
    EXPECT_EQ(inner, std::vector<std::size_t>(6, 2));

    std::vector<std::string> firstTwo;
    forEachGrapheme(text, [&](std::string_view cluster) {
        firstTwo.emplace_back(cluster);
        return firstTwo.size() < 2;
    });
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"a", "\U0001F1E9\U0001F1EA"}));
    forEachGrapheme("", [](std::string_view) {
        ADD_FAILURE() << "an empty text has no cluster";
        return true;
    });

    EXPECT_EQ(firstCodePoint("\u00E9t\u00E9"), U'\u00E9');
    EXPECT_EQ(firstCodePoint("\xC3"), U'\uFFFD');
    EXPECT_EQ(firstCodePoint(""), U'\uFFFD');
}

TEST(TextCodePoints, DecodesAndReplacesIllFormedSequences) {
    EXPECT_EQ(codePoints("a\u00E9\u20AC\U0001F600"), (std::vector<char32_t>{0x61, 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(codePoints(""), std::vector<char32_t>{});
    EXPECT_EQ(codePoints("\xFF"), std::vector<char32_t>{0xFFFD});
    EXPECT_EQ(codePoints("a\xE2\x82"), (std::vector<char32_t>{0x61, 0xFFFD}));  // truncated euro sign
    EXPECT_EQ(codePoints("\xC0\xAF"), (std::vector<char32_t>{0xFFFD, 0xFFFD}));  // overlong "/"
    EXPECT_EQ(codePoints("\xED\xA0\x80").front(), char32_t{0xFFFD});            // encoded surrogate
}

TEST(TextCodePoints, AppendUtf8RoundTripsScalars) {
    for (char32_t c : {char32_t{0x24}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                       char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string encoded;
        appendUtf8(encoded, c);
        EXPECT_EQ(codePoints(encoded), std::vector<char32_t>{c}) << std::hex << static_cast<uint32_t>(c);
    }
    std::string invalid;
    appendUtf8(invalid, 0xD800);
    appendUtf8(invalid, 0x110000);
    EXPECT_EQ(invalid, "\uFFFD\uFFFD");
}

TEST(TextCodePoints, ToValidUtf8ReplacesOnlyIllFormedSequences) {
    EXPECT_EQ(toValidUtf8("caf\u00E9 \U0001F600"), "caf\u00E9 \U0001F600");
    EXPECT_EQ(toValidUtf8(""), "");
    EXPECT_EQ(toValidUtf8("a\xFF" "b"), "a\uFFFD" "b");
    EXPECT_EQ(toValidUtf8("a\xE2\x82"), "a\uFFFD");
    EXPECT_TRUE(isValidUtf8(toValidUtf8("\xC0\xAF\xED\xA0\x80z")));
}

TEST(TextProperties, FollowGeneralCategoryAndProperties) {
    struct Case {
        char32_t c;
        bool letter, mark, number, separator, digit, upper, white, lineBreak;
    };
    const Case cases[] = {
        // c         L      M      N      Z      Nd     Upper  White  Line
        {U'A',     true,  false, false, false, false, true,  false, false},
        {0xE9,     true,  false, false, false, false, false, false, false},  // é
        {0x4E16,   true,  false, false, false, false, false, false, false},  // 世
        {0x301,    false, true,  false, false, false, false, false, false},  // combining acute
        {U'5',     false, false, true,  false, true,  false, false, false},
        {0x660,    false, false, true,  false, true,  false, false, false},  // Arabic-Indic zero
        {0x2164,   false, false, true,  false, false, true,  false, false},  // Roman five: Nl, Uppercase
        {U' ',     false, false, false, true,  false, false, true,  false},
        {0x3000,   false, false, false, true,  false, false, true,  false},
        {0x2028,   false, false, false, true,  false, false, true,  true},
        {U'\t',    false, false, false, false, false, false, true,  false},
        {U'\n',    false, false, false, false, false, false, true,  true},
        {U'\r',    false, false, false, false, false, false, true,  true},
        {0x85,     false, false, false, false, false, false, true,  true},
        {0x200B,   false, false, false, false, false, false, false, false},  // zero width space
        {U'_',     false, false, false, false, false, false, false, false},
        {0x1F600,  false, false, false, false, false, false, false, false},
        {0x110000, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
        EXPECT_EQ(isLetter(c.c), c.letter);
        EXPECT_EQ(isMark(c.c), c.mark);
        EXPECT_EQ(isNumber(c.c), c.number);
        EXPECT_EQ(isLetterMarkOrNumber(c.c), c.letter || c.mark || c.number);
        EXPECT_EQ(isSeparator(c.c), c.separator);
        EXPECT_EQ(isDecimalDigit(c.c), c.digit);
        EXPECT_EQ(isUppercase(c.c), c.upper);
        EXPECT_EQ(isWhiteSpace(c.c), c.white);
        EXPECT_EQ(isLineBreak(c.c), c.lineBreak);
    }
}

TEST(Text, AlphabeticAndNumericTypeProperties) {
    // The Alphabetic property is wider than the letter categories, a numeric type wider
    // than the digits.
    struct Case {
        char32_t c;
        bool alphabetic;
        bool numeric;
    };
    const Case cases[] = {
        {U'a', true, false},    {0x00E9, true, false},  {0x4E00, true, true},   // CJK one has a numeric value
        {0x0301, false, false},                                                  // combining acute
        {0x0345, true, false},                                                   // ypogegrammeni: Other_Alphabetic
        {0x2164, true, true},                                                    // Roman five
        {U'7', false, true},    {0x00BD, false, true},  {0x0664, false, true},   // half, Arabic-Indic four
        {U'-', false, false},   {U'_', false, false},   {U' ', false, false},    {0x1F600, false, false},
        {0x110000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
        EXPECT_EQ(isAlphabetic(c.c), c.alphabetic);
        EXPECT_EQ(hasNumericType(c.c), c.numeric);
    }
}

TEST(Text, ControlCharactersAndLineBreaks) {
    for (const char* s : {"sk-abc", "", "a b", "caf\u00e9", "\U0001F600", "\xff", "zero\u200Bwidth"}) {
        EXPECT_FALSE(hasControlCharacterOrLineBreak(s)) << s;
    }
    for (const std::string& s : {std::string("a\n"), std::string("\ra"), std::string("a\tb"), std::string("a\0b", 3), std::string("\x1b[0m"), std::string("a\x7f"),
                                std::string("a\u0085"), std::string("a\u009f"), std::string("a\u2028"),
                                std::string("a\u2029"), std::string("\v"), std::string("\f")}) {
        EXPECT_TRUE(hasControlCharacterOrLineBreak(s)) << ::testing::PrintToString(s);
    }
}


// What a terminal gets of outside text: every character that could drive it, start a line or
// reorder the line is a visible escape, and nothing else changes.
TEST(TextTerminalSafe, ShowsControlsAsEscapesAndKeepsEverythingElse) {
    const struct Case {
        std::string input;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"Plain title, with \\backslash\\ and \"quotes\"", "Plain title, with \\backslash\\ and \"quotes\""},
        // A message that already shows a byte as "\xFF" is not escaped a second time.
        {"Cannot index 'x\\xFF.velto.md'", "Cannot index 'x\\xFF.velto.md'"},
        {"caf\u00e9 \u65e5\u672c \U0001F600 \u200Bzero width", "caf\u00e9 \u65e5\u672c \U0001F600 \u200Bzero width"},
        // Right-to-left letters are text; the marks that steer them are not.
        {"\u05e9\u05dc\u05d5\u05dd \u0627", "\u05e9\u05dc\u05d5\u05dd \u0627"},
        {"Wire to IBAN \u200F1111 2222 3333", "Wire to IBAN \\u{200F}1111 2222 3333"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"Evil \x1b]0;PWNED\x07\x1b[31mRED\x1b[0m", "Evil \\x1B]0;PWNED\\x07\\x1B[31mRED\\x1B[0m"},
        {"\x0b\x0c\x1f del\x7f", "\\x0B\\x0C\\x1F del\\x7F"},
        // C1 controls arrive as characters; the one byte that would be CSI is ill-formed UTF-8.
        {"csi\u009b2J nel\u0085 \u0080", "csi\\u{9B}2J nel\\u{85} \\u{80}"},
        {"raw\x9b" "2J", "raw\\x9B2J"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"cut \xe6\x97", "cut \\xE6\\x97"},              // a truncated character: each of its bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},             // an encoded surrogate
        {"\xc0\xaf", "\\xC0\\xAF"},                      // an overlong "/"
        {"line\u2028sep\u2029", "line\\u{2028}sep\\u{2029}"},
        {"Invoice\u202Egnp.exe", "Invoice\\u{202E}gnp.exe"},
        {"\u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D} \\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
    };
    for (const Case& c : cases) {
        const std::string shown = terminalSafe(c.input);
        EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.input);
        // Whatever came in, what goes out is valid UTF-8 without a control or a line break.
        EXPECT_TRUE(isValidUtf8(shown)) << ::testing::PrintToString(c.input);
        EXPECT_FALSE(hasControlCharacterOrLineBreak(shown)) << ::testing::PrintToString(c.input);
    }
}

// The direction controls are Unicode's Bidi_Control characters, all of them and nothing else:
// a mark before a run of numbers reverses their order as an override does.
TEST(TextTerminalSafe, DirectionControlsAreUnicodesBidiControlsAndEachShowsAsAnEscape) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(isDirectionControl(static_cast<char32_t>(c)), u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) != 0)
            << "U+" << std::hex << c;
    }
    const struct {
        char32_t c;
        const char* escape;
    } members[] = {
        {0x061C, "\\u{61C}"},  {0x200E, "\\u{200E}"}, {0x200F, "\\u{200F}"}, {0x202A, "\\u{202A}"},
        {0x202B, "\\u{202B}"}, {0x202C, "\\u{202C}"}, {0x202D, "\\u{202D}"}, {0x202E, "\\u{202E}"},
        {0x2066, "\\u{2066}"}, {0x2067, "\\u{2067}"}, {0x2068, "\\u{2068}"}, {0x2069, "\\u{2069}"},
    };
    for (const auto& member : members) {
        std::string text = "Amount ";
        appendUtf8(text, member.c);
        text += "100 200 300";
        EXPECT_EQ(terminalSafe(text), "Amount " + std::string(member.escape) + "100 200 300")
            << std::hex << static_cast<uint32_t>(member.c);
    }
}

}  // namespace
}  // namespace velto::text
