/*
 * Tests PulseMode's two ways in. fromRawValue needs the exact display name, while parse also
 * accepts any letter case and surrounding Unicode whitespace, but only for a whole name. The order
 * of allCases is fixed here, and expectedDescription joins the names in that order with '|'.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "veltokit/models/PulseMode.hpp"

namespace velto {
namespace {

TEST(PulseMode, CasesKeepTheirOrderAndNames) {
    const char* names[] = {"Strategy", "Shipping", "Marketing", "Creative",
                           "Support", "Documentation", "Shielding", "Testing"};
    ASSERT_EQ(pulse_mode::allCases.size(), 8u);
    for (std::size_t i = 0; i < pulse_mode::allCases.size(); ++i) {
        EXPECT_EQ(pulse_mode::displayName(pulse_mode::allCases[i]), names[i]);
        EXPECT_EQ(pulse_mode::fromRawValue(names[i]), pulse_mode::allCases[i]);
    }
    EXPECT_EQ(pulse_mode::expectedDescription(),
              "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing");
}

TEST(PulseMode, RawValueIsExact) {
    for (const char* raw : {"strategy", "SUPPORT", " Support", "Support\n", ""}) {
        EXPECT_FALSE(pulse_mode::fromRawValue(raw).has_value()) << raw;
    }
    // parse accepts lowercase text that fromRawValue rejects.
    EXPECT_EQ(pulse_mode::parse("strategy"), PulseMode::strategy);
}

TEST(PulseMode, ParseForgivesCaseAndSurroundingSpace) {
    // Case matching follows Unicode case folding, so the long s folds to s. Trimming covers
    // Unicode space, no-break space, and the line and paragraph separators as well as ASCII
    // whitespace.
    const char* accepted[] = {
        "Support", "support", "SUPPORT", "sUpPoRt",
        " support\n", "\tSupport\r\n", "\u3000Support\u00A0", "\u2028support\u0085",
        "\u017Fupport",  // long s
        "\u017FUPPORT",
    };
    for (const char* text : accepted) {
        EXPECT_EQ(pulse_mode::parse(text), PulseMode::support) << text;
    }
    EXPECT_EQ(pulse_mode::parse("TESTING"), PulseMode::testing);
    EXPECT_EQ(pulse_mode::parse(" documentation "), PulseMode::documentation);
}

TEST(PulseMode, ParseMatchesOnlyWholeNames) {
    // A zero-width space is not trimmed as whitespace, and a fullwidth letter is not folded to
    // ASCII, so both fail, as do blank text, prefixes, suffixes and inner spaces.
    for (const char* text : {"", "   ", "\n\t", "Strat", "Strategy mode", "Shipping!", "Sup port",
                             "Supports", "\u200BSupport", "\uFF33upport"}) {
        EXPECT_FALSE(pulse_mode::parse(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace velto
