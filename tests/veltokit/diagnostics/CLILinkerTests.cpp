/*
 * Exercises CLILinker::link, which places a symbolic link to the CLI binary at a target path,
 * along with its default source and target paths. Each test builds files and links in a temporary
 * folder. It then compares the returned CLILinkResult, any thrown error and its message, and what
 * is left on disk. Two RAII helpers set an environment variable or the current folder for one test
 * and restore it afterwards. A Fixture supplies a temporary folder holding a small script that
 * serves as the source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "support/TempDir.hpp"
#include "veltokit/diagnostics/CLILinker.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Env = std::map<std::string, std::string>;

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is saved before setenv so the destructor can restore it; an unset variable is
    // kept as an empty optional, which differs from an empty string.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is held, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Changes the current folder for the life of the object.
class ScopedCurrentFolder {
public:
    // The current folder is recorded first so the destructor returns to it when the test ends,
    // whatever its assertions did.
    explicit ScopedCurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

struct Fixture {
    TempDir dir;
    std::string source;
    // Writes a shell script at app/velto and keeps its full path as the link source.
    Fixture() { source = dir.write("app/velto", "#!/bin/sh\n").string(); }
    std::string path(std::string_view relative) const { return (dir / relative).string(); }
};

CLILinkResult link(const std::string& target, const std::string& source, bool force = false,
                   const Env& environment = {}) {
    return CLILinker::link(target, source, force, environment);
}

TEST(CLILinker, LinksIntoANewFolderAndIsIdempotent) {
    Fixture f;
    const std::string target = f.path("home/bin/velto");
    // The first call must create home/bin and the link to the source; a second identical call
    // reports the link as already there and leaves it as it was.
    const auto first = link(target, f.source);
    EXPECT_EQ(first, (CLILinkResult{f.source, target, false, true, false}));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(fs::read_symlink(target).string(), f.source);

    const auto second = link(target, f.source);
    EXPECT_EQ(second, (CLILinkResult{f.source, target, true, false, false}));
    EXPECT_EQ(fs::read_symlink(target).string(), f.source);
}

TEST(CLILinker, AlreadyLinkedCases) {
    Fixture f;
    // Source and target are the same path.
    EXPECT_TRUE(link(f.source, f.source).wasAlreadyLinked);
    // Standardisation is lexical: x does not exist, yet "app/./x/../velto" still counts as the
    // source path.
    EXPECT_TRUE(link(f.path("app/./x/../velto"), f.source).wasAlreadyLinked);

    // A link whose relative destination resolves to the source.
    fs::create_directories(f.dir / "home/bin");
    fs::create_symlink("../../app/velto", f.dir / "home/bin/velto");
    // The existing relative link resolves from home/bin to app/velto, so it is accepted as is and
    // not rewritten to an absolute path.
    const auto result = link(f.path("home/bin/velto"), f.source);
    EXPECT_TRUE(result.wasAlreadyLinked);
    EXPECT_FALSE(result.targetDirectoryCreated);
    EXPECT_EQ(fs::read_symlink(f.dir / "home/bin/velto").string(), "../../app/velto");

    // A link written with "." and ".." segments.
    fs::create_symlink(f.dir / "app/../app/./velto", f.dir / "home/bin/other");
    EXPECT_TRUE(link(f.path("home/bin/other"), f.source).wasAlreadyLinked);
}

TEST(CLILinker, TargetOccupiedByAFileOrAnotherLink) {
    Fixture f;
    const std::string elsewhere = f.dir.write("other/velto", "other").string();
    // Both a plain file and a link to another file are refused without force, left as they were,
    // and replaced with force.
    for (bool isLink : {false, true}) {
        SCOPED_TRACE(isLink ? "link" : "file");
        const std::string target = f.path(isLink ? "bin1/velto" : "bin2/velto");
        fs::create_directories(fs::path(target).parent_path());
        if (isLink) {
            fs::create_symlink(elsewhere, target);
        } else {
            testing::writeFile(target, "user file");
        }
        try {
            link(target, f.source);
            FAIL() << "expected an error";
        } catch (const CLILinkerError& e) {
            EXPECT_EQ(e, CLILinkerError::targetExists(target));
            EXPECT_EQ(std::string(e.what()), "Target already exists at " + target + ". Use --force to replace it.");
        }
        EXPECT_EQ(fs::is_symlink(target), isLink);

        const auto result = link(target, f.source, /*force=*/true);
        EXPECT_FALSE(result.wasAlreadyLinked);
        EXPECT_EQ(fs::read_symlink(target).string(), f.source);
        // Replacing the link at the target must not follow it: the file it pointed to keeps its
        // text.
        EXPECT_EQ(testing::readFile(elsewhere), "other");
    }
}

