// How paths typed on the command line become absolute.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/ResolvePath.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::cli {
namespace {

using velto::testing::ScopedEnvironment;
using velto::testing::TempDir;

// Runs the test body in `folder` and goes back afterwards.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(ResolvePath, JoinsRelativePathsToTheCurrentFolderAsTyped) {
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    ScopedEnvironment environment;
    environment.set("HOME", "/home/velto-user");
    InFolder in(folder);
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"a.velto.md", folder + "/a.velto.md"},
        {"./a.velto.md", folder + "/./a.velto.md"},
        {"../a.velto.md", folder + "/../a.velto.md"},
        {"sub//a.velto.md", folder + "/sub//a.velto.md"},
        {" a", folder + "/ a"},
        {"", folder + "/"},
        {"/etc/../a.velto.md", "/etc/../a.velto.md"},
        {"~", "/home/velto-user"},
        {"~/a.velto.md", "/home/velto-user/a.velto.md"},
        // A user that does not exist: nothing to expand, so it is an ordinary relative path.
        {"~no-such-user-velto/a.velto.md", folder + "/~no-such-user-velto/a.velto.md"},
        {"a/~/b", folder + "/a/~/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvePath(c.path), c.expected) << c.path;
    }
}

TEST(ResolvePath, AtTheRootFolderThereIsOneSlash) {
    InFolder in("/");
    EXPECT_EQ(resolvePath("a.velto.md"), "/a.velto.md");
}

}  // namespace
}  // namespace velto::cli
