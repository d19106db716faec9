/*
 * Tests DefaultPromptInstaller::install, which copies the .velto.md files found below a source
 * folder, flat, into a workspace. It reports installed, skipped and overwritten names in an
 * InstallDefaultsResult. The tests show that the source is checked before the workspace is
 * touched, which files are listed, and what happens at name clashes and existing targets. They
 * also cover copy order against report order, the ifEmptyOnly rule built on
 * workspaceHasPromptFiles, and that a failed copy keeps the user's file. One test checks the
 * result's JSON form, and another drops root rights in a child process so a permission error can
 * arise.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/defaults/InstallDefaultsResultCodec.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Names = std::vector<std::string>;

// Defaults match a plain call: no overwrite and no ifEmptyOnly. Strings convert to paths, so tests
// pass either.
InstallDefaultsResult install(const fs::path& source, const fs::path& workspace, bool overwrite = false,
                              bool ifEmptyOnly = false) {
    return DefaultPromptInstaller::install(source, workspace, overwrite, ifEmptyOnly);
}

// Source errors come before the workspace is created, and the message quotes the path as passed.
TEST(DefaultPromptInstaller, MissingSourceFailsBeforeTheWorkspaceIsCreated) {
    TempDir dir;
    const std::string missing = (dir / "nope").string();
    try {
        install(missing, dir / "ws");
        FAIL() << "expected an error";
    } catch (const DefaultPromptInstallerError& e) {
        EXPECT_EQ(e, DefaultPromptInstallerError::sourceNotFound(missing));
        EXPECT_EQ(std::string(e.what()), "Default prompts source not found at " + missing);
    }
    EXPECT_FALSE(fs::exists(dir / "ws"));

    // A link whose destination is missing is no source either.
    fs::create_symlink(dir / "gone", dir / "dangling");
    // Only the exception type is checked here; the workspace is again left uncreated.
    EXPECT_THROW(install(dir / "dangling", dir / "ws"), DefaultPromptInstallerError);
    EXPECT_FALSE(fs::exists(dir / "ws"));
}

// A regular file as source gets its own error, sourceNotDirectory, and the workspace is still not
// created.
TEST(DefaultPromptInstaller, SourceThatIsAFileIsRefused) {
    TempDir dir;
    const auto file = dir.write("prompts", "x");
    try {
        install(file, dir / "ws");
        FAIL() << "expected an error";
    } catch (const DefaultPromptInstallerError& e) {
        EXPECT_EQ(e, DefaultPromptInstallerError::sourceNotDirectory(file.string()));
        EXPECT_EQ(std::string(e.what()), "Default prompts source is not a directory: " + file.string());
    }
    EXPECT_FALSE(fs::exists(dir / "ws"));
}

TEST(DefaultPromptInstaller, EmptySourceGivesAnEmptyResultAndCreatesTheWorkspace) {
    TempDir dir;
    fs::create_directories(dir / "src");
    // Trailing slashes are dropped from the reported paths, nothing else is changed.
    const auto result = install((dir / "src").string() + "/", (dir / "a/../ws").string() + "//");
    EXPECT_TRUE(fs::is_directory(dir / "ws"));
    EXPECT_EQ(result.sourcePath, (dir / "src").string());
    EXPECT_EQ(result.workspacePath, (dir / "a/../ws").string());
    // Nothing is listed in any of the three name lists.
    EXPECT_EQ(result.installedCount() + result.skippedCount() + result.overwrittenCount(), 0u);

    // Keys come out sorted, the three lists are always present even when empty, and this writer
    // escapes / as \/.
    InstallDefaultsResult sample{"/s/p", "/w", {"a.velto.md"}, {}, {}};
    EXPECT_EQ(json::write(json::toJson(sample)),
              R"({"installed_files":["a.velto.md"],"overwritten_files":[],"skipped_files":[],)"
              R"("source":"\/s\/p","workspace":"\/w"})");
    EXPECT_EQ(json::fromJson<InstallDefaultsResult>(json::toJson(sample)), sample);
    // Decoding requires the list fields, so an object with only source and workspace fails with
    // DecodeError.
    EXPECT_THROW(json::fromJson<InstallDefaultsResult>(json::parse(R"({"source":"/s","workspace":"/w"})")),
                 json::DecodeError);
}

// The source check follows links: a link to a folder is accepted and reported under the link's own
// path.
TEST(DefaultPromptInstaller, SourceReachedThroughALinkCountsAsAFolder) {
    TempDir dir;
    dir.write("real/a.velto.md", "A");
    fs::create_symlink(dir / "real", dir / "link");
    const auto result = install(dir / "link", dir / "ws");
    EXPECT_EQ(result.installedFiles, Names{"a.velto.md"});
    EXPECT_EQ(result.sourcePath, (dir / "link").string());
}

// Without overwrite, an existing target is kept and its name goes to skipped. With overwrite, it
// is replaced and listed as overwritten. A missing target is installed either way.
TEST(DefaultPromptInstaller, SkipsExistingFilesOrOverwritesThem) {
    TempDir dir;
    dir.write("src/a.velto.md", "new a");
    dir.write("src/b.velto.md", "new b");
    dir.write("ws/a.velto.md", "old a");

    auto result = install(dir / "src", dir / "ws");
    EXPECT_EQ(result.installedFiles, Names{"b.velto.md"});
    EXPECT_EQ(result.skippedFiles, Names{"a.velto.md"});
    EXPECT_TRUE(result.overwrittenFiles.empty());
    EXPECT_EQ(dir.read("ws/a.velto.md"), "old a");
    EXPECT_EQ(dir.read("ws/b.velto.md"), "new b");

    fs::remove(dir / "ws/b.velto.md");
    result = install(dir / "src", dir / "ws", /*overwrite=*/true);
    EXPECT_EQ(result.installedFiles, Names{"b.velto.md"});
    EXPECT_TRUE(result.skippedFiles.empty());
    EXPECT_EQ(result.overwrittenFiles, Names{"a.velto.md"});
    EXPECT_EQ(dir.read("ws/a.velto.md"), "new a");
}

