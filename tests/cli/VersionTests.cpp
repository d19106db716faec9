/*
 * Runs the velto binary with --version and expects exit status 0 and the exact version line.
 */
#include <gtest/gtest.h>

#include "support/VeltoProcess.hpp"

namespace velto::testing {
namespace {

TEST(VeltoVersion, PrintsVersion) {
    auto result = runVelto({"--version"});
    EXPECT_EQ(result.exitStatus, 0);
    // The whole standard output must match, trailing newline included.
    EXPECT_EQ(result.out, "0.4.1\n");
}

}  // namespace
}  // namespace velto::testing
