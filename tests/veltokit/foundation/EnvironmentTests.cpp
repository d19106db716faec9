/*
 * Tests the env helpers against the real process environment, with each change made through
 * ScopedEnvironment. The tests cover the difference between an empty and an unset variable, where
 * the home directory comes from, expansion of a leading tilde for the current user or a named one,
 * and currentDirectory once the working folder is gone. passwordHomeOf reads the password database
 * directly, so the expected homes match the system's.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Environment.hpp"

namespace velto {
namespace {

using testing::ScopedEnvironment;

// Null looks up the current uid; a failed lookup gives an empty string.
std::string passwordHomeOf(const char* user) {
    const passwd* entry = user ? getpwnam(user) : getpwuid(getuid());
    return entry ? entry->pw_dir : "";
}

TEST(Environment, EmptyValueIsPresentButNotNonEmpty) {
    ScopedEnvironment scoped;
    scoped.set("VELTO_TEST_VARIABLE", "");
    EXPECT_EQ(env::value("VELTO_TEST_VARIABLE"), std::optional<std::string>(""));
    EXPECT_EQ(env::nonEmptyValue("VELTO_TEST_VARIABLE"), std::nullopt);

    scoped.set("VELTO_TEST_VARIABLE", " x ");
    EXPECT_EQ(env::nonEmptyValue("VELTO_TEST_VARIABLE"), std::optional<std::string>(" x "));

    scoped.unset("VELTO_TEST_VARIABLE");
    EXPECT_EQ(env::value("VELTO_TEST_VARIABLE"), std::nullopt);
}

TEST(Environment, HomeComesFromHomeVariableElseThePasswordDatabase) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-home");
    EXPECT_EQ(env::homeDirectory(), "/tmp/velto-home");

    scoped.set("HOME", "");
    // An empty HOME counts as unset, so the answer falls back to the password entry of the running
    // uid.
    EXPECT_EQ(env::homeDirectory(), passwordHomeOf(nullptr));
    scoped.unset("HOME");
    EXPECT_EQ(env::homeDirectory(), passwordHomeOf(nullptr));
}

TEST(Environment, ExpandsLeadingTildeForms) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-home");
    const std::string rootHome = passwordHomeOf("root");
    ASSERT_FALSE(rootHome.empty());

    struct Case {
        const char* input;
        std::string expected;
    };
    const Case cases[] = {
        {"~", "/tmp/velto-home"},
        {"~/", "/tmp/velto-home/"},
        {"~/notes/a.velto.md", "/tmp/velto-home/notes/a.velto.md"},
        {"~root", rootHome},
        {"~root/x", (rootHome == "/" ? "" : rootHome) + "/x"},
        {"~no-such-user-velto/x", "~no-such-user-velto/x"},
        {"~no-such-user-velto", "~no-such-user-velto"},
        {"a/~/b", "a/~/b"},
        {"/abs/~", "/abs/~"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(env::expandTilde(c.input), c.expected) << c.input;
    }
}

TEST(Environment, HomeWithTrailingSlashOrAtRootJoinsCleanly) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-home/");
    // A trailing slash on HOME is not doubled, and a bare tilde gives HOME without that slash.
    EXPECT_EQ(env::expandTilde("~/x"), "/tmp/velto-home/x");
    EXPECT_EQ(env::expandTilde("~"), "/tmp/velto-home");
    scoped.set("HOME", "/");
    EXPECT_EQ(env::expandTilde("~/x"), "/x");
    EXPECT_EQ(env::expandTilde("~"), "/");
}

TEST(Environment, CurrentDirectoryIsAbsentOnceTheFolderIsGone) {
    const auto previous = std::filesystem::current_path();
    {
        testing::TempDir dir;
        const auto gone = dir / "gone";
        std::filesystem::create_directories(gone);
        std::filesystem::current_path(gone);
        EXPECT_EQ(env::currentDirectory(), std::optional<std::string>(std::filesystem::canonical(gone).string()));
        // Once the current folder is removed, currentDirectory gives nullopt rather than the old
        // path.
        std::filesystem::remove(gone);
        EXPECT_EQ(env::currentDirectory(), std::nullopt);
    }
    // The working directory is put back after the block, because the temporary folder no longer
    // exists by then.
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace velto