// Listing recurses and matches the suffix .velto.md case-sensitively. It skips hidden entries and
// any folder named cache at any depth, but not runs. Only files count, directly or through a link,
// so a folder or a folder link with the suffix is ignored.
TEST(DefaultPromptInstaller, ListsOnlyPromptfilesAndInstallsThemFlat) {
    TempDir dir;
    dir.write("src/top.velto.md", "top");
    dir.write("src/deep/er/nested.velto.md", "nested");
    dir.write("src/runs/kept.velto.md", "runs and tmp are searched");
    dir.write("src/cache/ignored.velto.md", "x");
    dir.write("src/sub/cache/ignored2.velto.md", "x");
    dir.write("src/.hidden.velto.md", "x");
    dir.write("src/.git/inside-hidden.velto.md", "x");
    dir.write("src/notes.md", "x");
    dir.write("src/upper.Velto.md", "x");
    dir.write("src/upper.velto.MD", "x");
    dir.write("src/folder.velto.md/inside.txt", "a folder is never listed");
    dir.write("elsewhere/linked.velto.md", "through a link");
    fs::create_symlink(dir / "elsewhere/linked.velto.md", dir / "src/linked.velto.md");
    fs::create_directory_symlink(dir / "elsewhere", dir / "src/linked-folder.velto.md");

    const auto result = install(dir / "src", dir / "ws");
    // Reported names are sorted, whatever folder each came from.
    EXPECT_EQ(result.installedFiles, (Names{"kept.velto.md", "linked.velto.md", "nested.velto.md", "top.velto.md"}));
    EXPECT_EQ(dir.read("ws/nested.velto.md"), "nested");
    // A linked source file is copied by content.
    EXPECT_FALSE(fs::is_symlink(dir / "ws/linked.velto.md"));
    EXPECT_EQ(dir.read("ws/linked.velto.md"), "through a link");
    EXPECT_FALSE(fs::exists(dir / "ws/ignored.velto.md"));
    EXPECT_FALSE(fs::exists(dir / "ws/folder.velto.md"));
}

