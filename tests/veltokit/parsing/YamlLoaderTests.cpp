/*
 * Exercises YamlLoader through gtest: loading text into NodePtr trees, resolving plain scalars to
 * typed kinds, keeping each scalar's source text, style and tag, sharing nodes through aliases,
 * and refusing duplicate keys, malformed input and input beyond LoadLimits. Small helpers load
 * text with optional limits, pull out the scalar under one key, or capture the YamlError a load
 * throws. Parameterized suites pair a snippet with an expected result held in a variant, and a
 * visitor picks which accessor to check. The limit tests build large or hostile texts in code and
 * check where each limit first trips.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "support/BuildKind.hpp"
#include "veltokit/parsing/YamlLoader.hpp"

namespace velto::yaml {
namespace {

// A fresh loader per call, so no state carries over between loads; default LoadLimits apply unless
// the caller passes raised or lowered ones.
NodePtr load(std::string_view text, LoadLimits limits = {}) { return YamlLoader(limits).load(text); }

// The node under "v" in the one-line document "v: <yaml>".
NodePtr valueOf(const std::string& yaml) {
    // Wrapping the snippet as a one-key mapping makes it resolve as a value in block context, the
    // same way it would appear in a real file.
    NodePtr root = load("v: " + yaml + "\n");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; a failure here is recorded and the null check below guards the dereference.
    EXPECT_TRUE(root && root->isMapping()) << yaml;
    if (!root) return nullptr;
    NodePtr v = root->find("v");
    EXPECT_TRUE(v && v->isScalar()) << yaml;
    return v;
}

// Returns the thrown YamlError by value so a test can compare its kind, message, line and column
// after the call.
YamlError loadError(std::string_view text, LoadLimits limits = {}) {
    try {
        load(text, limits);
    } catch (const YamlError& e) {
        return e;
    }
    // ADD_FAILURE marks the test failed without aborting, so a text that loads is reported with
    // its content rather than crashing on a missing error.
    ADD_FAILURE() << "no error for: " << text;
    return YamlError::secondDocument(0, 0);
}

// Shorthands for the float and integer edge values used as expected results below.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Wraps expected text in its own type so the variant can tell text from the other alternatives.
struct Text {
    std::string value;
};
struct Null {};
// Stands for "resolves to some timestamp"; the exact fields are checked separately in
// TimestampParts.
struct AnyTimestamp {};
using Expected = std::variant<Text, bool, std::int64_t, double, Null, AnyTimestamp>;

// One parameter of ScalarTyping: the scalar as written after "v: " and what it must resolve to.
struct TypingCase {
    std::string yaml;
    Expected expected;
};

// gtest finds this PrintTo through argument lookup and uses it to print the parameter in failure
// output, showing the line as it is loaded.
void PrintTo(const TypingCase& c, std::ostream* os) { *os << "v: " << c.yaml; }

class ScalarTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(ScalarTyping, ResolvesLikeYaml11) {
    const TypingCase& c = GetParam();
    NodePtr v = valueOf(c.yaml);
    ASSERT_TRUE(v);
    // The visitor's alternative selects the branch at compile time, so each case checks the kind
    // tag and then the one typed accessor that fits it.
    std::visit(
        [&](const auto& want) {
            using T = std::decay_t<decltype(want)>;
            if constexpr (std::is_same_v<T, Text>) {
                ASSERT_EQ(v->kind(), ScalarKind::text);
                ASSERT_TRUE(v->asText());
                EXPECT_EQ(*v->asText(), want.value);
            } else if constexpr (std::is_same_v<T, bool>) {
                ASSERT_EQ(v->kind(), ScalarKind::boolean);
                EXPECT_EQ(*v->asBool(), want);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                ASSERT_EQ(v->kind(), ScalarKind::integer);
                EXPECT_EQ(*v->asInt(), want);
            } else if constexpr (std::is_same_v<T, double>) {
                ASSERT_EQ(v->kind(), ScalarKind::floating);
                // NaN never compares equal to itself, so an expected NaN is checked with isnan
                // instead of EXPECT_EQ.
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(*v->asFloat()));
                } else {
                    EXPECT_EQ(*v->asFloat(), want);
                }
            } else if constexpr (std::is_same_v<T, Null>) {
                EXPECT_EQ(v->kind(), ScalarKind::null);
                EXPECT_TRUE(v->isNull());
            } else {
                EXPECT_EQ(v->kind(), ScalarKind::timestamp);
                EXPECT_TRUE(v->asTimestamp());
            }
            // Only the resolved view is offered.
            if constexpr (!std::is_same_v<T, Text>) {
                EXPECT_FALSE(v->asText());
            }
        },
        c.expected);
}

// Case of the word matters: all-lower, capitalised and all-upper forms resolve, but mixed case
// such as "oN", single letters and words followed by more text stay text.
INSTANTIATE_TEST_SUITE_P(
    Booleans, ScalarTyping,
    ::testing::Values(TypingCase{"No", false}, TypingCase{"yes", true}, TypingCase{"Yes", true},
                    TypingCase{"YES", true}, TypingCase{"true", true}, TypingCase{"False", false},
                    TypingCase{"ON", true}, TypingCase{"off", false}, TypingCase{"Off", false},
                    TypingCase{"oN", Text{"oN"}}, TypingCase{"y", Text{"y"}}, TypingCase{"n", Text{"n"}},
                    TypingCase{"Y", Text{"Y"}}, TypingCase{"No way", Text{"No way"}}));

// Sexagesimal forms multiply by 60 per colon: "12:30" is 12*60+30 = 750 and "1:30:00" is
// 1*3600+30*60 = 5400. A leading 0 means octal, so "010" is 8. The limits are exact:
// 153722867280912930*60+7 is int64Max, and ":08" is one past it, so that stays text; "12:60" has a
// field of 60 and "0:30" begins with 0, so both stay text.
INSTANTIATE_TEST_SUITE_P(
    Integers, ScalarTyping,
    ::testing::Values(TypingCase{"2024", std::int64_t{2024}}, TypingCase{"12:30", std::int64_t{750}},
                    TypingCase{"1:30:00", std::int64_t{5400}}, TypingCase{"-1:30", std::int64_t{-90}},
                    TypingCase{"0", std::int64_t{0}}, TypingCase{"-0", std::int64_t{0}},
                    TypingCase{"+12", std::int64_t{12}}, TypingCase{"010", std::int64_t{8}},
                    TypingCase{"0o17", std::int64_t{15}}, TypingCase{"0_7", std::int64_t{7}},
                    TypingCase{"0x1A", std::int64_t{26}}, TypingCase{"-0x1a", std::int64_t{-26}},
                    TypingCase{"0b1010", std::int64_t{10}}, TypingCase{"1_000", std::int64_t{1000}},
                    TypingCase{"9223372036854775807", int64Max}, TypingCase{"-9223372036854775808", int64Min},
                    TypingCase{"-0x8000000000000000", int64Min}, TypingCase{"153722867280912930:07", int64Max},
                    // Integer forms whose value does not fit are text, not floats.
                    TypingCase{"9223372036854775808", Text{"9223372036854775808"}},
                    TypingCase{"99999999999999999999", Text{"99999999999999999999"}},
                    TypingCase{"0x8000000000000000", Text{"0x8000000000000000"}},
                    TypingCase{"153722867280912930:08", Text{"153722867280912930:08"}},
                    TypingCase{"12:60", Text{"12:60"}}, TypingCase{"0:30", Text{"0:30"}},
                    TypingCase{"0x", Text{"0x"}}, TypingCase{"0b_", Text{"0b_"}}, TypingCase{"0xG", Text{"0xG"}},
                    TypingCase{"12abc", Text{"12abc"}}));

// Unlike integers, an overflowing exponent such as "1e999" becomes infinity rather than text. "08"
// is not valid octal, so it falls through to a float; "1:30.5" is 1*60+30.5 = 90.5. NaN takes no
// sign and only the three listed casings, so ".Nan" and "-.nan" stay text.
INSTANTIATE_TEST_SUITE_P(
    Floats, ScalarTyping,
    ::testing::Values(TypingCase{"1.0", 1.0}, TypingCase{"08", 8.0}, TypingCase{"1e3", 1000.0},
                    TypingCase{"-1.5E-2", -0.015}, TypingCase{".5", 0.5}, TypingCase{"-.5", -0.5},
                    TypingCase{"1.", 1.0}, TypingCase{"1_000.25", 1000.25}, TypingCase{"1:30.5", 90.5},
                    TypingCase{"1e999", inf}, TypingCase{".inf", inf}, TypingCase{"-.Inf", -inf},
                    TypingCase{"+.INF", inf}, TypingCase{".nan", nan}, TypingCase{".NaN", nan},
                    TypingCase{".NAN", nan}, TypingCase{".Nan", Text{".Nan"}}, TypingCase{"-.nan", Text{"-.nan"}},
                    TypingCase{"inf", Text{"inf"}}, TypingCase{"1.2.3", Text{"1.2.3"}}, TypingCase{"1e", Text{"1e"}},
                    TypingCase{".", Text{"."}}));

// An empty value resolves to null. A date alone needs two-digit month and day, a date with a time
// needs hours, minutes and seconds, the calendar is checked (2024-02-29 is a leap day, 2025-02-30
// is not), hour 24 is refused, and the zone letter must be an upper-case Z.
INSTANTIATE_TEST_SUITE_P(
    NullsAndTimestamps, ScalarTyping,
    ::testing::Values(TypingCase{"~", Null{}}, TypingCase{"null", Null{}}, TypingCase{"Null", Null{}},
                    TypingCase{"NULL", Null{}}, TypingCase{"", Null{}}, TypingCase{"nULL", Text{"nULL"}},
                    TypingCase{"2025-01-15", AnyTimestamp{}}, TypingCase{"2025-01-15 10:30:00", AnyTimestamp{}},
                    TypingCase{"2025-01-15T10:30:00Z", AnyTimestamp{}}, TypingCase{"2024-02-29", AnyTimestamp{}},
                    TypingCase{"2025-01-15 10:30", Text{"2025-01-15 10:30"}},
                    TypingCase{"2025-1-5", Text{"2025-1-5"}}, TypingCase{"2025-02-30", Text{"2025-02-30"}},
                    TypingCase{"2025-13-01", Text{"2025-13-01"}},
                    TypingCase{"2025-01-15 24:00:00", Text{"2025-01-15 24:00:00"}},
                    TypingCase{"2025-01-15T10:30:00z", Text{"2025-01-15T10:30:00z"}}));

// Quoting always yields text. A tag outside the core set, the bare "!" tag and !!binary also leave
// text, while a core tag forces its type even on a quoted scalar. When the content does not fit
// the core tag, the scalar stays text rather than failing the load.
INSTANTIATE_TEST_SUITE_P(
    QuotedAndTagged, ScalarTyping,
    ::testing::Values(TypingCase{"\"2024\"", Text{"2024"}}, TypingCase{"'yes'", Text{"yes"}},
                    TypingCase{"\"\"", Text{""}}, TypingCase{"'~'", Text{"~"}}, TypingCase{"abc", Text{"abc"}},
                    TypingCase{"!!str 123", Text{"123"}}, TypingCase{"!!str", Text{""}},
                    TypingCase{"!foo 123", Text{"123"}}, TypingCase{"! 123", Text{"123"}},
                    TypingCase{"!!binary 123", Text{"123"}}, TypingCase{"!!int \"123\"", std::int64_t{123}},
                    TypingCase{"!!int 0x10", std::int64_t{16}}, TypingCase{"!!float 1", 1.0},
                    TypingCase{"!!bool yes", true}, TypingCase{"!!null ''", Null{}},
                    TypingCase{"!!timestamp 2025-01-15", AnyTimestamp{}},
                    TypingCase{"!<tag:yaml.org,2002:int> 42", std::int64_t{42}},
                    // A core tag whose content does not fit it leaves the text as it is.
                    TypingCase{"!!int abc", Text{"abc"}}, TypingCase{"!!float 0x10", Text{"0x10"}},
                    TypingCase{"!!bool y", Text{"y"}}, TypingCase{"!!null x", Text{"x"}},
                    TypingCase{"!!int 99999999999999999999", Text{"99999999999999999999"}}));

TEST(YamlScalars, KeepSourceStyleAndTag) {
    // Covers each scalar style in turn: plain, single-quoted with a doubled quote, double-quoted
    // with an escape, literal and folded blocks, and a plain scalar with a shorthand tag.
    NodePtr root = load("plain: 123\nsingle: 'a''b'\ndouble: \"x\\ty\"\nliteral: |\n  123\nfolded: >\n  a\n  b\n"
                        "tagged: !!str 7\n");
    ASSERT_TRUE(root);
    struct Want {
        const char* key;
        const char* source;
        ScalarStyle style;
        const char* tag;
    };
    // The source is the content after unquoting, unescaping and folding, so "a''b" becomes a'b and
    // the folded lines join with a space; block scalars keep their final newline. Shorthand tags
    // are stored in expanded form, and an untagged scalar has an empty tag.
    for (const Want& w : {Want{"plain", "123", ScalarStyle::plain, ""}, Want{"single", "a'b", ScalarStyle::quoted, ""},
                          Want{"double", "x\ty", ScalarStyle::quoted, ""},
                          Want{"literal", "123\n", ScalarStyle::block, ""},
                          Want{"folded", "a b\n", ScalarStyle::block, ""},
                          Want{"tagged", "7", ScalarStyle::plain, "tag:yaml.org,2002:str"}}) {
        NodePtr v = root->find(w.key);
        ASSERT_TRUE(v) << w.key;
        EXPECT_EQ(v->source(), w.source) << w.key;
        EXPECT_EQ(v->style(), w.style) << w.key;
        EXPECT_EQ(v->tag(), w.tag) << w.key;
    }
    // The plain "123" resolves to an integer, while the literal block with the same digits stays
    // text because block style never resolves.
    EXPECT_EQ(*root->find("plain")->asInt(), 123);
    EXPECT_EQ(root->find("literal")->kind(), ScalarKind::text);
}

TEST(YamlScalars, BuiltNodesFollowTheSameRules) {
    // Node::scalar applies the same resolution as the loader: plain "yes" is a boolean, quoted or
    // block content stays text, and a core tag converts even quoted content.
    EXPECT_TRUE(*Node::scalar("yes", ScalarStyle::plain)->asBool());
    EXPECT_EQ(*Node::scalar("yes", ScalarStyle::quoted)->asText(), "yes");
    EXPECT_EQ(*Node::scalar("7", ScalarStyle::block)->asText(), "7");
    EXPECT_EQ(*Node::scalar("7", ScalarStyle::quoted, "tag:yaml.org,2002:int")->asInt(), 7);
    // A mapping built by hand answers hasTextKeys and find like a loaded one.
    NodePtr map = Node::mapping({{Node::scalar("k", ScalarStyle::plain), Node::sequence({})}});
    EXPECT_TRUE(map->hasTextKeys());
    EXPECT_TRUE(map->find("k")->isSequence());
}

TEST(YamlScalars, TimestampParts) {
    struct Case {
        const char* yaml;
        Timestamp want;
    };
    // Each expected Timestamp is written with its fields in order; the later ones carry the
    // fraction in nanoseconds and the zone offset in minutes. ".10" becomes 100000000 ns, "-5" and
    // "-05:00" both become -300, "+01:30" becomes 90, and digits past the ninth are dropped, so
    // ".123456789123" keeps 123456789. A lower-case "t" separator and spaces or tabs before the
    // zone are accepted.
    const Case cases[] = {
        {"2025-01-15", {2025, 1, 15}},
        {"2025-01-15 10:30:00", {2025, 1, 15, true, 10, 30, 0}},
        {"2025-01-15T10:30:00Z", {2025, 1, 15, true, 10, 30, 0, 0, true, 0}},
        {"2001-12-14t21:59:43.10-05:00", {2001, 12, 14, true, 21, 59, 43, 100000000, true, -300}},
        {"2001-12-14 21:59:43.10 -5", {2001, 12, 14, true, 21, 59, 43, 100000000, true, -300}},
        {"2001-2-3 4:05:06.123456789123 +01:30", {2001, 2, 3, true, 4, 5, 6, 123456789, true, 90}},
        {"2001-12-14 \t 21:59:43 Z", {2001, 12, 14, true, 21, 59, 43, 0, true, 0}},
    };
    for (const Case& c : cases) {
        NodePtr v = valueOf(c.yaml);
        ASSERT_TRUE(v && v->asTimestamp()) << c.yaml;
        EXPECT_EQ(*v->asTimestamp(), c.want) << c.yaml;
    }
}

TEST(YamlStructure, MappingKeepsFileOrderAndEveryKey) {
    // Keys are laid out out of alphabetical order, so the order check shows that pairs() keeps
    // file order rather than sorting.
    NodePtr root = load("b: 1\na: two\nc:\n  - x\n  - 3\n");
    ASSERT_TRUE(root && root->isMapping());
    ASSERT_EQ(root->pairs().size(), 3u);
    EXPECT_EQ(root->pairs()[0].key->source(), "b");
    EXPECT_EQ(root->pairs()[1].key->source(), "a");
    EXPECT_EQ(root->pairs()[2].key->source(), "c");
    EXPECT_TRUE(root->hasTextKeys());
    NodePtr c = root->find("c");
    ASSERT_TRUE(c && c->isSequence());
    ASSERT_EQ(c->items().size(), 2u);
    EXPECT_EQ(*c->items()[0]->asText(), "x");
    EXPECT_EQ(*c->items()[1]->asInt(), 3);
    // find returns null for a key that is absent and for any node that is not a mapping.
    EXPECT_FALSE(root->find("missing"));
    EXPECT_FALSE(c->find("x"));  // not a mapping
}

TEST(YamlStructure, KeysAreTypedLikeValues) {
    // A key such as on, yes or 1 is not text, and a collection may be a key.
    NodePtr root = load("title: a\non: b\n1: c\n\"2\": d\n? [x, y]\n: e\n");
    ASSERT_TRUE(root);
    // One key that resolves to something other than text is enough to make hasTextKeys false for
    // the whole mapping.
    EXPECT_FALSE(root->hasTextKeys());
    ASSERT_EQ(root->pairs().size(), 5u);
    EXPECT_TRUE(root->pairs()[1].key->asBool());
    EXPECT_TRUE(root->pairs()[2].key->asInt());
    EXPECT_TRUE(root->pairs()[4].key->isSequence());
    // find matches only text keys, so the boolean key written "on" and the integer key written "1"
    // are not found by their spelling, while the quoted "2" is.
    EXPECT_FALSE(root->find("on"));
    EXPECT_FALSE(root->find("1"));
    EXPECT_EQ(*root->find("2")->asText(), "d");
    // An empty mapping has no keys that fail the test, so hasTextKeys holds; a sequence has no
    // keys at all and reports false.
    EXPECT_TRUE(load("{}")->hasTextKeys());
    EXPECT_FALSE(load("[a]")->hasTextKeys());
}

TEST(YamlStructure, NestedFlowCollections) {
    // Flow collections nest inside one another, and empty [] and {} still produce a sequence and a
    // mapping with no members.
    NodePtr root = load("{a: [1, {b: c, d: [yes, '']}], e: [], f: {}}");
    ASSERT_TRUE(root && root->isMapping());
    NodePtr a = root->find("a");
    ASSERT_TRUE(a && a->isSequence());
    ASSERT_EQ(a->items().size(), 2u);
    EXPECT_EQ(*a->items()[0]->asInt(), 1);
    NodePtr inner = a->items()[1];
    ASSERT_TRUE(inner->isMapping());
    EXPECT_EQ(*inner->find("b")->asText(), "c");
    NodePtr d = inner->find("d");
    ASSERT_EQ(d->items().size(), 2u);
    EXPECT_TRUE(*d->items()[0]->asBool());
    EXPECT_EQ(*d->items()[1]->asText(), "");
    EXPECT_TRUE(root->find("e")->isSequence() && root->find("e")->items().empty());
    EXPECT_TRUE(root->find("f")->isMapping() && root->find("f")->pairs().empty());
}

// A key written twice in one mapping is refused at the repeat, naming both places, by both
// roads alike (the fast road leaves such a text to libyaml).
TEST(YamlDuplicateKeys, AreRefusedNamingBothPlaces) {
    // Each case pairs a document with the exact message expected from both loading roads.
    struct Case {
        std::string yaml;
        std::string message;
    };
    // Columns count characters, not bytes: in the é case the second é sits after 16 characters, so
    // column 17, although é takes two bytes in UTF-8. The message quotes the repeat as it is
    // written, and an alias used as a key counts under the text it refers to.
    const std::vector<Case> cases = {
        {"a: 1\nb: x\na: 2\n", "found duplicate key 'a' at line 3, column 1 (first at line 1, column 1)"},
        {"t:\n  - k: 1\n    k: 2\n", "found duplicate key 'k' at line 3, column 5 (first at line 2, column 5)"},
        {"m: {x: 1, y: 2, x: 3}\n", "found duplicate key 'x' at line 1, column 17 (first at line 1, column 5)"},
        {"m: {\u00e9: 1, x: 2, \u00e9: 3}\n", "found duplicate key '\u00e9' at line 1, column 17 (first at line 1, column 5)"},
        // Keys are the same text: quoting, a tag or canonical equivalence makes no other key.
        {"a: 1\n\"a\": 2\n", "found duplicate key 'a' at line 2, column 1 (first at line 1, column 1)"},
        {"'1': 1\n1: 2\n", "found duplicate key '1' at line 2, column 1 (first at line 1, column 1)"},
        {"!!str a: 1\na: 2\n", "found duplicate key 'a' at line 2, column 1 (first at line 1, column 1)"},
        {"\u00e9: 1\n\"e\\u0301\": 2\n", "found duplicate key 'e\u0301' at line 2, column 1 (first at line 1, column 1)"},
        {"k: &k key\n*k : 1\nkey: 2\n", "found duplicate key 'key' at line 3, column 1 (first at line 2, column 1)"},
        {"<<: 1\n<<: 2\n", "found duplicate key '<<' at line 2, column 1 (first at line 1, column 1)"},
        {"~: 1\n'~': 2\n", "found duplicate key '~' at line 2, column 1 (first at line 1, column 1)"},
        // The first repeat in the file is reported, whichever mapping closes first.
        {"a: 1\na: 2\nb:\n  c: 1\n  c: 2\n", "found duplicate key 'a' at line 2, column 1 (first at line 1, column 1)"},
    };
    for (const Case& c : cases) {
        // Runs every case through load and loadWithLibyaml so the two roads must agree on kind and
        // message alike.
        for (const bool general : {false, true}) {
            try {
                general ? YamlLoader().loadWithLibyaml(c.yaml) : YamlLoader().load(c.yaml);
                ADD_FAILURE() << "loaded: " << c.yaml;
            } catch (const YamlError& e) {
                EXPECT_EQ(e.kind(), YamlErrorKind::duplicateKey) << c.yaml;
                EXPECT_EQ(e.message(), c.message) << c.yaml;
            }
        }
    }
    // Lines count from the line the caller names as the first.
    try {
        YamlLoader({}, 2).load("a: 1\nb: 2\na: 3\n");
        ADD_FAILURE() << "loaded";
    } catch (const YamlError& e) {
        EXPECT_EQ(e.message(), "found duplicate key 'a' at line 4, column 1 (first at line 2, column 1)");
    }

    // Other texts are other keys, whatever YAML 1.1 types them as; keys that are collections
    // are never the same key as another.
    for (const char* yaml : {"a: 1\nA: 2\n", "1: 1\n01: 2\n", "yes: 1\ntrue: 2\n", "a: 1\n'a ': 2\n",
                             "? [a]\n: 1\n? [a]\n: 2\n", "? {a: 1}\n: 1\n? {a: 1}\n: 2\n", "a: {b: 1}\nc: {b: 1}\n",
                             "- {a: 1}\n- {a: 2}\n"}) {
        EXPECT_NO_THROW(YamlLoader().load(yaml)) << yaml;
        EXPECT_NO_THROW(YamlLoader().loadWithLibyaml(yaml)) << yaml;
    }
}

// Found with a hash table past a few keys: a mapping of 100,000 keys is read in time in
// proportion to them (compared in pairs, it would take billions of comparisons), and its
// repeat is found.
TEST(YamlDuplicateKeys, AreFoundAmongVeryManyKeys) {
    // A smaller count is used when testing::sanitized is set; the default node limit is raised,
    // since 100,000 pairs make twice as many nodes plus the root.
    const int count = testing::sanitized ? 20'000 : 100'000;
    LoadLimits limits;
    limits.maxNodes = 1'000'000;
    limits.maxBytes = 8 << 20;
    std::string keys;
    // Keys key0 to key{count-1}, one per line, then the last key again, so the repeat lands on
    // line count+1 and its first occurrence on line count.
    for (int i = 0; i < count; ++i) keys += "key" + std::to_string(i) + ": v\n";
    const std::string last = "key" + std::to_string(count - 1);
    const auto time = testing::cpuTimeOf([&] {
        try {
            YamlLoader(limits).load(keys + last + ": w\n");
            ADD_FAILURE() << "loaded";
        } catch (const YamlError& e) {
            EXPECT_EQ(e.message(), "found duplicate key '" + last + "' at line " + std::to_string(count + 1) +
                                       ", column 1 (first at line " + std::to_string(count) + ", column 1)");
        }
    });
    // The allowed CPU time is scaled by testing::slowerBy for builds that run slower.
    EXPECT_LT(time, std::chrono::seconds(3) * testing::slowerBy);
}

TEST(YamlStructure, MergeKeyIsAnOrdinaryKey) {
    // The "<<" key is kept as a plain text key holding the aliased node; nothing from base is
    // merged into use.
    NodePtr root = load("base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\n");
    NodePtr use = root->find("use");
    ASSERT_TRUE(use);
    EXPECT_TRUE(use->hasTextKeys());
    EXPECT_FALSE(use->find("x"));
    // Pointer equality: the alias yields the very node anchored as base, not a copy.
    EXPECT_EQ(use->find("<<"), root->find("base"));
    EXPECT_EQ(*use->find("y")->asInt(), 2);
}

TEST(YamlStructure, EmptyStreamIsNoDocument) {
    // An empty stream, or one of only comments and blanks, returns a null pointer rather than a
    // node.
    EXPECT_EQ(load(""), nullptr);
    EXPECT_EQ(load("# only a comment\n\n   \n"), nullptr);
    // A document that is present but empty is a null scalar, which callers can tell apart.
    for (const char* text : {"---\n", "~", "--- # nothing\n...\n"}) {
        NodePtr root = load(text);
        ASSERT_TRUE(root) << text;
        EXPECT_TRUE(root->isNull()) << text;
    }
    EXPECT_EQ(*load("just text")->asText(), "just text");
}

TEST(YamlAliases, ShareTheAnchoredNode) {
    // Aliases of both a mapping and a scalar are checked; the scalar alias keeps the resolved
    // integer 0x10 = 16.
    NodePtr root = load("defaults: &d\n  tone: calm\n  n: 3\nfirst: *d\nsecond: *d\nnum: &n 0x10\ncopy: *n\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->find("first"), root->find("defaults"));
    EXPECT_EQ(root->find("second"), root->find("defaults"));
    EXPECT_EQ(*root->find("copy")->asInt(), 16);
    EXPECT_EQ(root->find("copy"), root->find("num"));
}

TEST(YamlAliases, RefersToTheLatestAnchorOfThatName) {
    // Anchor names may be reused; each alias binds to the most recent anchor of that name seen so
    // far in the text.
    NodePtr root = load("a: &x 1\nb: *x\nc: &x two\nd: *x\ne: &x [&x inner, *x]\nf: *x\n");
    EXPECT_EQ(*root->find("b")->asInt(), 1);
    EXPECT_EQ(*root->find("d")->asText(), "two");
    NodePtr e = root->find("e");
    // Inside e the inner anchor is the latest; it stays the latest after e ends.
    EXPECT_EQ(*e->items()[1]->asText(), "inner");
    EXPECT_EQ(*root->find("f")->asText(), "inner");
}

TEST(YamlAliases, AliasAsKeyUsesTheAnchoredScalar) {
    // The alias key resolves to the anchored scalar's text, so find("title") reaches the value
    // paired with it.
    NodePtr root = load("k: &k title\n*k : value\n");
    EXPECT_EQ(*root->find("title")->asText(), "value");
}

// One parameter of YamlErrors: a name for output, the failing text, and the expected kind and full
// message.
struct ErrorCase {
    const char* name;
    std::string yaml;
    YamlErrorKind kind;
    std::string message;
};

// Prints only the case name, so failure output stays short even for texts with control bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class YamlErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(YamlErrors, ReportProblemAndPosition) {
    const ErrorCase& c = GetParam();
    YamlError e = loadError(c.yaml);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YamlErrors,
    ::testing::Values(
        ErrorCase{"TabIndentation", "title: a\nmeta:\n\tb: 1\n", YamlErrorKind::syntax,
                  "found character that cannot start any token while scanning for the next token at line 3, column 1"},
        ErrorCase{"UnknownEscape", "a: 1\nb: 2\nc: \"x\\qy\"\n", YamlErrorKind::syntax,
                  "found unknown escape character while parsing a quoted scalar at line 3, column 6"},
        ErrorCase{"UnclosedQuote", "a: \"abc\nb: 1\n", YamlErrorKind::syntax,
                  "found unexpected end of stream while scanning a quoted scalar at line 3, column 1"},
        ErrorCase{"UnclosedFlow", "a: [1, 2\n", YamlErrorKind::syntax,
                  "did not find expected ',' or ']' while parsing a flow sequence at line 2, column 1"},
        ErrorCase{"SecondDocument", "a: 1\n--- \nb: 2\n", YamlErrorKind::secondDocument,
                  "expected a single document but found another document at line 2, column 1"},
        ErrorCase{"EmptySecondDocument", "a: 1\n--- # more\n", YamlErrorKind::secondDocument,
                  "expected a single document but found another document at line 2, column 1"},
        ErrorCase{"UndefinedAlias", "a: 1\nb: *nope\n", YamlErrorKind::undefinedAlias,
                  "found undefined alias 'nope' at line 2, column 4"},
        ErrorCase{"RecursiveAlias", "a: &x [1, *x]\n", YamlErrorKind::recursiveAlias,
                  "found alias 'x' inside the node it refers to at line 1, column 11"},
        ErrorCase{"InvalidUtf8", "a: \xc3\xa9\nb: \xff\n", YamlErrorKind::syntax,
                  "invalid leading UTF-8 octet #FF at line 2, column 4"},
        ErrorCase{"ControlCharacter", std::string("a: x\r\nb: \x01\n"), YamlErrorKind::syntax,
                  "control characters are not allowed #01 at line 2, column 4"},
        ErrorCase{"NulByte", std::string("a: x\0y\n", 7), YamlErrorKind::syntax,
                  "control characters are not allowed #00 at line 1, column 5"}));

TEST(YamlErrors, CarryLineAndColumn) {
    // YamlError compares equal to one built with the same problem, context, line and column, which
    // lets later tests check a whole error at once.
    YamlError e = loadError("a: 1\nb: 2\nc: \"x\\qy\"\n");
    EXPECT_EQ(e.line(), 3u);
    EXPECT_EQ(e.column(), 6u);
    EXPECT_EQ(e, YamlError::syntax("found unknown escape character", "while parsing a quoted scalar", 3, 6));
}

// A document whose aliases nest nine-fold per level: tiny text, astronomically many
// nodes once expanded.
std::string billionLaughs(int levels) {
    // Nine plain scalars at level 0; each further level is a sequence of nine aliases of the level
    // before, so level k expands to about 9^(k+1) scalars.
    std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= levels; ++i) {
        std::string prev = "*l" + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    return text;
}

TEST(YamlLimits, AliasExpansionIsBounded) {
    YamlError e = loadError(billionLaughs(30));
    EXPECT_EQ(e.kind(), YamlErrorKind::tooManyAliasNodes);
    EXPECT_EQ(e.message(), "found aliases that expand to more than 100000 nodes at line 6, column 10");

    // Every alias counts the whole node it refers to: [1, 2, 3] is four nodes.
    const std::string five = "a: &a [1, 2, 3]\nb: [*a, *a, *a, *a, *a]\n";
    LoadLimits limits;
    limits.maxAliasNodes = 20;
    EXPECT_NO_THROW(load(five, limits));
    EXPECT_EQ(loadError("a: &a [1, 2, 3]\nb: [*a, *a, *a, *a, *a, *a]\n", limits).kind(),
              YamlErrorKind::tooManyAliasNodes);

    // Many aliases of a small node stay fine.
    std::string many = "s: &s word\nlist:\n";
    // Each alias of a one-node scalar counts one, so 50000 of them stay under the default node
    // limit of 100000.
    for (int i = 0; i < 50000; ++i) many += "  - *s\n";
    EXPECT_EQ(load(many)->find("list")->items().size(), 50000u);
}

// Aliases of a long scalar are few nodes but many bytes for whoever copies the texts:
// the bytes they expand to have their own limit, charged as each alias is met.
TEST(YamlLimits, AliasBytesAreBounded) {
    // One scalar of 100 KB named 2,000 times: 200 MB once copied, 2,001 nodes.
    std::string named = "text: &a " + std::string(100'000, 'A') + "\ntags: [*a";
    for (int i = 1; i < 2000; ++i) named += ", *a";
    named += "]\n";
    YamlError e = loadError(named);
    EXPECT_EQ(e.kind(), YamlErrorKind::tooManyAliasBytes);
    // The 42nd alias passes 4 MiB (41 x 100,000 bytes still fit).
    EXPECT_EQ(e.message(), "found aliases that expand to more than 4194304 bytes at line 2, column " +
                               std::to_string(8 + 41 * 4));

    // Nested sequences of aliases (billion laughs) of a kilobyte scalar: below the node
    // limit, far beyond the byte limit.
    std::string laughs = "s: &s " + std::string(1000, 'x') + "\nl0: &l0 [*s, *s, *s, *s, *s, *s, *s, *s, *s]\n";
    for (int i = 1; i <= 6; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) laughs += (j ? ", " : "") + prev;
        laughs += "]\n";
    }
    e = loadError(laughs);
    EXPECT_EQ(e.kind(), YamlErrorKind::tooManyAliasBytes);
    EXPECT_EQ(e.line(), 5u);  // l3: nine aliases of 729 kB each, 8,298 nodes so far
    LoadLimits generous;
    generous.maxAliasBytes = std::numeric_limits<std::size_t>::max();
    // With no byte limit, the node limit trips instead, on l5 where the first alias of l4 brings
    // the count past 100000.
    EXPECT_EQ(loadError(laughs, generous).kind(), YamlErrorKind::tooManyAliasNodes);

    // Every alias counts the bytes of every scalar it expands to, keys, nested aliases
    // and scalars that are not text included: "key", "v", "n", "12", "x" and "yz" are 10
    // bytes, and the alias of "yz" inside costs 2 itself.
    const std::string ten = "s: &s yz\na: &a {key: v, n: [12, x, *s]}\n";
    LoadLimits limits;
    limits.maxAliasBytes = 22;
    EXPECT_NO_THROW(load(ten + "b: [*a, *a]\n", limits));
    e = loadError(ten + "b: [*a, *a, *a]\n", limits);
    EXPECT_EQ(e, YamlError::tooManyAliasBytes(22, 3, 13));
    // An alias used as a key counts too.
    limits.maxAliasBytes = 2;
    // The key alias costs 2, within the limit of 2; the value alias on the next line brings the
    // total to 4.
    EXPECT_NO_THROW(load("s: &s yz\n*s : 1\n", limits));
    EXPECT_EQ(loadError("s: &s yz\n*s : 1\nt: *s\n", limits).kind(), YamlErrorKind::tooManyAliasBytes);

    // A long text that is its own anchor, named a few times, stays fine: half a
    // mebibyte reused by several tests.
    std::string reused = "doc: &d \"" + std::string(512 * 1024, 'x') + "\"\ntests:\n";
    for (int i = 0; i < 7; ++i) reused += "  - *d\n";
    EXPECT_EQ(load(reused)->find("tests")->items().size(), 7u);
}

TEST(YamlLimits, NestingIsBounded) {
    std::string deep(100000, '[');
    // The error names the 129th opening bracket, the first level past the default of 128.
    YamlError e = loadError(deep);
    EXPECT_EQ(e.kind(), YamlErrorKind::tooDeep);
    EXPECT_EQ(e.message(), "found nesting deeper than 128 levels at line 1, column 129");

    std::string atLimit = std::string(128, '[') + std::string(128, ']');
    NodePtr root = load(atLimit);
    int depth = 0;
    // Follows first items down; exactly 128 levels are accepted, counting the outermost sequence.
    for (NodePtr n = root; n && n->isSequence(); n = n->items().empty() ? nullptr : n->items()[0]) ++depth;
    EXPECT_EQ(depth, 128);

    // Aliases cannot stack nesting beyond the limit either.
    LoadLimits limits;
    limits.maxDepth = 4;
    // Depth counts the root mapping, b's sequence and the two levels *a expands to: 4 fits the
    // limit of 4, and wrapping *a once more makes 5.
    EXPECT_NO_THROW(load("a: &a [[x]]\nb: [*a]\n", limits));
    EXPECT_EQ(loadError("a: &a [[x]]\nb: [[*a]]\n", limits).kind(), YamlErrorKind::tooDeep);
}

TEST(YamlLimits, LargeInputsLoadWithinRaisedLimits) {
    LoadLimits generous;
    generous.maxBytes = 16 * 1024 * 1024;
    generous.maxNodes = 1'000'000;
    std::string big;
    // 100,000 pairs need 200,001 nodes and several mebibytes, so both limits are raised first. The
    // plain values such as "value 99999" contain a space and stay text.
    for (int i = 0; i < 100000; ++i) big += "key" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
    NodePtr root = load(big, generous);
    ASSERT_EQ(root->pairs().size(), 100000u);
    EXPECT_EQ(*root->find("key99999")->asText(), "value 99999");

    // Two million characters plus the literal block's final newline give the 2,000,001 checked.
    std::string longScalar = "body: |\n  " + std::string(2'000'000, 'x') + "\n";
    EXPECT_EQ(load(longScalar, generous)->find("body")->source().size(), 2'000'001u);
}

TEST(YamlLimits, SizeIsBoundedBeforeParsing) {
    // A scalar of almost a mebibyte still loads.
    const std::string prefix = "body: |\n  ";
    // Sized so that the whole text is exactly 1,048,576 bytes, the default limit; the scalar's
    // source is the text minus the prefix, including its final newline.
    const std::string fits = prefix + std::string(1024 * 1024 - prefix.size() - 1, 'x') + "\n";
    ASSERT_EQ(fits.size(), 1024u * 1024u);
    EXPECT_EQ(load(fits)->find("body")->source().size(), fits.size() - prefix.size());

    YamlError e = loadError(fits + "x");
    EXPECT_EQ(e.kind(), YamlErrorKind::tooLarge);
    EXPECT_EQ(e.message(), "found a document larger than 1048576 bytes at line 3, column 1");

    // Checked before libyaml sees the text: even broken YAML reports its size.
    e = loadError(std::string(5 * 1024 * 1024, '['));
    EXPECT_EQ(e.message(), "found a document larger than 1048576 bytes at line 1, column 1048577");

    LoadLimits limits;
    limits.maxBytes = 8;
    // "a: 12345" is 8 bytes and meets a limit of 8; one more digit fails.
    EXPECT_NO_THROW(load("a: 12345", limits));
    EXPECT_EQ(loadError("a: 123456", limits).kind(), YamlErrorKind::tooLarge);
}

TEST(YamlLimits, NodeCountIsBounded) {
    // Two nodes per pair plus the root mapping.
    std::string pairs;
    for (int i = 0; i < 49999; ++i) pairs += "k" + std::to_string(i) + ": v\n";
    EXPECT_EQ(load(pairs)->pairs().size(), 49999u);
    YamlError e = loadError(pairs + "last: v\n");
    EXPECT_EQ(e.kind(), YamlErrorKind::tooManyNodes);
    EXPECT_EQ(e.message(), "found more than 100000 nodes at line 50000, column 7");

    // Aliases add no nodes of their own here; their expansion has its own limit.
    LoadLimits limits;
    limits.maxNodes = 6;
    // Root, a, the sequence and its two items, plus key b make 6 nodes, and the alias adds none;
    // wrapping it in [*a] adds a sequence node, making 7.
    EXPECT_NO_THROW(load("a: &a [1, 2]\nb: *a\n", limits));
    EXPECT_EQ(loadError("a: &a [1, 2]\nb: [*a]\n", limits).kind(), YamlErrorKind::tooManyNodes);
}

TEST(YamlLimits, HostileBytesFailCleanly) {
    // Truncated and scrambled documents either load or throw YamlError; nothing else.
    const std::string sample =
        "id: &i 123e4567-e89b-12d3-a456-426614174000\ntitle: \"A \\u00e9 title\"\ntags: [a, 'b', *i]\n"
        "inputs:\n  topic: {type: enum, enum: [x, y], default: x}\ntests:\n  - name: t\n    assert: |\n      ok\n";
    // Every prefix, from the empty text to the whole sample, is loaded; only YamlError is caught,
    // so any other exception escapes and fails the test.
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
        try {
            load(sample.substr(0, cut));
        } catch (const YamlError&) {
        }
    }
    // The replacement bytes include YAML indicators, whitespace, and 0x80 and 0xff, which are
    // invalid as UTF-8 lead bytes.
    constexpr std::string_view noise = "[]{}&*!|>'\":-?,#%@`\t\n \x80\xff";
    // A fixed seed makes the sequence of changes the same on every run, so a failure can be
    // reproduced.
    unsigned state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string s = sample;
        // Four bytes are overwritten per round, each at a pseudo-random position with a
        // pseudo-random byte from the noise set.
        for (int k = 0; k < 4; ++k) {
            state = state * 1103515245u + 12345u;
            std::size_t at = (state >> 8) % s.size();
            state = state * 1103515245u + 12345u;
            s[at] = noise[(state >> 8) % noise.size()];
        }
        try {
            load(s);
        } catch (const YamlError&) {
        }
    }
}

}  // namespace
}  // namespace velto::yaml
