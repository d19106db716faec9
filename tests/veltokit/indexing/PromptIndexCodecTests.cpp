/*
 * Checks that the fast codec in index_codec writes and reads exactly what the general json path
 * does. A seeded generator builds random indexes whose texts mix characters that need escaping,
 * non-ASCII text and control bytes. Each index is written in pretty and compact style and compared
 * byte for byte across encode, encodeEntry with assemble, and reencode. Reading is checked against
 * json::parse with fromJson, on generated text and on hand-made inputs. There decode may decline
 * by returning empty, and PromptIndex::decode must then give the general reader's result or error
 * message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "veltokit/indexing/PromptIndex.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"

namespace velto {
namespace {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::size_t below(std::size_t bound) {
        // A linear congruential step on 64-bit state with wraparound, keeping the bits above shift
        // 33; fixed seeds make each run draw the same sequence, so a failing round repeats.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state_ >> 33) % bound);
    }
    // True for about half of the draws.
    bool chance() { return below(2) == 0; }

    // Texts with everything a writer must escape or may leave alone.
    std::string text() {
        static const std::vector<std::string> pieces = {"a", "Z", " ", "/", "\"", "\\", "\n", "\t", "\r", "\b",
                                                        "\f", "\x01", "\x1f", "\x7f", "é", "ß", "日本", "🙂",
                                                        "\u2028", "{", "}", "[", ",", ":", "0"};
        std::string out;
        // Zero to five pieces, so empty texts are drawn too.
        const std::size_t length = below(6);
        for (std::size_t i = 0; i < length; ++i) out += pieces[below(pieces.size())];
        return out;
    }

    std::vector<std::string> texts() {
        // Zero to three items, so empty lists occur as well.
        std::vector<std::string> out(below(4));
        for (auto& item : out) item = text();
        return out;
    }

private:
    std::uint64_t state_;
};

PromptIndex randomIndex(Random& random) {
    PromptIndex index;
    // About one index in five gets a version of zero or below, down to -999; the rest get 1.
    index.version = random.below(5) == 0 ? -static_cast<std::int64_t>(random.below(1000)) : 1;
    // Whole seconds between 1700000000 and 1799999999, so generated dates carry no fraction.
    index.generatedAt = Instant(std::chrono::seconds(1700000000 + random.below(100000000)));
    const std::size_t count = random.below(5);
    for (std::size_t i = 0; i < count; ++i) {
        PromptIndexEntry e;
        e.id = random.text();
        e.pulseMode = random.text();
        e.pulseVibe = random.text();
        e.title = random.text();
        if (random.chance()) e.author = random.text();
        if (random.chance()) e.goal = random.text();
        e.tags = random.texts();
        e.path = random.text();
        // Up to 3999999999 seconds; about half of the entries keep updatedAt empty, so the
        // optional is also written absent.
        if (random.chance()) e.updatedAt = Instant(std::chrono::seconds(random.below(4000000000)));
        e.hasTests = random.chance();
        e.inputs = random.texts();
        // Draws the confidentiality values 0, 1 and 2.
        e.confidentiality = static_cast<Confidentiality>(random.below(3));
        if (random.chance()) e.tribeId = random.text();
        index.prompts.push_back(e);
    }
    return index;
}

// What the general road makes of a text: the index, or the error's message.
std::string generalDecoding(const std::string& text) {
    try {
        // Parses into a json value first and decodes from it, then writes compact text, so a
        // successful read yields bytes that can be compared.
        return json::fromJson<PromptIndex>(json::parse(text)).encode(json::Style::compact);
    } catch (const std::exception& error) {
        // The index's own reader says the index is damaged first.
        return std::string("error: The index is damaged (run 'velto reindex'): ") + error.what();
    }
}

// Goes through PromptIndex::decode, which may take the fast reader. The "error: " prefix matches
// generalDecoding's, so equal strings mean the same index or the same message.
std::string publicDecoding(const std::string& text) {
    try {
        return PromptIndex::decode(text).encode(json::Style::compact);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// Every road of the fast writer gives the general writer's bytes: the whole index at once,
// entries encoded apart and put into their frame, and an index text rewritten entry by
// entry (from either style).
TEST(PromptIndexCodec, WritesTheBytesOfTheGeneralWriter) {
    Random random(1);
    // 3000 rounds from seed 1, each index tried in both styles.
    for (int round = 0; round < 3000; ++round) {
        const PromptIndex index = randomIndex(random);
        for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
            const std::string expected = json::write(json::toJson(index), style);
            // The fast writer returns an optional, and an empty one here would mean it declined
            // text the general writer handles.
            const auto fast = index_codec::encode(index, style);
            ASSERT_TRUE(fast);
            ASSERT_EQ(*fast, expected);

            std::vector<std::string> texts;
            for (const PromptIndexEntry& entry : index.prompts) texts.push_back(*index_codec::encodeEntry(entry, style));
            std::string frame;
            // The pieces are string_views, so frame and texts stay in scope until they are joined
            // below.
            const std::vector<std::string_view> pieces = index_codec::assemble(
                index.generatedAt, index.version, std::vector<std::string_view>(texts.begin(), texts.end()), style, frame);
            std::string joined;
            for (const std::string_view piece : pieces) joined += piece;
            ASSERT_EQ(joined, expected);

            for (const json::Style from : {json::Style::pretty, json::Style::compact}) {
                // Text from either style is fed in, so the rewritten bytes must not depend on the
                // layout of the input.
                const auto rewritten = index_codec::reencode(json::write(json::toJson(index), from), style);
                ASSERT_TRUE(rewritten);
                ASSERT_EQ(*rewritten, expected);
            }
        }
    }
}

// Large indexes are written into the same bytes.
TEST(PromptIndexCodec, WritesLargeIndexesLikeTheGeneralWriter) {
    Random random(3);
    PromptIndex index;
    // Gathers entries from random indexes until there are at least 3000, while version and
    // generatedAt keep their defaults.
    while (index.prompts.size() < 3000) {
        for (const PromptIndexEntry& entry : randomIndex(random).prompts) index.prompts.push_back(entry);
    }
    for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
        EXPECT_EQ(index.encode(style), json::write(json::toJson(index), style));
    }
    // One byte 0xFF far into the list is not UTF-8, and the fast writer must still decline the
    // whole index.
    index.prompts[2500].title = "\xFF";
    EXPECT_FALSE(index_codec::encode(index, json::Style::pretty));
}

TEST(PromptIndexCodec, LeavesTextThatIsNotUtf8ToTheGeneralWriter) {
    PromptIndex index;
    PromptIndexEntry entry;
    entry.title = "\xFF";
    index.prompts.push_back(entry);
    EXPECT_FALSE(index_codec::encode(index, json::Style::pretty));
    // When the fast writer declines, the public encode throws json::EncodeError rather than
    // writing the byte.
    EXPECT_THROW(index.encode(), json::EncodeError);
}

TEST(PromptIndexCodec, ReadsWhatTheGeneralReaderReads) {
    Random random(2);
    for (int round = 0; round < 3000; ++round) {
        const PromptIndex index = randomIndex(random);
        for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
            const std::string text = json::write(json::toJson(index), style);
            const auto fast = index_codec::decode(text);
            ASSERT_TRUE(fast) << text;
            // The result must equal both the general reader's result and the original index, so
            // reading also round-trips the writer's output.
            ASSERT_EQ(*fast, json::fromJson<PromptIndex>(json::parse(text))) << text;
            ASSERT_EQ(*fast, index);
        }
    }
}

// Every required entry member with minimal values, in the writer's sorted order; tests append or
// prepend members to it.
const char* const entryKeys = R"("confidentiality":"low","has_tests":false,"id":"i","inputs":[],"path":"p",)"
                              R"("pulse_mode":"Testing","pulse_vibe":"v","tags":[],"title":"t")";

std::string withEntry(const std::string& members) {
    // Wraps the members into the single entry of an otherwise complete compact index.
    return R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[{)" + members + R"(}],"version":1})";
}

// Long texts with escapes (and bytes that stop the word-at-a-time scan) at every offset,
// so that each lands on either side of an eight-byte boundary; both readers agree, and
// the fast reader gives back what the writer was given.
TEST(PromptIndexCodec, ReadsEscapesAtEveryOffsetOfLongStrings) {
    const std::vector<std::string> specials = {"\"", "\\", "/", "\n", "\x01", "\x1f", "\x7f", "\xC3\xA9",
                                               "\xF0\x9F\x99\x82", "\xE2\x80\xA8", "\"\"", "\\/"};
    PromptIndex index;
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at <= 20; ++at) {
            PromptIndexEntry entry;
            // Each special is surrounded by 20 plain bytes in all, with 0 to 20 of them before it,
            // so it moves across eight-byte boundaries.
            entry.title = std::string(at, 'x') + special + std::string(20 - at, 'y');
            entry.id = special + std::string(at, 'i');
            entry.path = std::string(at, 'p') + special;
            // The tags repeat the title and the bare special, so arrays get the same strings.
            entry.tags = {entry.title, special};
            index.prompts.push_back(entry);
        }
    }
    for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
        const std::string text = json::write(json::toJson(index), style);
        const auto fast = index_codec::decode(text);
        ASSERT_TRUE(fast);
        EXPECT_EQ(*fast, index);
        EXPECT_EQ(*fast, json::fromJson<PromptIndex>(json::parse(text)));
        // Writing what the fast reader returned reproduces the very text, in each style.
        EXPECT_EQ(index_codec::encode(*fast, style), text);
    }
    // A raw control byte, or the end of the text, after a long plain run is not plain.
    const std::string longRun(37, 'r');
    // The first two tails put a raw control byte before the closing quote, and the empty tail
    // leaves the string and the document unterminated. The 37 plain bytes span several eight-byte
    // words before the tail is reached.
    for (const std::string& tail : {std::string("\x01\""), std::string("\t\""), std::string()}) {
        const std::string text = withEntry(std::string(entryKeys) + ",\"author\":\"" + longRun + tail);
        EXPECT_FALSE(index_codec::decode(text).has_value());
        EXPECT_EQ(publicDecoding(text), generalDecoding(text));
    }
}

// Texts in other forms: read directly when plain, otherwise by the general reader,
// and always with its result or its error.
TEST(PromptIndexCodec, AgreesWithTheGeneralReaderOnOtherForms) {
    struct Case {
        std::string text;
        bool plain;
    };
    // plain tells whether index_codec::decode reads the text itself; for the other cases it
    // returns empty and the general reader decides. The confidentiality case replaces the three
    // bytes at offset 19 of entryKeys, "low", with "top".
    const std::vector<Case> cases = {
        {" \n\t{ \"version\" : 7 , \"prompts\" : [ ] , \"generated_at\" : \"2025-01-02T03:04:05+02:00\" }\r\n", true},
        {withEntry(std::string(entryKeys) + R"(,"author":"\u00e9\ud83d\ude00\/\u0000")"), true},
        {withEntry(std::string(R"("title":"first",)") + entryKeys), false},       // a key twice
        {withEntry(std::string(entryKeys) + R"(,"extra":[1,{"a":null}])"), true},   // unknown keys: passed
        {withEntry(std::string(entryKeys) + R"(,"extra":[1,{"a":nul}])"), false},   // ... once checked
        {withEntry(std::string(entryKeys) + R"(,"extra":1e400)"), false},
        {R"({"extra":{"b":[]},"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":1})", true},
        {withEntry(std::string(entryKeys) + R"(,"author":null)"), false},
        {withEntry(R"("confidentiality":"low","has_tests":false)"), false},        // missing keys
        {withEntry(std::string(entryKeys).replace(19, 3, "top")), false},          // unknown confidentiality
        {withEntry(std::string(entryKeys) + R"(,"updated_at":"2025-01-02")"), false},
        // Every year a date text holds, and none beyond.
        {R"({"generated_at":"0001-01-01T00:00:00Z","prompts":[],"version":1})", true},
        {withEntry(std::string(entryKeys) + R"(,"updated_at":"9999-12-31T23:59:59Z")"), true},
        {withEntry(std::string(entryKeys) + R"(,"updated_at":"3000-01-01T00:00:00+01:00")"), true},
        {R"({"generated_at":"0000-12-31T23:59:59Z","prompts":[],"version":1})", false},
        {withEntry(std::string(entryKeys) + R"(,"updated_at":"9999-12-31T23:59:59-00:01")"), false},
        {withEntry(std::string(entryKeys) + R"(,"author":"\ud83d")"), false},       // lone surrogate
        {withEntry(std::string(entryKeys) + R"(,"author":"\x")"), false},
        {withEntry(std::string(entryKeys) + ",\"author\":\"a\tb\""), false},        // raw control character
        {withEntry(std::string(entryKeys) + R"(,"has_tests":1)"), false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":1.0})", false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":9223372036854775808})", false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":-9223372036854775808})", true},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":01})", false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[],"version":1} x)", false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[,],"version":1})", false},
        {R"({"generated_at":"2025-01-02T03:04:05Z","prompts":{},"version":1})", false},
        {R"({"prompts":[],"version":1})", false},
        {R"([])", false},
        {"", false},
        {"\xEF\xBB\xBF{\"generated_at\":\"2025-01-02T03:04:05Z\",\"prompts\":[],\"version\":1}", false},
    };
    for (const Case& c : cases) {
        // The fast reader accepts exactly the plain cases.
        EXPECT_EQ(index_codec::decode(c.text).has_value(), c.plain) << c.text;
        // On every case the public read gives the general reader's index or its message, word for
        // word.
        EXPECT_EQ(publicDecoding(c.text), generalDecoding(c.text)) << c.text;
        // Rewriting entry by entry gives the bytes of decoding and encoding, or leaves the
        // text to that road.
        for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
            const auto rewritten = index_codec::reencode(c.text, style);
            if (c.plain) {
                ASSERT_TRUE(rewritten) << c.text;
                // For plain text, rewriting must equal a full decode followed by encode in that
                // style.
                EXPECT_EQ(*rewritten, index_codec::decode(c.text)->encode(style)) << c.text;
            } else {
                EXPECT_FALSE(rewritten) << c.text;
            }
        }
    }
    // Entries before the date cannot be written as they come.
    const std::string dateLast = R"({"prompts":[{)" + std::string(entryKeys) +
                                 R"(}],"generated_at":"2025-01-02T03:04:05Z","version":1})";
    // decode accepts the members in any order, but the output puts generated_at before prompts, so
    // reencode declines rather than holding the entries back.
    ASSERT_TRUE(index_codec::decode(dateLast));
    EXPECT_FALSE(index_codec::reencode(dateLast, json::Style::pretty));
}

}  // namespace
}  // namespace velto