// Targets are keyed by file name alone. The first dup is installed and the second skipped; with
// overwrite, the second replaces the first, so the later copy wins.
TEST(DefaultPromptInstaller, SameNameInTwoSubfoldersGoesToOneTarget) {
    TempDir dir;
    dir.write("src/a/dup.velto.md", "first");
    dir.write("src/b/dup.velto.md", "second");

    auto result = install(dir / "src", dir / "ws");
    EXPECT_EQ(result.installedFiles, Names{"dup.velto.md"});
    EXPECT_EQ(result.skippedFiles, Names{"dup.velto.md"});
    EXPECT_EQ(dir.read("ws/dup.velto.md"), "first");

    fs::remove(dir / "ws/dup.velto.md");
    result = install(dir / "src", dir / "ws", /*overwrite=*/true);
    EXPECT_EQ(result.installedFiles, Names{"dup.velto.md"});
    EXPECT_EQ(result.overwrittenFiles, Names{"dup.velto.md"});
    EXPECT_EQ(dir.read("ws/dup.velto.md"), "second");
}

TEST(DefaultPromptInstaller, CopiesInLocaleOrderOfNamesButReportsInCodePointOrder) {
    TempDir dir;
    dir.write("src/z/a.velto.md", "a");
    dir.write("src/c.velto.md", "c");
    dir.write("src/B.velto.md", "B");
    auto result = install(dir / "src", dir / "ws");
    // Names are reported in code-point order: B (0x42) sorts before a (0x61).
    EXPECT_EQ(result.installedFiles, (Names{"B.velto.md", "a.velto.md", "c.velto.md"}));

    // The copy order shows where a failure stops the run: by file name, ignoring case,
    // a (in a subfolder) comes first, then B, whose copy fails, so c is never copied.
    TempDir other;
    other.write("src/z/a.velto.md", "a");
    other.write("src/c.velto.md", "c");
    fs::create_symlink(other / "missing", other / "src/B.velto.md");
    // A dangling source link makes its copy throw PlatformError, which ends the whole run; files
    // copied before it stay.
    EXPECT_THROW(install(other / "src", other / "ws"), PlatformError);
    EXPECT_TRUE(fs::exists(other / "ws/a.velto.md"));
    EXPECT_FALSE(fs::exists(other / "ws/c.velto.md"));
}

TEST(DefaultPromptInstaller, EmptyWorkspaceRule) {
    struct Case {
        const char* existing;  // relative to the workspace; nullptr for none
        bool seeds;
    };
    // With ifEmptyOnly, seeding happens only when workspaceHasPromptFiles is false. Unlike source
    // listing, that check counts files under cache and runs, but it ignores hidden entries and
    // other suffixes.
    const Case cases[] = {
        {nullptr, true},
        {"notes.md", true},
        {".hidden.velto.md", true},
        {".git/in-hidden-folder.velto.md", true},
        {"mine.velto.md", false},
        {"sub/deeper/mine.velto.md", false},
        {"cache/mine.velto.md", false},
        {"runs/mine.velto.md", false},
        {"folder.velto.md/readme.txt", false},  // the name counts, whatever the entry is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing ? c.existing : "(empty)");
        TempDir dir;
        dir.write("src/b.velto.md", "b");
        dir.write("src/a.velto.md", "a");
        fs::create_directories(dir / "ws");
        if (c.existing) {
            dir.write(std::string("ws/") + c.existing, "x");
        }
        // Each case also checks workspaceHasPromptFiles directly against the seeding outcome.
        EXPECT_EQ(DefaultPromptInstaller::workspaceHasPromptFiles(dir / "ws"), !c.seeds);
        const auto result = install(dir / "src", dir / "ws", /*overwrite=*/true, /*ifEmptyOnly=*/true);
        if (c.seeds) {
            EXPECT_EQ(result.installedFiles, (Names{"a.velto.md", "b.velto.md"}));
            EXPECT_TRUE(result.skippedFiles.empty());
        } else {
            EXPECT_TRUE(result.installedFiles.empty());
            EXPECT_TRUE(result.overwrittenFiles.empty());
            // When nothing is seeded, every source name is reported as skipped, even with
            // overwrite set.
            EXPECT_EQ(result.skippedFiles, (Names{"a.velto.md", "b.velto.md"}));
            EXPECT_FALSE(fs::exists(dir / "ws/a.velto.md"));
        }
    }
    TempDir dir;
    // A workspace that does not exist has no prompt files; the call does not throw.
    EXPECT_FALSE(DefaultPromptInstaller::workspaceHasPromptFiles(dir / "missing"));
}

