/*
 * Tests converting between doubles, integers and text, each as a table of input and expected
 * output. formatDouble must give the shortest digits that read back as the same double.
 * parseCDouble accepts whatever strtod consumes whole in the C locale. parseFiniteDecimal narrows
 * that to plain decimal spellings of finite values, and parseInt64 to signed decimal digits within
 * the int64 range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "veltokit/foundation/Numbers.hpp"

namespace velto {
namespace {

// Whole numbers keep ".0". Values below 1e-4, or from 1e16 up, switch to exponent form with a sign
// and at least two exponent digits: 0.0001 stays decimal, 0.00001 becomes "1e-05", 1e15 stays
// decimal, 1e16 becomes "1e+16".
TEST(FormatDouble, WritesShortestDigitsInDecimalOrExponentForm) {
    struct Case {
        double value;
        const char* text;
    };
    // 9007199254740993 is 2^53 + 1, which no double can hold, so the literal already rounds to
    // 2^53 and the text shows 9007199254740992. The inf, -inf and nan spellings carry no ".0".
    const std::vector<Case> cases = {
        {3.0, "3.0"},
        {0.5, "0.5"},
        {-7.25, "-7.25"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.0, "100.0"},
        {123456.789, "123456.789"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1e20, "1e+20"},
        {-1e20, "-1e+20"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDouble(c.value), c.text);
    }
}

TEST(FormatDouble, ReadsBackAsTheSameDouble) {
    // Values needing up to 17 significant digits, such as 2/3, and the smallest negative
    // subnormal, -4.9e-324, must survive text and back exactly.
    for (double v : {0.1, 2.0 / 3.0, 1e-300, 123456789.123, 6.02214076e23, -4.9e-324}) {
        EXPECT_EQ(std::strtod(formatDouble(v).c_str(), nullptr), v) << formatDouble(v);
    }
}

TEST(ParseCDouble, AcceptsWhatStrtodReadsWholeInTheCLocale) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Overflow reads as infinity rather than failing. Any whitespace, a comma as decimal
    // separator, or text strtod stops short of gives nullopt. The three-byte case holds a NUL
    // between '4' and '2': the expected nullopt means the NUL does not end the text early, where
    // strtod alone would read 4.
    const std::vector<Case> cases = {
        {"42", 42.0},
        {"-7", -7.0},
        {"+3", 3.0},
        {"1e3", 1000.0},
        {"0.5", 0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"0x1A", 26.0},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {" 42", std::nullopt},
        {"\t42", std::nullopt},
        {"42 ", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {std::string("4\0" "2", 3), std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCDouble(c.text), c.value) << "'" << c.text << "'";
    }
    // NaN never compares equal to itself, so these results are checked by classification rather
    // than in the table.
    const auto inf = parseCDouble("-inf");
    ASSERT_TRUE(inf);
    EXPECT_TRUE(std::isinf(*inf) && *inf < 0);
    const auto nan = parseCDouble("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseFiniteDecimal, AcceptsOnlyDecimalSpellingsOfFiniteValues) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Hex, inf, nan and overflow to infinity are rejected, as is a mantissa or exponent without
    // digits ("." and "e5", "1e" and "1e+"). Leading zeros and a bare leading or trailing point
    // are accepted.
    const std::vector<Case> cases = {
        {"+3", 3.0}, {"-0.5", -0.5}, {"1e3", 1000.0}, {"1E-2", 0.01}, {".5", 0.5}, {"5.", 5.0}, {"007", 7.0},
        {"0x1A", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt},
        {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt}, {"1e+", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFiniteDecimal(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(ParseInt64, ReadsSignedDecimalDigitsWithinRange) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // The bounds are exact: int64 max and min read, and one past either gives nullopt. Only an
    // optional single sign followed by decimal digits is accepted.
    const std::vector<Case> cases = {
        {"0", 0},
        {"42", 42},
        {"+42", 42},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInt64(c.text), c.value) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace velto