TEST(CLILinker, ForceNeverRemovesAFolder) {
    Fixture f;
    f.dir.write("home/bin/tool", "keep me");
    const std::string target = f.path("home/bin");
    // A real folder at the target is never removed, even with force, and its contents survive.
    EXPECT_THROW(link(target, f.source, /*force=*/true), CLILinkerError);
    EXPECT_EQ(f.dir.read("home/bin/tool"), "keep me");
    EXPECT_FALSE(fs::is_symlink(target));

    // A link to a folder is only a link: it is replaced, the folder stays.
    fs::create_directory_symlink(f.dir / "home/bin", f.dir / "velto");
    link(f.path("velto"), f.source, /*force=*/true);
    EXPECT_EQ(fs::read_symlink(f.dir / "velto").string(), f.source);
    EXPECT_EQ(f.dir.read("home/bin/tool"), "keep me");
}

// With --force the new link takes the old one's place in one rename: a link that cannot be
// made (a full disk, say) leaves the old link, or file, as it was, and nothing beside it.
TEST(CLILinker, ForceKeepsTheOldTargetWhenTheNewLinkCannotBeMade) {
    Fixture f;
    const std::string elsewhere = f.dir.write("other/velto", "other").string();
    fs::create_directories(f.dir / "bin");
    const std::string target = f.path("bin/velto");
    // Passed as the link-making function: it sets errno to ENOSPC and returns -1, so every attempt
    // to create the new link fails as on a full disk.
    const auto diskFull = [](const char*, const char*) {
        errno = ENOSPC;
        return -1;
    };
    for (bool isLink : {true, false}) {
        SCOPED_TRACE(isLink ? "link" : "file");
        // Clears what the previous round left so each round starts with a single entry in bin.
        fs::remove(target);
        if (isLink) {
            fs::create_symlink(elsewhere, target);
        } else {
            testing::writeFile(target, "user file");
        }
        try {
            CLILinker::link(target, f.source, /*force=*/true, {}, diskFull);
            FAIL() << "expected an error";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.code(), ENOSPC);
            EXPECT_EQ(std::string(e.what()), "Cannot create symbolic link '" + target + "': No space left on device");
        }
        if (isLink) {
            EXPECT_EQ(fs::read_symlink(target).string(), elsewhere);
        } else {
            EXPECT_EQ(testing::readFile(target), "user file");
        }
        // Exactly one entry in bin shows that no half-made link under another name was left
        // behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "bin"), fs::directory_iterator()), 1);
    }
    // The new link, made under another name, replaces the old one.
    EXPECT_FALSE(CLILinker::link(target, f.source, /*force=*/true, {}).wasAlreadyLinked);
    EXPECT_EQ(fs::read_symlink(target).string(), f.source);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "bin"), fs::directory_iterator()), 1);
}

TEST(CLILinker, TargetThatIsTheSourceThroughALinkedFolderIsKept) {
    // As with merged /usr, where /bin links to /usr/bin.
    TempDir dir;
    const std::string tool = dir.write("usr/bin/velto", "the tool").string();
    fs::create_directory_symlink("usr/bin", dir / "bin");
    const std::string target = (dir / "bin/velto").string();

    // bin/velto reaches the tool through the linked bin folder, so even with force nothing is
    // replaced and the tool is not turned into a link to itself.
    const auto result = link(target, tool, /*force=*/true);
    EXPECT_EQ(result, (CLILinkResult{tool, target, true, false, false}));
    EXPECT_FALSE(fs::is_symlink(tool));
    EXPECT_EQ(dir.read("usr/bin/velto"), "the tool");

    // A hard link of the tool is the same file as well.
    fs::create_hard_link(tool, dir / "hard");
    // A hard link shares the tool's file, so it also counts as already linked and the tool's
    // content is kept.
    EXPECT_TRUE(link((dir / "hard").string(), tool, true).wasAlreadyLinked);
    EXPECT_EQ(dir.read("usr/bin/velto"), "the tool");
}

TEST(CLILinker, DanglingLinkAtTheTargetCanBeReplaced) {
    Fixture f;
    fs::create_directories(f.dir / "bin");
    fs::create_symlink(f.dir / "gone", f.dir / "bin/velto");
    const std::string target = f.path("bin/velto");
    // A dangling link still occupies the target: without force it is an error and the link is
    // untouched.
    EXPECT_THROW(link(target, f.source), CLILinkerError);
    EXPECT_EQ(fs::read_symlink(target), f.dir / "gone");

    EXPECT_FALSE(link(target, f.source, /*force=*/true).wasAlreadyLinked);
    EXPECT_EQ(fs::read_symlink(target).string(), f.source);
}

