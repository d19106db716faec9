/*
 * Exercises the JSON layer built over the library's Json value. The writer emits compact or
 * two-space-indented text with keys sorted by code point, '/' escaped and no recursion on depth;
 * it throws EncodeError naming the path of a non-finite number or invalid UTF-8. The reader must
 * accept and refuse exactly what the library parser does, with the same message details, while
 * bounding nesting, quoting only short excerpts and holding memory to a budget or to a caller's
 * charge callback. An optional Shape limits what a parse builds while still checking all of the
 * text. The conversion helpers and ObjectReader refuse every type coercion and report missing keys
 * and type errors with dotted paths.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/PeakMemory.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::json {
namespace {

TEST(JsonWrite, CompactFormSortsKeysAndEscapes) {
    struct Case {
        Json value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {Json::parse(R"({"b":1,"a":["x/y",true,null]})"), R"({"a":["x\/y",true,null],"b":1})"},
        {Json::parse(R"({"z":{"d":1,"c":2},"B":0,"a":0})"), R"({"B":0,"a":0,"z":{"c":2,"d":1}})"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json(nullptr), "null"},
        {Json("a/b"), R"("a\/b")"},
        {Json("quote \" backslash \\ tab \t nl \n cr \r bs \b ff \f"),
         R"("quote \" backslash \\ tab \t nl \n cr \r bs \b ff \f")"},
        {Json(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\""},
        {Json("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {Json(std::int64_t{-42}), "-42"},
        {Json(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {Json(3.0), "3"},
        {Json(-0.0), "-0"},
        {Json(2.5), "2.5"},
        {Json(0.1), "0.1"},
        {Json(1e20), "1e+20"},
        {Json(0.00001), "1e-05"},
        {Json::array({3.0, 1.5, 1e300}), "[3,1.5,1e+300]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(c.value), c.text);
    }
}

// Escaping one byte at a time, as a reference for appendQuoted's word-at-a-time road.
std::string quotedByteByByte(std::string_view text) {
    // Lowercase digits indexed by each four-bit half of a control byte.
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    // Bytes from 0x7f up are copied unchanged, with no UTF-8 check, so the
                    // reference accepts split characters.
                    out.push_back(ch);
                }
        }
    }
    return out + "\"";
}

// Every byte that needs escaping, and bytes next to those that do not (0x1f/0x20,
// 0x2e/0x30 around '/', 0x5b/0x5d around '\\', 0x7f, 0x80, 0xff), at every offset of
// runs of plain ASCII or multibyte text longer than two words, and at their ends.
TEST(JsonWrite, EscapesEveryByteAtEveryOffsetOfLongRuns) {
    std::vector<std::string> specials;
    for (int c = 0; c < 0x20; ++c) specials.emplace_back(1, static_cast<char>(c));
    for (const char* s : {"\"", "\\", "/", " ", "!", "#", ".", "0", "[", "]", "\x7f", "\xC3\xA9", "\xE2\x80\xA8", "\xFF"}) {
        specials.emplace_back(s);
    }
    // The filler is either one byte or a two-byte character; runs grow whole fillers at a time, so
    // a length of 3 with the two-byte filler gives a run of 4 bytes.
    for (const std::string filler : {"a", "\xC3\xA9"}) {
        for (std::size_t length = 0; length <= 24; ++length) {
            std::string run;
            while (run.size() < length) run += filler;
            std::string plain;
            appendQuoted(plain, run);
            ASSERT_EQ(plain, quotedByteByByte(run));
            for (const std::string& special : specials) {
                // The offset counts bytes, so with the two-byte filler a special can land inside a
                // character, which both sides must copy unchanged.
                for (std::size_t at = 0; at <= run.size(); ++at) {
                    const std::string text = run.substr(0, at) + special + run.substr(at);
                    // Starting from "prefix" checks that appendQuoted appends to what the string
                    // already holds.
                    std::string out = "prefix";
                    appendQuoted(out, text);
                    ASSERT_EQ(out, "prefix" + quotedByteByByte(text)) << "length " << length << " at " << at;
                }
            }
        }
    }
}

// Order follows code points: "Z", "z", then U+00E9, U+FF21 and U+1F600, whatever the number of
// bytes each takes.
TEST(JsonWrite, KeysSortByCodePoint) {
    Json value = Json::object();
    value["\xC3\xA9"] = 1;            // U+00E9
    value["z"] = 2;
    value["\xEF\xBC\xA1"] = 3;        // U+FF21
    value["\xF0\x9F\x98\x80"] = 4;    // U+1F600
    value["Z"] = 5;
    EXPECT_EQ(write(value), "{\"Z\":5,\"z\":2,\"\xC3\xA9\":1,\"\xEF\xBC\xA1\":3,\"\xF0\x9F\x98\x80\":4}");
}

// Each level indents by two more spaces, and a key is separated from its value by " : ". Empty
// containers stay on one line, and a top-level scalar is written as in compact form.
TEST(JsonWrite, PrettyFormIndentsByTwoWithSpacedColons) {
    const Json value = Json::parse(R"({"b":[1,{"d":"e/f"}],"a":{},"c":[],"n":null})");
    EXPECT_EQ(write(value, Style::pretty),
              "{\n"
              "  \"a\" : {},\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"d\" : \"e\\/f\"\n"
              "    }\n"
              "  ],\n"
              "  \"c\" : [],\n"
              "  \"n\" : null\n"
              "}");
    EXPECT_EQ(write(Json(7), Style::pretty), "7");
    EXPECT_EQ(write(Json::object(), Style::pretty), "{}");
}

// One bad number anywhere fails the whole write, and the message names its path, here 'list[1]'.
TEST(JsonWrite, NonFiniteNumbersFailTheWholeDocument) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        Json value = Json::object();
        value["ok"] = 1;
        value["list"] = Json::array({1, bad});
        try {
            write(value);
            FAIL() << "expected EncodeError";
        } catch (const EncodeError& e) {
            EXPECT_EQ(e.kind(), EncodeErrorKind::nonFiniteNumber);
            EXPECT_STREQ(e.what(), "Cannot write a non-finite number as JSON at 'list[1]'");
        }
    }
    try {
        // A bad value at the root is reported as "at the top level" rather than with an empty
        // path.
        write(Json(std::nan("")));
        FAIL() << "expected EncodeError";
    } catch (const EncodeError& e) {
        EXPECT_STREQ(e.what(), "Cannot write a non-finite number as JSON at the top level");
    }
}

TEST(JsonWrite, InvalidUtf8InValuesOrKeysFails) {
    Json inValue = Json::object();
    inValue["a"] = Json::array({"ok", "bad\xFF"});
    Json inKey = Json::object();
    inKey["outer"] = Json::object();
    inKey["outer"]["\xC0\xAF"] = 1;
    // Invalid UTF-8 is refused both in a string value and in a key nested inside an object, in
    // both styles.
    for (const Json& value : {inValue, inKey, Json("\xED\xA0\x80")}) {
        EXPECT_THROW(write(value), EncodeError);
        EXPECT_THROW(write(value, Style::pretty), EncodeError);
    }
    try {
        write(inValue);
    } catch (const EncodeError& e) {
        EXPECT_EQ(e.kind(), EncodeErrorKind::invalidUtf8);
        // values() carries the path of the offending string, "a[1]".
        EXPECT_EQ(e.values(), std::vector<std::string>{"a[1]"});
    }
}

// The writer recursed on the depth of what it wrote: settings nested 100,000 deep crashed it.
TEST(JsonWrite, WritesAnyDepthInTimeLinearInItsText) {
    constexpr std::size_t depth = 300'000;
    Json value = Json::array();
    Json* innermost = &value;
    // emplace_back returns the new element, so the pointer always names the deepest array so far.
    for (std::size_t i = 1; i < depth; ++i) innermost = &innermost->emplace_back(Json::array());
    innermost->push_back(Json::object({{"k", "v"}}));
    const std::string text = write(value);
    EXPECT_EQ(text, std::string(depth, '[') + R"({"k":"v"})" + std::string(depth, ']'));
    // Indented, each level costs its depth on its line: a bound stops the writing early.
    EXPECT_FALSE(writeWithin(value, Style::pretty, 1 << 20));
    // The bound is inclusive: a text of exactly that size is returned, and one byte less yields no
    // text.
    EXPECT_EQ(writeWithin(value, Style::compact, text.size()), text);
    EXPECT_FALSE(writeWithin(value, Style::compact, text.size() - 1));
    // The place of a value that cannot be written is found without recursion too.
    *innermost = Json::array({1.0, std::numeric_limits<double>::infinity()});
    try {
        write(value);
        FAIL();
    } catch (const EncodeError& e) {
        // The path is "[0]" for each of the depth - 1 enclosing arrays and then "[1]" for the
        // infinity, each taking three characters.
        EXPECT_EQ(e.values()[0].size(), 3 * (depth - 1) + 3) << "[0] at every level, then [1]";
    }
}

TEST(JsonWrite, OutputReadsBackToTheSameValue) {
    const Json value = Json::parse(R"({"s":"a/b \" \\ \u0001 é 😀","i":-3,"d":0.1,"big":1e300,"l":[true,false,null,{}]})");
    // Both styles must read back to an equal value, escapes and non-ASCII text included.
    EXPECT_EQ(parse(write(value)), value);
    EXPECT_EQ(parse(write(value, Style::pretty)), value);
}

TEST(JsonParse, AcceptsScalarsAndNormalizesIntegers) {
    EXPECT_EQ(parse("true"), Json(true));
    EXPECT_EQ(parse(" \"x\" "), Json("x"));
    EXPECT_EQ(parse("null"), Json(nullptr));

    // An integer that fits int64 is stored signed; anything above int64's maximum, the uint64
    // maximum included, becomes a double.
    EXPECT_EQ(parse("7").type(), Json::value_t::number_integer);
    EXPECT_TRUE(parse("18446744073709551615").is_number_float());
    const Json small = parse("[7, -7, 9223372036854775807]");
    for (const Json& element : small) EXPECT_EQ(element.type(), Json::value_t::number_integer);

    const Json big = parse(R"({"n": 9223372036854775808, "m": [18446744073709551615]})");
    EXPECT_TRUE(big["n"].is_number_float());
    EXPECT_EQ(big["n"].get<double>(), 9223372036854775808.0);
    EXPECT_TRUE(big["m"][0].is_number_float());
    EXPECT_TRUE(parse("18446744073709551616").is_number_float());
    EXPECT_TRUE(parse("1.0").is_number_float());
}

// Every refusal is a DecodeError of kind dataCorrupted, with the fixed prefix and without the
// library's "[json.exception" tag; isValid refuses the same texts.
TEST(JsonParse, RejectsMalformedTextWithDataCorrupted) {
    for (const char* bad : {"", "abc", "{a:1}", "[1,]", "{\"a\":1} x", "\"\xFF\"", "1e999", "[1", "// c\n1",
                            "\"\\ud800\""}) {
        try {
            parse(bad);
            FAIL() << "accepted: " << bad;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.kind(), DecodeErrorKind::dataCorrupted) << bad;
            EXPECT_EQ(std::string(e.what()).rfind("The given data was not valid JSON: ", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(isValid(bad)) << bad;
    }
    for (const char* good : {"1", "\"x\"", "null", " {\"a\":[1,2]} \n", "-0.5e3"}) {
        EXPECT_TRUE(isValid(good)) << good;
    }
}

// A callback parser walked the whole parent container at the end of every object: half a
// million objects in one array took minutes.
TEST(JsonParse, TakesTimeLinearInTheNumberOfObjects) {
    // Half a million empty objects in one array, about 1.5 MB of text.
    constexpr std::size_t count = 500'000;
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += "{},";
    text.back() = ']';
    const auto start = std::chrono::steady_clock::now();
    // Some 30 times the text once built: past the budget of a parse without a charge of its own.
    const Json value = parse(text, Shape::any(), [](std::size_t) {});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(value.size(), count);
    // The 20-second limit leaves wide room for a linear parse and none for one that rescans the
    // array per object.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(JsonParse, WithAShapeBuildsOnlyWhatTheDecoderReads) {
    // Each element of "list" requires a string "id" and may have an integer "n" and an array of
    // strings "tags".
    const Shape entry = Shape::object({Shape::required("id", Shape::string()), Shape::optional("n", Shape::integer()),
                                       Shape::optional("tags", Shape::array(Shape::string()))});
    const Shape shape = Shape::object({
        Shape::required("list", Shape::array(entry)),
        Shape::optional("meta", Shape::map(Shape::string())),
        Shape::optional("any", Shape::any()),
        Shape::optional("count", Shape::integer()),
    });
    struct Case {
        const char* what;
        const char* text;
        const char* built;
    };
    // Taken together, the cases set these rules. Members the shape does not name are dropped. A
    // string, array or object of the wrong type is kept empty in the shape's own type, while
    // numbers, booleans and null of the wrong type are kept as read. An array keeps its first bad
    // element and stops there, and a map keeps every member.
    for (const Case& c : std::vector<Case>{
             {"members not named are not built", R"({"list":[],"x":[1,{"y":[2]}],"z":{"list":3}})", R"({"list":[]})"},
             {"a value of another type is kept empty, of its own type",
              R"({"list":{"a":1},"count":"twelve","meta":[1,2]})", R"({"count":"","list":{},"meta":[]})"},
             {"numbers, booleans and null of another type are kept", R"({"list":true,"count":1.5,"meta":null})",
              R"({"count":1.5,"list":true,"meta":null})"},
             {"an array stops at its first element of another type", R"({"list":[{"id":"a"},7,{"id":"b"}]})",
              R"({"list":[{"id":"a"},7]})"},
             {"an array stops at a null element", R"({"list":[{"id":"a"},null,{"id":"b"}]})",
              R"({"list":[{"id":"a"},null]})"},
             {"an array stops at an object without a required member", R"({"list":[{"id":"a"},{"n":1},{"id":"b"}]})",
              R"({"list":[{"id":"a"},{"n":1}]})"},
             {"a required member that is null is missing", R"({"list":[{"id":null},{"id":"b"}]})",
              R"({"list":[{"id":null}]})"},
             {"an array stops at an object with a member of another type",
              R"({"list":[{"id":"a","n":"x"},{"id":"b"}]})", R"({"list":[{"id":"a","n":""}]})"},
             {"and at one holding an array that stopped",
              R"({"list":[{"id":"a","tags":["t",1,"u"]},{"id":"b"}]})", R"({"list":[{"id":"a","tags":["t",1]}]})"},
             {"an optional member may be null", R"({"list":[{"id":"a","n":null},{"id":"b"}]})",
              R"({"list":[{"id":"a","n":null},{"id":"b"}]})"},
             {"what an element holds beyond its shape is not built", R"({"list":[{"id":"a","x":[[],[]]}]})",
              R"({"list":[{"id":"a"}]})"},
             {"a later value of a key replaces an earlier one", R"({"list":[{"id":1,"id":"a"},{"id":"b"}]})",
              R"({"list":[{"id":"a"},{"id":"b"}]})"},
             {"a map keeps every member, those of another type empty", R"({"meta":{"b":[1],"a":"x","c":{"d":1}}})",
              R"({"meta":{"a":"x","b":[],"c":{}}})"},
             {"any value is built whole", R"({"any":{"b":[1,{"c":null}]},"count":18446744073709551615})",
              R"({"any":{"b":[1,{"c":null}]},"count":1.8446744073709552e19})"},
             {"the top level of another type", R"([{"list":[]}])", R"([])"},
         }) {
        // The expected value is the plain parse of the built text, so both sides hold the same
        // number types.
        EXPECT_EQ(parse(c.text, shape), parse(c.built)) << c.what;
    }
    EXPECT_EQ(parse(R"([1,"a",{}])", Shape::any()), parse(R"([1,"a",{}])"));
    // A top-level string where an array is expected is kept as an empty string, its own type.
    EXPECT_EQ(parse(R"("text")", Shape::array(Shape::string())), Json(""));
}

// Parts the shape skips are still fully checked, and their errors carry the same message as an
// unshaped parse.
TEST(JsonParse, WithAShapeStillReadsWhatItSkips) {
    const Shape shape = Shape::object({Shape::optional("a", Shape::array(Shape::integer()))});
    for (const char* bad : {R"({"x":[1,}})", R"({"a":[1,"x",]})", R"({"x":"\u12"})", R"({"a":[{"b":1e999}]})",
                            R"({"a":[]} x)"}) {
        std::string whole;
        try {
            parse(bad);
        } catch (const DecodeError& e) {
            whole = e.what();
        }
        try {
            parse(bad, shape);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.what(), whole) << bad;
        }
    }
}

TEST(JsonParse, ChargesWhatItBuildsAndStopsWhenTheChargeFails) {
    std::string junk = R"({"keep":"short","junk":[)";
    for (int i = 0; i < 200'000; ++i) junk += "[],";
    junk += "[]]}";
    const Shape shape = Shape::object({Shape::required("keep", Shape::string())});
    std::size_t charged = 0;
    const Json kept = parse(junk, shape, [&](std::size_t bytes) { charged += bytes; });
    EXPECT_EQ(kept, parse(R"({"keep":"short"})"));
    // With a shape, the 200,000 junk arrays are read but never built, so the only charge is the
    // first 64 KiB step.
    EXPECT_EQ(charged, 64u * 1024) << "one first step, nothing of the junk";

    charged = 0;
    const Json whole = parse(junk, Shape::any(), [&](std::size_t bytes) { charged += bytes; });
    EXPECT_EQ(whole["junk"].size(), 200'001u);
    // With Shape::any every element is built, and the charges exceed two Json values' worth per
    // element.
    EXPECT_GT(charged, 200'000u * 2 * sizeof(Json));

    // A local type, not a DecodeError, shows that an exception from the callback passes through
    // the parser unchanged and stops it at once.
    struct Spent {};
    std::size_t calls = 0;
    EXPECT_THROW(parse(junk, Shape::any(),
                       [&](std::size_t) {
                           if (++calls == 3) throw Spent{};
                       }),
                 Spent);
    EXPECT_EQ(calls, 3u);
}

// The library's value with the reader's numbers: integers within int64 signed, others doubles.
Json withOurNumbers(const Json& value) {
    // Unsigned values up to int64's maximum become signed and larger ones become doubles, as the
    // reader above stores them.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Json(static_cast<std::int64_t>(u));
        return Json(static_cast<double>(u));
    }
    if (value.is_array()) {
        Json result = Json::array();
        for (const Json& element : value) result.push_back(withOurNumbers(element));
        return result;
    }
    if (value.is_object()) {
        Json result = Json::object();
        for (const auto& [key, element] : value.items()) result[key] = withOurNumbers(element);
        return result;
    }
    return value;
}

// The library's message as the parser before ours passed it on: without its tag, and without
// the excerpt when that is not UTF-8.
std::string libraryDetail(std::string detail) {
    detail.erase(0, detail.find("] ") + 2);
    // The excerpt after "; last read:" is dropped only when the detail is not valid UTF-8, so the
    // expected message stays valid text.
    if (!text::isValidUtf8(detail)) {
        const auto excerpt = detail.find("; last read:");
        if (excerpt != std::string::npos) detail.resize(excerpt);
    }
    return detail;
}

// Our reader took over from the JSON library's parser: it accepts what that one accepted,
// builds the same values and fails with the same words at the same places.
TEST(JsonParse, ReadsAsTheLibraryParserDid) {
    // Hand-picked edges: a byte-order mark, embedded NUL bytes, number forms and overflows,
    // partial literals, missing separators, bad escapes and surrogate pairs, malformed UTF-8,
    // unclosed containers and duplicate keys.
    std::vector<std::string> texts = {
        "", " ", "\xEF\xBB\xBF{}", "\xEF\xBB", "\xEF\x00", "{} \0 junk", std::string("1\0 x", 4), std::string("\0", 1),
        "01", "-", "-a", "1.", "1.e3", "1e", "1e+", "1E-7", "-0", "0.5e-400", "1e400", "-1e400",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "18446744073709551616",
        "tru", "nul", "falsey", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{,}", "[,1]", "{\"a\":1 \"b\":2}", "]", "}",
        ":", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"\\ud800\"", "\"\\ud800\\n\"", "\"\\ud800\\u0041\"",
        "\"\\udc00\"", "\"\\ud83d\\ude00\"", "\"\\u0000\"", "\"\t\"", "\"\x7f\"", "\"\xC0\x80\"", "\"\xE0\x9F\x80\"",
        "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF0\x90\x80\"", "\"abc", "[\n1,\n2,\n]", "{\n\"a\":\n}",
        "[[[[", "{\"a\":{\"b\":[true,false,null,1.5,\"x\"]}}", "  [ ]  ", "{\"a\":1,\"a\":2}",
    };
    const std::vector<std::string> seeds = {
        R"({"a":[1,2.5e3,-0,"x\u00e9\ud83d\ude00",true,false,null],"b":{"c":"\"\\\/\b\f\n\r\t"}})",
        "[\n  {\"k\" : \"v\xC3\xA9\"},\n  -12.5E+2\n]",
    };
    // Explicit lengths are given because the pool contains a NUL byte, which would end a plain C
    // string.
    const std::string bytes = std::string("\"\\{}[],:0-.e+xtnu \n\t", 21) + std::string("\0\x80\xC3\xFF", 4);
    // A seed of n bytes adds n + 1 prefixes and 25 * n single-byte substitutions.
    for (const std::string& seed : seeds) {
        for (std::size_t i = 0; i <= seed.size(); ++i) texts.push_back(seed.substr(0, i));
        for (std::size_t i = 0; i < seed.size(); ++i) {
            for (const char b : bytes) {
                std::string mutated = seed;
                mutated[i] = b;
                texts.push_back(std::move(mutated));
            }
        }
    }
    for (const std::string& text : texts) {
        std::optional<Json> expected;
        std::string expectedError;
        try {
            // The library parses from iterators so that embedded NUL bytes stay part of the text.
            expected = withOurNumbers(Json::parse(text.begin(), text.end()));
        } catch (const Json::exception& e) {
            expectedError = libraryDetail(e.what());
        }
        // isValid must agree with the library on every text, accepted or not.
        EXPECT_EQ(isValid(text), expected.has_value()) << text;
        try {
            const Json value = parse(text);
            ASSERT_TRUE(expected) << "accepted: " << text;
            // Accepted values are compared through their written text.
            EXPECT_EQ(write(value), write(*expected)) << text;
        } catch (const DecodeError& e) {
            ASSERT_FALSE(expected) << "refused: " << text << ": " << e.what();
            // The second entry of values() holds the library-style detail that is compared.
            EXPECT_EQ(e.values()[1], expectedError) << text;
        }
    }
}

// A reply, an index or a settings file of a few megabytes was quoted whole in the message
// of the one token that ended its reading.
TEST(JsonParse, QuotesOnlyAShortPieceOfALongToken) {
    // Tokens of 8 MiB each.
    const std::string digits(8 << 20, '7');
    const std::string letters(8 << 20, 'a');
    const std::vector<std::string> texts = {
        "[" + digits + "]",                                  // too large for a double
        "[1." + digits + "x]",                               // read whole, then a stray letter
        "{\"a\":\"" + letters,                               // no closing quote
        "{\"a\":\"" + letters + "\x01\"}",                   // a control character
        "[" + letters + "]",                                 // no literal
        "[" + std::string(1 << 20, '[') + "x",               // a lexical error after a long run
    };
    for (const std::string& text : texts) {
        try {
            parse(text);
            FAIL() << "accepted a text of " << text.size() << " bytes";
        } catch (const DecodeError& e) {
            const std::string message = e.what();
            // However long the token, the message stays under 400 bytes and valid UTF-8.
            EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
            EXPECT_TRUE(text::isValidUtf8(message));
        }
    }
    try {
        parse("[" + digits + "]");
    } catch (const DecodeError& e) {
        // The excerpt is an ellipsis followed by the last 100 characters of the token.
        EXPECT_EQ(e.values()[1], "number overflow parsing '\u2026" + std::string(100, '7') + "'");
    }
}

// What copies or compares a value recurses on its depth: values nested deeper than the bound
// are refused where they would be built, and read through where they are not.
TEST(JsonParse, RefusesToBuildValuesNestedPastTheBound) {
    // nested(d) is d opening brackets followed by d closing ones.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly maxDepth levels are still accepted, copied and compared.
    const Json deepest = parse(nested(maxDepth));
    const Json copy = deepest;
    EXPECT_EQ(copy, deepest);
    for (const std::size_t depth : {maxDepth + 1, std::size_t{100'000}, std::size_t{1'000'000}}) {
        try {
            parse(nested(depth));
            FAIL() << depth;
        } catch (const DecodeError& e) {
            // The column points at the first bracket past the bound, while the message names 512
            // levels, so this expectation holds only when maxDepth is 512.
            EXPECT_EQ(e.values()[1], "parse error at line 1, column " + std::to_string(maxDepth + 1) +
                                         ": syntax error while parsing value - nested more than 512 levels deep");
        }
        // isValid builds nothing, so any depth passes it, and a shaped parse reads through deep
        // junk it does not keep.
        EXPECT_TRUE(isValid(nested(depth)));
        const Shape shape = Shape::object({Shape::required("keep", Shape::integer())});
        EXPECT_EQ(parse(R"({"keep":1,"junk":)" + nested(depth) + "}", shape), parse(R"({"keep":1})"));
    }
}

// The library's parser kept two growing copies of every token, one of them for its messages:
// a string of 100 MB in a member nobody reads took 4.7 times the text.
TEST(JsonParse, ReadsThroughALongStringWithoutCopyingIt) {
    // A 48 MiB string sits in a member the shape does not name.
    const std::string text = R"({"keep":1,"junk":")" + std::string(48 << 20, 'x') + R"("})";
    const Shape shape = Shape::object({Shape::required("keep", Shape::integer())});
    const std::size_t skipped = testing::residentPeakGrowth([&] { EXPECT_EQ(parse(text, shape)["keep"], 1); });
    // Skipping it may grow the peak by less than 8 MiB, a sixth of the string.
    EXPECT_LT(skipped, std::size_t{8} << 20);
    // Kept, it is built once, at its size.
    const std::size_t kept = testing::residentPeakGrowth([&] { EXPECT_EQ(parse(text)["junk"].get_ref<const std::string&>().size(), 48u << 20); });
    // Kept, the string may grow the peak by less than 64 MiB, about 4/3 of its own size.
    EXPECT_LT(kept, std::size_t{64} << 20);
}

// Without a charge of its own, a parse holds what it builds to a few times the text: an array
// of empty strings takes some 25 times its text as values.
TEST(JsonParse, HoldsWhatItBuildsToABudgetWithoutACharge) {
    std::string strings = "[";
    // Two million empty strings make about 6 MB of text.
    for (int i = 0; i < 2'000'000; ++i) strings += "\"\",";
    strings.back() = ']';
    try {
        parse(strings);
        FAIL() << "built all of it";
    } catch (const DecodeError& e) {
        // The budget is rounded up to whole MiB: (b + 2^20 - 1) >> 20, so one byte over 3 MiB
        // reads as 4.
        EXPECT_EQ(e.values()[1], "reading it would take more than " +
                                     std::to_string((defaultBudget(strings.size()) + (1 << 20) - 1) >> 20) +
                                     " MiB of memory");
    }
    EXPECT_TRUE(isValid(strings));
    // The first string is out of shape, so it is kept empty and the array stops, leaving one
    // element.
    EXPECT_EQ(parse(strings, Shape::array(Shape::integer())).size(), 1u) << "kept to its first element out of shape";
}

TEST(JsonPath, AppendsKeysAndIndexes) {
    // A key follows a dot, an index goes in brackets, and an empty base leaves neither a leading
    // dot nor a prefix.
    EXPECT_EQ(pathAppending("", "a"), "a");
    EXPECT_EQ(pathAppending("a", "b"), "a.b");
    EXPECT_EQ(pathAppending("a", std::size_t{3}), "a[3]");
    EXPECT_EQ(pathAppending("", std::size_t{0}), "[0]");
}

// Each helper accepts only its exact type. An unsigned value within int64 is accepted, but 2^63 is
// not, and the uint64 maximum is refused because it was read as a double.
TEST(JsonConversions, RefuseEveryCoercion) {
    const Json doc = parse(R"({"s":"1","b":true,"i":3,"f":3.0,"neg":-2,"huge":18446744073709551615})");
    EXPECT_EQ(asString(doc["s"], "s"), "1");
    EXPECT_TRUE(asBoolean(doc["b"], "b"));
    EXPECT_EQ(asInt64(doc["i"], "i"), 3);
    EXPECT_EQ(asInt64(doc["neg"], "neg"), -2);
    EXPECT_EQ(asInt64(Json(std::uint64_t{5}), "u"), 5);
    EXPECT_EQ(asNumber(doc["i"], "i"), 3.0);
    EXPECT_EQ(asNumber(doc["f"], "f"), 3.0);

    EXPECT_THROW(asInt64(doc["b"], "b"), DecodeError);      // no bool-to-int
    EXPECT_THROW(asInt64(doc["f"], "f"), DecodeError);      // no float-to-int
    EXPECT_THROW(asInt64(doc["huge"], "huge"), DecodeError);  // beyond int64 (a double now)
    EXPECT_THROW(asInt64(Json(std::uint64_t{9223372036854775808ULL}), "u"), DecodeError);
    EXPECT_THROW(asInt64(doc["s"], "s"), DecodeError);
    EXPECT_THROW(asString(doc["i"], "i"), DecodeError);     // no number-to-text
    EXPECT_THROW(asBoolean(doc["i"], "i"), DecodeError);
    EXPECT_THROW(asNumber(doc["b"], "b"), DecodeError);
    EXPECT_THROW(asNumber(doc["s"], "s"), DecodeError);
    try {
        asInt64(doc["f"], "inputs.count");
        FAIL();
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.kind(), DecodeErrorKind::typeMismatch);
        // The message names the path passed in, not the value found.
        EXPECT_STREQ(e.what(), "Expected an integer at 'inputs.count'");
    }
}

TEST(ObjectReader, ReadsRequiredAndOptionalMembersStrictly) {
    const Json doc = parse(R"({"name":"n","flag":false,"count":2,"ratio":0.5,"tags":["a","b"],
                              "nothing":null,"obj":{},"arr":[],"mixed":["a",1],
                              "when":"2026-02-03T04:05:06Z","day":"2026-02-03"})");
    // Paths of members are built from "root", as pathOf shows.
    const ObjectReader r(doc, "root");
    EXPECT_EQ(r.string("name"), "n");
    EXPECT_FALSE(r.boolean("flag"));
    EXPECT_EQ(r.int64("count"), 2);
    EXPECT_EQ(r.number("count"), 2.0);
    EXPECT_EQ(r.number("ratio"), 0.5);
    EXPECT_EQ(r.stringArray("tags"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r.object("obj").is_object());
    EXPECT_TRUE(r.array("arr").is_array());
    EXPECT_TRUE(r.has("name"));
    // A null member counts as absent: has is false, find gives nullptr, optional readers give
    // nullopt and required ones throw keyNotFound.
    EXPECT_FALSE(r.has("nothing"));
    EXPECT_EQ(r.find("nothing"), nullptr);
    EXPECT_EQ(r.find("absent"), nullptr);
    EXPECT_EQ(r.pathOf("name"), "root.name");

    EXPECT_EQ(r.optionalString("absent"), std::nullopt);
    EXPECT_EQ(r.optionalString("nothing"), std::nullopt);
    EXPECT_EQ(r.optionalString("name"), "n");
    EXPECT_EQ(r.optionalBoolean("flag"), false);
    EXPECT_EQ(r.optionalInt64("count"), 2);
    EXPECT_EQ(r.optionalNumber("nothing"), std::nullopt);
    EXPECT_EQ(r.optionalStringArray("tags"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.optionalStringArray("absent"), std::nullopt);
    // date takes a full internet date-time and formats back to the same text.
    EXPECT_EQ(formatIso8601(r.date("when")), "2026-02-03T04:05:06Z");
    EXPECT_EQ(r.optionalDate("when"), r.date("when"));
    EXPECT_EQ(r.optionalDate("nothing"), std::nullopt);

    struct Failure {
        std::function<void()> call;
        DecodeErrorKind kind;
        const char* message;
    };
    // A missing key names the object's path, while a type error names the member's own path, down
    // to an array element such as root.mixed[1].
    const std::vector<Failure> failures = {
        {[&] { r.string("absent"); }, DecodeErrorKind::keyNotFound, "Missing key 'absent' at 'root'"},
        {[&] { r.string("nothing"); }, DecodeErrorKind::keyNotFound, "Missing key 'nothing' at 'root'"},
        {[&] { r.string("count"); }, DecodeErrorKind::typeMismatch, "Expected a string at 'root.count'"},
        {[&] { r.optionalInt64("ratio"); }, DecodeErrorKind::typeMismatch, "Expected an integer at 'root.ratio'"},
        {[&] { r.int64("flag"); }, DecodeErrorKind::typeMismatch, "Expected an integer at 'root.flag'"},
        {[&] { r.stringArray("mixed"); }, DecodeErrorKind::typeMismatch, "Expected a string at 'root.mixed[1]'"},
        {[&] { r.stringArray("name"); }, DecodeErrorKind::typeMismatch, "Expected an array of strings at 'root.name'"},
        {[&] { r.object("arr"); }, DecodeErrorKind::typeMismatch, "Expected an object at 'root.arr'"},
        {[&] { r.date("day"); }, DecodeErrorKind::dataCorrupted,
         "The given data was not valid JSON: Expected date string to be ISO8601-formatted. at 'root.day'"},
        {[&] { r.optionalDate("count"); }, DecodeErrorKind::typeMismatch, "Expected a string at 'root.count'"},
        {[&] { r.date("nothing"); }, DecodeErrorKind::keyNotFound, "Missing key 'nothing' at 'root'"},
        {[&] { r.array("obj"); }, DecodeErrorKind::typeMismatch, "Expected an array at 'root.obj'"},
        {[&] { ObjectReader(doc["tags"], "root.tags"); }, DecodeErrorKind::typeMismatch,
         "Expected an object at 'root.tags'"},
        {[&] { ObjectReader(Json(1)); }, DecodeErrorKind::typeMismatch, "Expected an object at the top level"},
    };
    for (const auto& f : failures) {
        try {
            f.call();
            ADD_FAILURE() << "no error for: " << f.message;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.kind(), f.kind) << f.message;
            EXPECT_STREQ(e.what(), f.message);
        }
    }
}

TEST(DecodeError, SentencesNameThePlace) {
    // An empty path reads "at the top level" for a missing key, while a dataCorrupted sentence
    // simply ends with its detail.
    EXPECT_STREQ(DecodeError::keyNotFound("", "type").what(), "Missing key 'type' at the top level");
    EXPECT_STREQ(DecodeError::dataCorrupted("", "bad").what(), "The given data was not valid JSON: bad");
    EXPECT_STREQ(DecodeError::dataCorrupted("a.type", "bad").what(), "The given data was not valid JSON: bad at 'a.type'");
    EXPECT_STREQ(DecodeError::unsupportedValueType("x[2]").what(), "Unsupported value type at 'x[2]'");
    // An unsupported value type counts as a type mismatch.
    EXPECT_EQ(DecodeError::unsupportedValueType("").kind(), DecodeErrorKind::typeMismatch);
    EXPECT_STREQ(DecodeError::invalidRawValue("doc.level", "Confidentiality", "top").what(),
                 "The given data was not valid JSON: Cannot initialize Confidentiality from invalid String value "
                 "'top' at 'doc.level'");
}

}  // namespace
}  // namespace velto::json