TEST(DefaultPromptInstaller, OverwritingAFileWithItselfKeepsIt) {
    // install-defaults --source . --overwrite, run inside the workspace.
    TempDir dir;
    dir.write("ws/mine.velto.md", "precious");
    dir.write("ws/sub/other.velto.md", "from a subfolder");
    dir.write("ws/other.velto.md", "old");
    // The source is the workspace itself. Copying a file onto itself is skipped, so mine.velto.md
    // is kept. ws/sub/other.velto.md still overwrites ws/other.velto.md, which is a different
    // file, so other.velto.md is reported both skipped and overwritten.
    const auto result = install(dir / "ws", dir / "ws", /*overwrite=*/true);
    EXPECT_EQ(result.skippedFiles, (Names{"mine.velto.md", "other.velto.md"}));
    EXPECT_EQ(result.overwrittenFiles, Names{"other.velto.md"});
    EXPECT_EQ(dir.read("ws/mine.velto.md"), "precious");
    EXPECT_EQ(dir.read("ws/other.velto.md"), "from a subfolder");
    EXPECT_EQ(dir.read("ws/sub/other.velto.md"), "from a subfolder");

    // A target that is a link to the source file is the same file too.
    TempDir linked;
    linked.write("src/a.velto.md", "a");
    fs::create_directories(linked / "ws");
    fs::create_symlink(linked / "src/a.velto.md", linked / "ws/a.velto.md");
    // A target that links to the source file counts as the same file, so it is skipped and the
    // source keeps its content.
    EXPECT_EQ(install(linked / "src", linked / "ws", true).skippedFiles, Names{"a.velto.md"});
    EXPECT_EQ(linked.read("src/a.velto.md"), "a");
}

TEST(DefaultPromptInstaller, FailedOverwriteKeepsTheUsersFile) {
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_symlink(dir / "missing", dir / "src/a.velto.md");
    dir.write("ws/a.velto.md", "mine");
    // The source link is dangling, so the overwrite fails; the target keeps its content, and no
    // other entry is left beside it.
    EXPECT_THROW(install(dir / "src", dir / "ws", /*overwrite=*/true), PlatformError);
    EXPECT_EQ(dir.read("ws/a.velto.md"), "mine");
    for (const auto& entry : fs::directory_iterator(dir / "ws")) {
        EXPECT_EQ(entry.path().filename(), "a.velto.md") << "left behind: " << entry.path();
    }
}

// A source that no Promptfile could be (a device, or more than one may hold) is named as an
// error before anything is copied over the user's file.
TEST(DefaultPromptInstaller, ASourceNoPromptfileCouldBeFailsAndKeepsTheUsersFile) {
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_symlink("/dev/zero", dir / "src/a.velto.md");
    dir.write("big/b.velto.md", "");
    fs::resize_file(dir / "big/b.velto.md", PromptfileParser::maxFileSize + 1);
    dir.write("ws/a.velto.md", "mine");
    dir.write("ws/b.velto.md", "mine");
    // Neither a device nor a file one byte over PromptfileParser::maxFileSize is copied, and both
    // targets keep their content.
    EXPECT_THROW(install(dir / "src", dir / "ws", /*overwrite=*/true), PlatformError);
    EXPECT_THROW(install(dir / "big", dir / "ws", /*overwrite=*/true), PlatformError);
    EXPECT_EQ(dir.read("ws/a.velto.md"), "mine");
    EXPECT_EQ(dir.read("ws/b.velto.md"), "mine");
}

