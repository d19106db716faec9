// The tests' temporary folder cleans up only what lies inside it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/TempDir.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A test that took permissions away gets its folder removed anyway; a link to a file or a
// folder outside (as a link to /dev/zero is) leaves its target's mode as it was.
TEST(TempDir, RemovesALockedFolderAndLeavesWhatItsLinksLeadToAlone) {
    TempDir outside;
    const fs::path file = outside.write("secret", "text");
    fs::create_directories(outside / "folder");
    ::chmod(file.c_str(), 0600);
    ::chmod((outside / "folder").c_str(), 0500);

    fs::path removed;
    {
        TempDir inside;
        removed = inside.path();
        fs::create_directories(inside / "locked/deeper");
        fs::create_symlink(file, inside / "link");
        fs::create_symlink(outside / "folder", inside / "locked/folder-link");
        fs::create_symlink(outside / "gone", inside / "dangling");
        fs::permissions(inside / "locked/deeper", fs::perms::none);
        fs::permissions(inside / "locked", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(outside / "folder"), 0500u);
    ::chmod((outside / "folder").c_str(), 0700);
}

}  // namespace
}  // namespace velto::testing
