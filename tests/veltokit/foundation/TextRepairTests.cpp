/*
 * Checks that replacingInvalidUtf8 keeps well-formed text byte for byte and swaps ill-formed
 * sequences for U+FFFD, so its result passes isValidUtf8.
 */
#include <gtest/gtest.h>

#include "veltokit/foundation/Text.hpp"

namespace velto::text {
namespace {

TEST(TextRepair, ReplacesIllFormedSequencesOnly) {
    EXPECT_EQ(replacingInvalidUtf8("caf\u00E9/\U0001F600"), "caf\u00E9/\U0001F600");
    EXPECT_EQ(replacingInvalidUtf8(""), "");
    EXPECT_EQ(replacingInvalidUtf8("a\xFF" "b"), "a\uFFFD" "b");
    // A truncated sequence at the end becomes one replacement character, not one per byte.
    EXPECT_EQ(replacingInvalidUtf8("x\xE2\x82"), "x\uFFFD");
    EXPECT_TRUE(isValidUtf8(replacingInvalidUtf8("\xC0\xAF\xED\xA0\x80")));
}

}  // namespace
}  // namespace velto::text
