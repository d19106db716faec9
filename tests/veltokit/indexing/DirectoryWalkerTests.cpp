/*
 * Exercises DirectoryWalker on real temporary trees: which files it yields as Promptfiles, which
 * folders it enters, how it treats symbolic links, a missing root, and folders it cannot open.
 * Results become root-relative generic strings through relative(), so expected lists are plain
 * text, and their order shows a walk by name in byte order with a folder before its contents. The
 * failure tests drive walk() with two callbacks, one per visited entry and one per folder that
 * could not be read.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Strips the root with a purely lexical relative path, so the root itself becomes "." and no file
// system call is made; generic_string keeps '/' as the separator.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        out.push_back(p.lexically_relative(root).generic_string());
    }
    return out;
}

TEST(DirectoryWalker, SkipsHiddenAndReservedNamesAtAnyDepth) {
    TempDir ws;
    for (const char* file : {
             "notes/tmp/a.velto.md", ".drafts/b.velto.md", "cache/c.velto.md", "C.VELTO.MD",
             "notes/tmpfiles/d.velto.md", "a/b/e.velto.md", "x.md", "x.velto.txt", "f.velto.md/g.velto.md",
             "runs/r.velto.md", "deep/x/dist/z.velto.md", "deep/.git/h.velto.md", "deep/.build/h.velto.md",
             "deep/.swiftpm/h.velto.md", ".hidden.velto.md", "Cache/k.velto.md", "tmp.velto.md",
             "notes/.velto.md", "notes/Tmp/m.velto.md", "notes/tmp.d/n.velto.md"}) {
        ws.write(file, "x");
    }
    DirectoryWalker walker(ws.path());
    // Skipping is by exact, case-sensitive folder name at any depth (tmp, cache, runs, dist and
    // names starting with a dot), so "Cache" and "notes/Tmp" stay while "tmpfiles" and "tmp.d" are
    // not reserved; a folder named f.velto.md is entered but not listed; hidden files such as
    // ".velto.md" are dropped. Uppercase "Cache" sorts before "a" in byte order.
    EXPECT_EQ(relative(walker.promptFiles(), ws.path()),
              (std::vector<std::string>{"Cache/k.velto.md", "a/b/e.velto.md", "f.velto.md/g.velto.md",
                                        "notes/Tmp/m.velto.md", "notes/tmp.d/n.velto.md",
                                        "notes/tmpfiles/d.velto.md", "tmp.velto.md"}));
    // "." stands for the root; deep and deep/x are listed although every folder below them is
    // skipped.
    EXPECT_EQ(relative(walker.directories(), ws.path()),
              (std::vector<std::string>{".", "Cache", "a", "a/b", "deep", "deep/x", "f.velto.md", "notes",
                                        "notes/Tmp", "notes/tmp.d", "notes/tmpfiles"}));
}

TEST(DirectoryWalker, JudgesEntriesByTheirOwnNameNeverByTheRootPath) {
    TempDir base;
    base.write("tmp/ws/a.velto.md", "x");
    base.write("tmp/ws/sub/b.velto.md", "x");
    base.write("cache/c.velto.md", "x");
    // The root path runs through a folder named tmp, yet its entries are kept: only names below
    // the root are tested.
    EXPECT_EQ(relative(DirectoryWalker(base / "tmp/ws").promptFiles(), base / "tmp/ws"),
              (std::vector<std::string>{"a.velto.md", "sub/b.velto.md"}));
    // A root that carries a skipped name is still walked.
    EXPECT_EQ(relative(DirectoryWalker(base / "cache").promptFiles(), base / "cache"),
              (std::vector<std::string>{"c.velto.md"}));
}

TEST(DirectoryWalker, ListsLinksByNameAndNeverEntersThem) {
    TempDir base;
    base.write("outside/target.md", "x");
    base.write("outside/folder/inside.velto.md", "x");
    fs::create_directories(base / "ws");
    fs::create_symlink(base / "outside/target.md", base / "ws/linked.velto.md");
    fs::create_directory_symlink(base / "outside/folder", base / "ws/linkdir");
    fs::create_directory_symlink(base / "outside/folder", base / "ws/dirlink.velto.md");

    DirectoryWalker walker(base / "ws");
    // Both links end in .velto.md and are listed, even dirlink.velto.md which points at a folder;
    // linkdir is not entered, so inside.velto.md never appears.
    EXPECT_EQ(relative(walker.promptFiles(), base / "ws"),
              (std::vector<std::string>{"dirlink.velto.md", "linked.velto.md"}));
    // Neither link counts as a folder of the workspace.
    EXPECT_EQ(relative(walker.directories(), base / "ws"), (std::vector<std::string>{"."}));
}

TEST(DirectoryWalker, MissingRootGivesNothing) {
    TempDir base;
    // A nonexistent root is not an error: rootExists reports false and both lists come back empty.
    DirectoryWalker walker(base / "missing");
    EXPECT_FALSE(walker.rootExists());
    EXPECT_TRUE(walker.promptFiles().empty());
    EXPECT_TRUE(walker.directories().empty());
}

// Removes a tree whose paths may be too long for path-based calls.
void removeTreeAt(int parentFd, const std::string& name) {
    // O_NOFOLLOW keeps the removal from following a link out of the tree; when the open fails the
    // final unlinkat still runs.
    int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            // Names are gathered before anything is removed, so the directory stream is not read
            // while its entries are being deleted.
            std::vector<std::pair<std::string, bool>> entries;
            while (dirent* item = readdir(dir)) {
                std::string child = item->d_name;
                if (child != "." && child != "..") {
                    entries.push_back({child, item->d_type == DT_DIR});
                }
            }
            for (const auto& [child, isDir] : entries) {
                if (isDir) {
                    // Recursion goes through the folder's own descriptor, so each call passes a
                    // single name and no call ever builds the long path.
                    removeTreeAt(dirfd(dir), child);
                } else {
                    unlinkat(dirfd(dir), child.c_str(), 0);
                }
            }
            // closedir also closes fd, which fdopendir took over; fd is closed directly only when
            // fdopendir fails.
            closedir(dir);
        } else {
            close(fd);
        }
    }
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

TEST(DirectoryWalker, KeepsGoingPastAFolderThatCannotBeRead) {
    // A folder nested beyond PATH_MAX cannot be opened by its path, whoever runs the
    // test (permissions do not stop root).
    TempDir ws;
    ws.write("a.velto.md", "x");
    ws.write("z.velto.md", "x");
    // 255 bytes is the longest single name; with its '/' each level adds 256 bytes to the path.
    const std::string longName(255, 'n');
    int fd = open((ws / "").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "deep", 0755), 0);
    int current = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(current, 0);
    // Runs while level*256 < PATH_MAX + 256: with PATH_MAX = 4096 that is levels 0 to 16, 17
    // nested folders and about 4352 bytes below deep.
    for (int level = 0; level * 256 < PATH_MAX + 256; ++level) {
        ASSERT_EQ(mkdirat(current, longName.c_str(), 0755), 0);
        int next = openat(current, longName.c_str(), O_RDONLY | O_DIRECTORY);
        close(current);
        ASSERT_GE(next, 0);
        current = next;
    }
    int file = openat(current, "inner.velto.md", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(current);

    // The unreachable file is simply absent, and z.velto.md, which comes after the failing deep
    // folder, is still returned.
    EXPECT_EQ(relative(DirectoryWalker(ws.path()).promptFiles(), ws.path()),
              (std::vector<std::string>{"a.velto.md", "z.velto.md"}));
    // ... and reports it when asked: the first folder whose path is too long.
    std::vector<std::pair<std::string, int>> failures;
    DirectoryWalker(ws.path()).walk([](const DirectoryWalker::Entry&) {},
                                    [&](const std::string& path, int error) { failures.emplace_back(path, error); });
    // One failure only: the walker does not descend into a folder it could not open, so deeper
    // levels are never tried.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, ENAMETOOLONG);
    EXPECT_EQ(failures[0].first.rfind((ws / "deep/").string(), 0), 0u);
    EXPECT_GE(failures[0].first.size(), std::size_t{PATH_MAX});

    // The tree is removed through fd while it is still open, as removeTreeAt works relative to it.
    removeTreeAt(fd, "deep");
    close(fd);
}

// A folder that cannot be read is reported right after its visit, the walk goes on; the
// folders the rules skip are never opened, so they are never reported.
TEST(DirectoryWalker, ReportsTheFoldersItCannotReadAndNotThoseItSkips) {
    TempDir ws;
    testing::openToOthers(ws.path());
    for (const char* file : {"a.velto.md", "locked/h.velto.md", "blind/b.velto.md", "open/o.velto.md",
                             ".hidden/x.velto.md", "runs/r.velto.md", "notes/tmp/t.velto.md", "z.velto.md"}) {
        ws.write(file, "x");
    }
    for (const char* folder : {"locked", ".hidden", "runs", "notes/tmp"}) {
        fs::permissions(ws / folder, fs::perms::none);
    }
    // Searchable, not readable: its entries cannot be listed.
    fs::permissions(ws / "blind", fs::perms::owner_exec | fs::perms::others_exec);

    // Permissions do not stop root, so the walk runs under an unprivileged identity; the result is
    // empty when none is available, checked below.
    const auto walked = testing::runUnprivileged([&] {
        std::string log;
        DirectoryWalker(ws.path()).walk(
            [&](const DirectoryWalker::Entry& entry) {
                log += (entry.isDirectory ? "folder " : "file ") + fs::path(entry.path).lexically_relative(ws.path()).string() + "\n";
            },
            [&](const std::string& path, int error) {
                log += "failed " + fs::path(path).lexically_relative(ws.path()).string() + " " + std::to_string(error) + "\n";
            });
        return log;
    });
    // Permissions are restored before the skip check, so the tree can be removed however the test
    // ends.
    for (const char* folder : {"locked", ".hidden", "runs", "notes/tmp", "blind"}) {
        fs::permissions(ws / folder, fs::perms::owner_all);
    }
    if (!walked) GTEST_SKIP() << "no unprivileged identity available";
    const std::string denied = " " + std::to_string(EACCES) + "\n";
    // blind can be entered but not listed, and fails with EACCES exactly as locked does.
    EXPECT_EQ(*walked, "file a.velto.md\n"
                       "folder blind\nfailed blind" + denied +
                       "folder locked\nfailed locked" + denied +
                       "folder notes\n"
                       "folder open\nfile open/o.velto.md\n"
                       "file z.velto.md\n");
}

TEST(DirectoryWalker, NameRules) {
    // A Promptfile name needs the exact lowercase suffix ".velto.md" at its very end.
    EXPECT_TRUE(DirectoryWalker::isPromptfileName("a.velto.md"));
    EXPECT_FALSE(DirectoryWalker::isPromptfileName("a.VELTO.md"));
    EXPECT_FALSE(DirectoryWalker::isPromptfileName("a.velto.markdown"));
    EXPECT_FALSE(DirectoryWalker::isPromptfileName("a.velto.md.bak"));
    EXPECT_TRUE(DirectoryWalker::isHiddenName(".drafts"));
    EXPECT_FALSE(DirectoryWalker::isHiddenName("drafts."));
    // Every listed reserved name must pass, while near misses in case or length must not.
    for (auto name : skippedDirectoryNames) {
        EXPECT_TRUE(DirectoryWalker::isSkippedDirectoryName(name)) << name;
    }
    EXPECT_FALSE(DirectoryWalker::isSkippedDirectoryName("Cache"));
    EXPECT_FALSE(DirectoryWalker::isSkippedDirectoryName("tmpfiles"));
}

}  // namespace
}  // namespace velto