TEST(DefaultPromptInstaller, FolderAtTheTargetIsNeverRemoved) {
    TempDir dir;
    dir.write("src/a.velto.md", "a");
    dir.write("ws/a.velto.md/keep.txt", "keep");
    // Without overwrite, a folder at the target name is simply skipped.
    EXPECT_EQ(install(dir / "src", dir / "ws").skippedFiles, Names{"a.velto.md"});
    try {
        install(dir / "src", dir / "ws", /*overwrite=*/true);
        FAIL() << "expected an error";
    } catch (const PlatformError& e) {
        // With overwrite, the run fails with EISDIR instead of removing the folder.
        EXPECT_EQ(e.code(), EISDIR);
    }
    EXPECT_EQ(dir.read("ws/a.velto.md/keep.txt"), "keep");
}

TEST(DefaultPromptInstaller, DanglingLinkAtTheTargetIsSomethingThere) {
    TempDir dir;
    dir.write("src/a.velto.md", "a");
    fs::create_directories(dir / "ws");
    fs::create_symlink(dir / "missing", dir / "ws/a.velto.md");
    // A dangling link at the target counts as existing, so it is skipped without overwrite.
    EXPECT_EQ(install(dir / "src", dir / "ws").skippedFiles, Names{"a.velto.md"});
    // With overwrite, the link itself is replaced by a regular file holding the source's content.
    EXPECT_EQ(install(dir / "src", dir / "ws", true).overwrittenFiles, Names{"a.velto.md"});
    EXPECT_FALSE(fs::is_symlink(dir / "ws/a.velto.md"));
    EXPECT_EQ(dir.read("ws/a.velto.md"), "a");
}

// Runs `body` in a child process without root rights, so that permissions apply also
// where the tests run as root. Returns its exit status, or nothing when no unprivileged
// identity can be taken.
std::optional<int> runUnprivileged(const std::function<int()>& body) {
    // The child gets its own copy of the test's memory, so body can use captured references.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only a root child changes identity. It clears supplementary groups first, then the
        // group, then the user, because once the user is dropped the process may no longer change
        // its groups. Exit code 77 reports that any of these failed.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        int code = 1;
        try {
            code = body();
        } catch (...) {
            // An exception leaving body becomes exit code 2, so the child always ends through
            // _exit.
            code = 2;
        }
        // _exit skips atexit handlers and stdio flushing, which would otherwise rerun the parent's
        // copied state in the child.
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return std::nullopt;
    }
    // Exit code 77 is read as no identity available; the body used below returns only 0, 10 or 11.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return std::nullopt;
    }
    // A child killed by a signal is reported as 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DefaultPromptInstaller, UnreadableSourceIsAnErrorNotAnEmptyResult) {
    TempDir dir;
    dir.write("src/a.velto.md", "a");
    fs::create_directories(dir / "ws");
    // Granting execute to others on the test folder lets the unprivileged child reach src and ws.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(dir / "ws", fs::perms::all);
    // Searchable, so it exists and is a folder, but it cannot be listed.
    fs::permissions(dir / "src", fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec);

    // 0 means install failed with EACCES as expected, 10 means it returned a result, and 11 means
    // it failed with another code.
    const auto status = runUnprivileged([&] {
        try {
            install(dir / "src", dir / "ws");
            return 10;
        } catch (const PlatformError& e) {
            return e.code() == EACCES ? 0 : 11;
        }
    });
    if (!status) {
        GTEST_SKIP() << "no unprivileged identity available";
    }
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace velto
