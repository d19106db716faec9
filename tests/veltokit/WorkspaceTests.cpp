/*
 * Checks how Workspace derives its fixed folders from a root and how its static helpers choose a
 * root. resolve picks an argument, then the VELTO_WORKSPACE variable, then a default under HOME.
 * savedPath reads a stored path relative to HOME, and resolvePath places index entries. The
 * WorkspaceResolve fixture points HOME at a temporary folder through ScopedEnvironment, so
 * expected paths are built at run time from that folder and from the current folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/Workspace.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;

// Read at each use, since relative roots are expected to be joined to the folder current at that
// moment.
std::string cwd() { return fs::current_path().string(); }

// Each location is a fixed join on the root: cache, cache/index.v1.json and runs. Prompts live at
// the root itself.
TEST(Workspace, DerivesFixedLocationsFromTheRoot) {
    Workspace w(fs::path("/w"));
    EXPECT_EQ(w.rootURL().string(), "/w");
    EXPECT_EQ(w.cacheURL().string(), "/w/cache");
    EXPECT_EQ(w.indexURL().string(), "/w/cache/index.v1.json");
    EXPECT_EQ(w.runsURL().string(), "/w/runs");
    EXPECT_EQ(w.promptsURL(), w.rootURL());
}

TEST(Workspace, EqualityComparesRoots) {
    EXPECT_EQ(Workspace(fs::path("/w")), Workspace(fs::path("/w")));
    // A trailing separator does not make two roots differ.
    EXPECT_EQ(Workspace(fs::path("/w/")), Workspace(fs::path("/w")));
    EXPECT_FALSE(Workspace(fs::path("/w")) == Workspace(fs::path("/v")));
    // No normalisation: "." is kept and so the roots differ.
    EXPECT_FALSE(Workspace(fs::path("/w/.")) == Workspace(fs::path("/w")));
}

// A relative root, even a lone space, is joined to the current folder and otherwise kept as typed.
TEST(Workspace, RelativeRootIsTakenAgainstTheCurrentFolder) {
    EXPECT_EQ(Workspace(fs::path("rel/ws")).rootURL().string(), cwd() + "/rel/ws");
    EXPECT_EQ(Workspace(fs::path(" ")).rootURL().string(), cwd() + "/ ");
}

class WorkspaceResolve : public ::testing::Test {
protected:
    // Every test in this fixture sees HOME as the temporary home folder.
    void SetUp() override { scoped.set("HOME", home.path().string()); }
    std::string homePath() const { return home.path().string(); }

    TempDir home;
    ScopedEnvironment scoped;
};

TEST_F(WorkspaceResolve, ChoosesArgumentThenVariableThenDefault) {
    struct Case {
        std::optional<std::string> argument;
        std::optional<std::string> variable;  // absent: unset
        std::string expected;                 // "$HOME" and "$CWD" are replaced
    };
    // A non-blank argument wins over the variable, which wins over $HOME/Documents/Velto. Only the
    // form ~/ expands to HOME: ~no-such-user-velto/x is taken as a relative path, and /a/../b/./c
    // is not normalised.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "$HOME/Documents/Velto"},
        {std::string(""), std::nullopt, "$HOME/Documents/Velto"},
        {std::nullopt, std::string(""), "$HOME/Documents/Velto"},
        {std::string(""), std::string("/tmp/w"), "/tmp/w"},
        {std::nullopt, std::string("/tmp/w"), "/tmp/w"},
        {std::string("~/p"), std::string("/tmp/w"), "$HOME/p"},
        {std::string("/given"), std::string("/tmp/w"), "/given"},
        {std::nullopt, std::string("~/from-variable"), "$HOME/from-variable"},
        // A blank text names no folder: the next source decides.
        {std::nullopt, std::string("   "), "$HOME/Documents/Velto"},
        {std::string(" "), std::string("/tmp/w"), "/tmp/w"},
        {std::string(" \t\n"), std::string("\n"), "$HOME/Documents/Velto"},
        // A text that is not blank is used as typed, blanks and all.
        {std::string(" x "), std::nullopt, "$CWD/ x "},
        {std::string("rel/dir"), std::nullopt, "$CWD/rel/dir"},
        {std::string("/a/../b/./c"), std::nullopt, "/a/../b/./c"},
        {std::string("~no-such-user-velto/x"), std::nullopt, "$CWD/~no-such-user-velto/x"},
    };
    for (const auto& c : cases) {
        scoped.assign("VELTO_WORKSPACE", c.variable);
        std::string expected = c.expected;
        // rfind at position 0 tests for a prefix; substr(5) and substr(4) drop the five characters
        // of $HOME and the four of $CWD.
        if (expected.rfind("$HOME", 0) == 0) {
            expected = homePath() + expected.substr(5);
        } else if (expected.rfind("$CWD", 0) == 0) {
            expected = cwd() + expected.substr(4);
        }
        EXPECT_EQ(Workspace::resolve(c.argument).rootURL().string(), expected)
            << "argument " << c.argument.value_or("(none)") << ", variable " << c.variable.value_or("(unset)");
    }
}

// The variable is read on every call, so changing it between calls changes the result.
TEST_F(WorkspaceResolve, ReadsTheVariableAtEachCall) {
    scoped.set("VELTO_WORKSPACE", "/first");
    EXPECT_EQ(Workspace::resolve().rootURL().string(), "/first");
    scoped.set("VELTO_WORKSPACE", "/second");
    EXPECT_EQ(Workspace::resolve().rootURL().string(), "/second");
}

// resolve only computes a path: the default Documents folder is not created, and ~/link stays the
// link's path, not the real folder's.
TEST_F(WorkspaceResolve, CreatesNothingAndResolvesNoLinks) {
    scoped.unset("VELTO_WORKSPACE");
    Workspace::resolve();
    EXPECT_FALSE(fs::exists(home.path() / "Documents"));

    fs::create_directories(home.path() / "real");
    fs::create_directory_symlink(home.path() / "real", home.path() / "link");
    EXPECT_EQ(Workspace::resolve(std::string("~/link")).rootURL().string(), homePath() + "/link");
}

TEST_F(WorkspaceResolve, ReadsASavedPathBelowTheHomeFolder) {
    struct Case {
        const char* saved;
        std::optional<std::string> expected;  // "$HOME" is replaced
    };
    // savedPath trims the text and returns nothing when it is blank. It expands ~ and ~/, keeps
    // absolute paths with any trailing slash, and joins other text to HOME unnormalised: ./Prompts
    // becomes HOME/./Prompts. The path need not exist.
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" \t\n", std::nullopt},
        {"~", "$HOME"},
        {"~/Prompts", "$HOME/Prompts"},
        {"  ~/Prompts \n", "$HOME/Prompts"},
        {"Prompts", "$HOME/Prompts"},
        {"notes/velto/", "$HOME/notes/velto/"},
        {"./Prompts", "$HOME/./Prompts"},
        {"/srv/velto", "/srv/velto"},
        {"/srv/gone/", "/srv/gone/"},
        {" /srv/velto\t", "/srv/velto"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> expected = c.expected;
        if (expected && expected->rfind("$HOME", 0) == 0) *expected = homePath() + expected->substr(5);
        EXPECT_EQ(Workspace::savedPath(c.saved), expected) << "saved \"" << c.saved << "\"";
    }
}

// Absolute and ~/ paths stand alone; a relative path is joined to the root unnormalised, and with
// root / no double slash appears.
TEST_F(WorkspaceResolve, ResolvesIndexPaths) {
    Workspace w(fs::path("/w"));
    EXPECT_EQ(w.resolvePath("/abs/a.velto.md"), "/abs/a.velto.md");
    EXPECT_EQ(w.resolvePath("~/a.velto.md"), homePath() + "/a.velto.md");
    EXPECT_EQ(w.resolvePath("sub/a.velto.md"), "/w/sub/a.velto.md");
    EXPECT_EQ(w.resolvePath("../x/./y.velto.md"), "/w/../x/./y.velto.md");
    EXPECT_EQ(Workspace(fs::path("/")).resolvePath("a.velto.md"), "/a.velto.md");
}

}  // namespace
}  // namespace velto