TEST(CLILinker, MissingSourceChangesNothing) {
    Fixture f;
    fs::create_symlink(f.dir / "gone", f.dir / "dangling");
    // A missing path and a dangling link both count as a missing source, and no folder for the
    // target is made, so newbin never appears.
    for (const std::string& source : {f.path("nope/velto"), f.path("dangling")}) {
        SCOPED_TRACE(source);
        try {
            link(f.path("newbin/velto"), source);
            FAIL() << "expected an error";
        } catch (const CLILinkerError& e) {
            EXPECT_EQ(e, CLILinkerError::sourceNotFound(source));
            EXPECT_EQ(std::string(e.what()), "Velto CLI source binary not found at " + source + ".");
        }
        EXPECT_FALSE(fs::exists(f.dir / "newbin"));
    }
}

TEST(CLILinker, PathsAreExpandedAndStandardisedButNeverResolved) {
    Fixture f;
    ScopedVariable home("HOME", f.path("home"));
    fs::create_directory_symlink(f.dir / "app", f.dir / "linked-app");

    // "~" is expanded, "." and ".." are removed, the linked folder stays as written.
    const auto result = link("~/bin/./x/../velto", f.path("linked-app/../linked-app/velto"));
    EXPECT_EQ(result.targetPath, f.path("home/bin/velto"));
    EXPECT_EQ(result.sourcePath, f.path("linked-app/velto"));
    EXPECT_TRUE(result.targetDirectoryCreated);
    EXPECT_EQ(fs::read_symlink(f.dir / "home/bin/velto").string(), f.path("linked-app/velto"));

    // Relative paths are taken from the current folder.
    ScopedCurrentFolder cwd(f.dir / "app");
    const std::string here = fs::current_path().string();
    // Inside app, "../rel/velto" becomes f.dir/rel/velto and "velto" becomes app/velto; here comes
    // from current_path so both sides are spelled the same way.
    const auto relative = link("../rel/velto", "velto");
    EXPECT_EQ(relative.sourcePath, here + "/velto");
    EXPECT_EQ(relative.targetPath, fs::path(here).parent_path().string() + "/rel/velto");
    EXPECT_EQ(fs::read_symlink(f.dir / "rel/velto").string(), here + "/velto");
}

TEST(CLILinker, ChecksTheFolderAgainstThePathOfTheGivenEnvironment) {
    Fixture f;
    ScopedVariable home("HOME", f.path("home"));
    ScopedCurrentFolder cwd(f.dir.path());
    // The expected folder is built from current_path, which is f.dir, so the relative entry
    // home/bin resolves to the same folder.
    const std::string bin = fs::current_path().string() + "/home/bin";
    struct Case {
        std::optional<std::string> path;
        bool inPath;
    };
    // PATH entries are compared after the same standardisation as paths, so trailing or doubled
    // slashes, empty entries and dot segments do not matter. "~" is not expanded, and a longer
    // name such as binx is another folder.
    const Case cases[] = {
        {std::nullopt, false},
        {"", false},
        {"/usr/bin:" + bin, true},
        {bin + "/", true},
        {"::" + bin + "//::", true},
        {"/usr/bin:" + bin + "/./x/..", true},
        {"home/bin", true},     // relative, against the current folder
        {"~/bin", false},       // never expanded
        {"/usr/bin:" + bin + "x", false},
        {"/usr/bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? *c.path : "(no PATH)");
        Env environment{{"HOME", f.path("home")}};
        if (c.path) {
            environment["PATH"] = *c.path;
        }
        // Every case links the same target, so after the first call the link already exists; the
        // in-PATH flag must still be computed on each call.
        const auto result = CLILinker::link("~/bin/velto", f.source, false, environment);
        EXPECT_EQ(result.targetDirectoryInPath, c.inPath);
    }
}

TEST(CLILinker, DefaultPaths) {
    // On Linux the default source is the running executable, as /proc/self/exe reports it.
    EXPECT_EQ(CLILinker::defaultSourcePath(), fs::read_symlink("/proc/self/exe").string());

    TempDir dir;
    ScopedVariable home("HOME", dir.path().string());
    // The expected target is /usr/local/bin when it is a folder the effective user can write,
    // checked with AT_EACCESS; otherwise it is bin under HOME.
    const bool systemFolderWritable = faccessat(AT_FDCWD, "/usr/local/bin", W_OK, AT_EACCESS) == 0 &&
                                      fs::is_directory("/usr/local/bin");
    EXPECT_EQ(CLILinker::defaultTargetPath(),
              systemFolderWritable ? "/usr/local/bin/velto" : (dir / "bin/velto").string());
}

}  // namespace
}  // namespace velto
