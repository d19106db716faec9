/*
 * Checks that env::processEnvironment captures current variables, keeping empty values and
 * omitting unset names, and that env::executablePath is absolute and not a symlink.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/ScopedEnvironment.hpp"
#include "veltokit/foundation/Environment.hpp"

namespace velto {
namespace {

using testing::ScopedEnvironment;

TEST(ProcessEnvironment, HoldsEveryVariableWithItsValueAsSetNow) {
    ScopedEnvironment scoped;
    scoped.set("VELTO_TEST_EMPTY", "");
    scoped.set("VELTO_TEST_EQUALS", "a=b=c");
    // Unsetting makes the absence hold even if the runner's environment defines this name.
    scoped.unset("VELTO_TEST_GONE");

    const auto variables = env::processEnvironment();
    ASSERT_EQ(variables.count("VELTO_TEST_EMPTY"), 1u);
    EXPECT_EQ(variables.at("VELTO_TEST_EMPTY"), "");
    // Only the first "=" separates the name from the value.
    EXPECT_EQ(variables.at("VELTO_TEST_EQUALS"), "a=b=c");
    EXPECT_EQ(variables.count("VELTO_TEST_GONE"), 0u);
    // PATH may be unset, so the comparison runs only when env::value finds it.
    if (auto path = env::value("PATH")) {
        EXPECT_EQ(variables.at("PATH"), *path);
    }
}

TEST(ProcessEnvironment, ExecutablePathNamesThisTestProgram) {
    const auto path = env::executablePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->front(), '/');
    EXPECT_NE(path->find("veltokit_tests"), std::string::npos) << *path;
    struct stat info {};
    // lstat does not follow a final symlink, so S_ISLNK tests the path itself.
    EXPECT_EQ(::lstat(path->c_str(), &info), 0);
    EXPECT_FALSE(S_ISLNK(info.st_mode));
}

}  // namespace
}  // namespace velto
