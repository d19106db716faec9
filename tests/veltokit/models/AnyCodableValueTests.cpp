/*
 * Tests for AnyCodableValue: its text form through stringValue, its equality, and its JSON
 * decoding and encoding through the json codec. The decode cases pin which case each JSON number
 * becomes. The encode cases check that key order, number kinds and escapes survive a round trip.
 * Non-finite doubles are probed in each path: stringValue reports them silently, while encoding
 * throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "veltokit/models/AnyCodableValue.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto {
namespace {

using V = AnyCodableValue;

// Shared non-finite probes; the same value behaves differently as a scalar, inside a container,
// and under encoding.
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Scalars print in their own form: doubles keep ".0" when whole and switch to exponent form for
// 1e20 and 0.00001. Containers print as compact JSON with object keys sorted, so {"b":1,"a":2}
// becomes {"a":2,"b":1}, and with "/" escaped as "\/". Null alone is empty text but "null" inside
// a container.
TEST(AnyCodableValueStringValue, GivesTheTextFormOfEveryCase) {
    struct Case {
        V value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {V::string("a/b"), "a/b"},
        {V::string(""), ""},
        {V::integer(3), "3"},
        {V::integer(42), "42"},
        {V::integer(-7), "-7"},
        {V::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {V::number(3.0), "3.0"},
        {V::number(0.5), "0.5"},
        {V::number(2.5), "2.5"},
        {V::number(1.0), "1.0"},
        {V::number(1e20), "1e+20"},
        {V::number(0.00001), "1e-05"},
        {V::number(kInf), "inf"},
        {V::number(-kInf), "-inf"},
        {V::number(kNan), "nan"},
        {V::boolean(true), "true"},
        {V::boolean(false), "false"},
        {V::null(), ""},
        {V::array({V::number(3.0)}), "[3]"},
        {V::array({V::integer(1), V::string("a")}), "[1,\"a\"]"},
        {V::array({}), "[]"},
        {V::object({}), "{}"},
        {V::object({{"b", V::integer(1)}, {"a", V::integer(2)}}), "{\"a\":2,\"b\":1}"},
        {V::object({{"b", V::integer(1)},
                    {"a", V::array({V::string("x/y"), V::boolean(true), V::null()})}}),
         "{\"a\":[\"x\\/y\",true,null],\"b\":1}"},
        {V::array({V::number(0.5), V::number(-0.0), V::number(1e20), V::object({{"k", V::array({})}})}),
         "[0.5,-0,1e+20,{\"k\":[]}]"},
        {V::array({V::string("line\nbreak \"quoted\" caf\xC3\xA9")}), "[\"line\\nbreak \\\"quoted\\\" caf\xC3\xA9\"]"},
        // Containers that cannot be written give the empty text, silently.
        {V::array({V::integer(1), V::number(kNan)}), ""},
        {V::object({{"x", V::number(kInf)}}), ""},
        {V::array({V::string("bad\xFF")}), ""},
        {V::object({{"bad\xFF", V::integer(1)}}), ""},
    };
    // The expected text is streamed so a failure names its case, since several expected texts are
    // empty.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.stringValue(), c.text) << c.text;
    }
}

// Equality checks the case before the payload, so integer 3 differs from double 3.0 and integer 1
// from true. Doubles compare as IEEE values: 0.0 equals -0.0, and NaN equals nothing, not even the
// same array holding it. Object equality ignores insertion order; array equality does not.
TEST(AnyCodableValueEquality, ComparesCaseAndPayload) {
    EXPECT_EQ(V::number(0.0), V::number(-0.0));
    EXPECT_NE(V::number(kNan), V::number(kNan));
    const V withNan = V::array({V::number(kNan)});
    EXPECT_NE(withNan, withNan);
    EXPECT_NE(V::integer(3), V::number(3.0));
    EXPECT_NE(V::integer(1), V::boolean(true));
    EXPECT_NE(V::string(""), V::null());
    EXPECT_EQ(V::null(), V());
    EXPECT_EQ(V::array({V::integer(1), V::string("a")}), V::array({V::integer(1), V::string("a")}));
    EXPECT_NE(V::array({V::integer(1), V::string("a")}), V::array({V::string("a"), V::integer(1)}));
    EXPECT_NE(V::array({V::integer(1)}), V::array({V::integer(1), V::integer(1)}));
    EXPECT_EQ(V::object({{"a", V::integer(1)}, {"b", V::null()}}), V::object({{"b", V::null()}, {"a", V::integer(1)}}));
    EXPECT_NE(V::object({{"a", V::integer(1)}}), V::object({{"a", V::integer(2)}}));
    EXPECT_NE(V::object({{"a", V::integer(1)}}), V::object({{"b", V::integer(1)}}));
    EXPECT_NE(V::object({{"a", V::integer(1)}}), V::object({{"a", V::integer(1)}, {"b", V::integer(1)}}));
    // Canonically equivalent texts and keys are equal.
    EXPECT_EQ(V::object({{"Caf\xC3\xA9", V::integer(1)}}), V::object({{"Cafe\xCC\x81", V::integer(1)}}));
}

// Whole numbers that fit a signed 64-bit integer become integers. A fraction or exponent gives a
// double, even for "1.0" and "1e2". So does a value past that range, such as 18446744073709551615.
// A quoted "1" stays a string.
TEST(AnyCodableValueJson, DecodesInTheDocumentedOrder) {
    struct Case {
        const char* json;
        V value;
    };
    const std::vector<Case> cases = {
        {"null", V::null()},
        {"true", V::boolean(true)},
        {"7", V::integer(7)},
        {"-7", V::integer(-7)},
        {"7.5", V::number(7.5)},
        {"1.0", V::number(1.0)},
        {"1e2", V::number(100.0)},
        {"18446744073709551615", V::number(18446744073709551615.0)},
        {"\"1\"", V::string("1")},
        {"[1, \"a\"]", V::array({V::integer(1), V::string("a")})},
        {"{\"b\": {\"c\": [null]}, \"a\": false}",
         V::object({{"a", V::boolean(false)}, {"b", V::object({{"c", V::array({V::null()})}})}})},
    };
    for (const auto& c : cases) {
        const V decoded = json::fromJson<V>(json::parse(c.json));
        EXPECT_EQ(decoded, c.value) << c.json;
        EXPECT_EQ(decoded.kind(), c.value.kind()) << c.json;
    }
    // An unsigned value built in memory decodes by the same rule.
    EXPECT_EQ(json::fromJson<V>(json::Json(std::uint64_t{5})), V::integer(5));
    // 1 << 63 is one past the signed 64-bit maximum, so it falls to the double case.
    EXPECT_EQ(json::fromJson<V>(json::Json(std::uint64_t{1} << 63)).kind(), V::Kind::double_);
}

// A binary element has no JSON meaning. The error's path starts at the given root name, then the
// key, then the index, giving 'inputs.list[1]'.
TEST(AnyCodableValueJson, RejectsValuesWithoutAJsonMeaning) {
    json::Json doc = json::Json::object();
    doc["list"] = json::Json::array({1, json::Json::binary({1, 2})});
    try {
        json::fromJson<V>(doc, "inputs");
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_EQ(e.kind(), json::DecodeErrorKind::typeMismatch);
        EXPECT_STREQ(e.what(), "Unsupported value type at 'inputs.list[1]'");
    }
}

// Encoding must keep 0.25 a float and -3 an integer, or decoding the written text would not give
// back equal cases.
TEST(AnyCodableValueJson, EncodesThePlainValueAndRoundTrips) {
    const V value = V::object({{"s", V::string("x/y")},
                               {"i", V::integer(-3)},
                               {"d", V::number(0.25)},
                               {"b", V::boolean(false)},
                               {"n", V::null()},
                               {"l", V::array({V::integer(1), V::number(2.5)})}});
    const std::string text = json::write(json::toJson(value));
    EXPECT_EQ(text, R"({"b":false,"d":0.25,"i":-3,"l":[1,2.5],"n":null,"s":"x\/y"})");
    EXPECT_EQ(json::fromJson<V>(json::parse(text)), value);
    EXPECT_TRUE(json::toJson(value)["d"].is_number_float());
    EXPECT_TRUE(json::toJson(value)["i"].is_number_integer());

    // A non-finite double fails the whole encoding.
    EXPECT_THROW(json::write(json::toJson(V::array({V::integer(1), V::number(kInf)}))), json::EncodeError);
    EXPECT_THROW(json::write(json::toJson(V::number(kNan))), json::EncodeError);
}

// Overwriting the original after the copy must leave the copy's nested array, object and string
// intact; the size check confirms the string still reads "v".
TEST(AnyCodableValue, CopiesOwnTheirPayload) {
    V original = V::array({V::object({{"k", V::string("v")}})});
    V copy = original;
    original = V::null();
    ASSERT_NE(copy.asArray(), nullptr);
    EXPECT_EQ(copy.stringValue(), R"([{"k":"v"}])");
    EXPECT_EQ(copy.asArray()->at(0).asObject()->at("k").asString()->size(), 1u);
}

}  // namespace
}  // namespace velto
