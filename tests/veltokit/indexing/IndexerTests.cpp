/*
 * Checks Indexer end to end on temporary workspaces: buildIndex walks the workspace, parses each
 * Promptfile and returns a PromptIndex sorted by title; writeIndex, rebuildIndex and ensureIndex
 * store it as cache/index.v1.json, and loadIndex reads it back. The tests cover which files are
 * indexed, the fields taken from each document, the modification-time fallback for dates, title
 * collation, failure messages and the leftOut list of a build that goes on, and that a failed
 * build or write leaves any stored index unchanged. A second group pins threads to one core to
 * show that parallel builds give the same bytes and the same first error as sequential ones.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/Instants.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::readFile;
using testing::setModificationTime;
using testing::writeFile;

// A valid Promptfile; `extra` lines go into the front matter.
std::string promptfile(const std::string& title, const std::string& extra = {}, const std::string& body = "Body") {
    // The counter makes each document's id distinct: the first call gives
    // 00000000-0000-4000-8000-000000000001.
    static int counter = 0;
    // 36 characters of UUID plus the terminating NUL.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++counter);
    return "---\nid: \"" + std::string(id) + "\"\ntitle: \"" + title +
           "\"\npulse_mode: strategy\npulse_vibe: calm\n" + extra + "---\n" + body + "\n";
}

std::vector<std::string> paths(const PromptIndex& index) {
    std::vector<std::string> out;
    for (const auto& entry : index.prompts) out.push_back(entry.path);
    return out;
}

std::vector<std::string> titles(const PromptIndex& index) {
    std::vector<std::string> out;
    for (const auto& entry : index.prompts) out.push_back(entry.title);
    return out;
}

using testing::at;

TEST(Indexer, IndexesOnlyPromptfilesOutsideHiddenAndSkippedFolders) {
    TempDir ws;
    for (const char* file : {"notes/tmp/a.velto.md", ".drafts/b.velto.md", "cache/c.velto.md", "C.VELTO.MD",
                             "notes/tmpfiles/d.velto.md", "a/b/e.velto.md", "x.md", "x.velto.txt",
                             "f.velto.md/g.velto.md", "runs/deep/r.velto.md", "a/dist/s.velto.md", ".velto.md"}) {
        // Each title is the file's own path, so the title sort leaves the kept paths in their byte
        // order.
        ws.write(file, promptfile(file));
    }
    const PromptIndex index = Indexer(Workspace(ws.path())).buildIndex();
    EXPECT_EQ(index.version, 1);
    EXPECT_EQ(paths(index), (std::vector<std::string>{"a/b/e.velto.md", "f.velto.md/g.velto.md",
                                                      "notes/tmpfiles/d.velto.md"}));
}

TEST(Indexer, RecordsEveryFieldOfTheDocument) {
    TempDir ws;
    ws.write("sub/full.velto.md",
             promptfile("Full",
                        "author: Ann\ngoal: Plan\ntags: [b, a]\ntribe_id: team\nconfidentiality: HIGH\n"
                        "updated_at: \"2025-01-15T10:30:00Z\"\n"
                        "inputs:\n  zeta: {}\n  Alpha: {}\n  beta: {type: text}\n"
                        "tests:\n  - name: t\n    inputs: {}\n    assert: {}\n",
                        "{{zeta}} {{Alpha}} {{beta}}"));
    ws.write("bare.velto.md", promptfile("Bare"));
    const PromptIndex index = Indexer(Workspace(ws.path())).buildIndex();
    ASSERT_EQ(index.prompts.size(), 2u);

    // "Bare" sorts before "Full", so the bare document comes first; its optional fields are unset
    // and confidentiality defaults to low.
    const PromptIndexEntry& bare = index.prompts[0];
    EXPECT_EQ(bare.title, "Bare");
    EXPECT_EQ(bare.path, "bare.velto.md");
    EXPECT_FALSE(bare.author);
    EXPECT_FALSE(bare.goal);
    EXPECT_FALSE(bare.tribeId);
    EXPECT_TRUE(bare.tags.empty());
    EXPECT_TRUE(bare.inputs.empty());
    EXPECT_FALSE(bare.hasTests);
    EXPECT_EQ(bare.confidentiality, Confidentiality::low);

    const PromptIndexEntry& full = index.prompts[1];
    // The id is compared with a direct parse because the counter's value depends on earlier calls.
    EXPECT_EQ(full.id, PromptfileParser().parseAt(ws / "sub/full.velto.md").id);
    // The lowercase "strategy" of the front matter is stored as "Strategy", just as HIGH becomes
    // Confidentiality::high.
    EXPECT_EQ(full.pulseMode, "Strategy");
    EXPECT_EQ(full.pulseVibe, "calm");
    EXPECT_EQ(full.author, "Ann");
    EXPECT_EQ(full.goal, "Plan");
    // Tags keep the order written; inputs come out sorted.
    EXPECT_EQ(full.tags, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(full.tribeId, "team");
    EXPECT_EQ(full.confidentiality, Confidentiality::high);
    EXPECT_EQ(full.inputs, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_TRUE(full.hasTests);
    EXPECT_EQ(full.path, "sub/full.velto.md");
    // 1736937000 is the Unix time of the updated_at text 2025-01-15T10:30:00Z.
    EXPECT_EQ(full.updatedAt, at(1736937000));
}

TEST(Indexer, FallsBackToTheFileModificationTime) {
    TempDir ws;
    const fs::path dated = ws.write("dated.velto.md", promptfile("Dated", "updated_at: \"2025-01-15\"\n"));
    const fs::path undated = ws.write("undated.velto.md", promptfile("Undated"));
    setModificationTime(dated, 1700000000);
    setModificationTime(undated, 1700000123);
    const Indexer indexer{Workspace(ws.path())};
    const PromptIndex index = indexer.buildIndex();
    // A date-only updated_at counts as midnight UTC: 2025-01-15 gives 1736899200.
    ASSERT_EQ(index.prompts.size(), 2u);
    EXPECT_EQ(index.prompts[0].updatedAt, at(1736899200));  // the document's own date wins
    EXPECT_EQ(index.prompts[1].updatedAt, at(1700000123));

    indexer.writeIndex(index);
    // The fallback time 1700000123 is written as 2023-11-14T22:15:23Z, whole seconds in UTC.
    EXPECT_NE(readFile(ws / "cache/index.v1.json").find("\"updated_at\" : \"2023-11-14T22:15:23Z\""),
              std::string::npos);
}

TEST(Indexer, SortsTitlesIgnoringCaseAndKeepsScanOrderForEqualTitles) {
    TempDir ws;
    // Scan order is by file name: beta, then Alpha, then alpha.
    ws.write("1.velto.md", promptfile("beta"));
    ws.write("2.velto.md", promptfile("Alpha"));
    ws.write("3.velto.md", promptfile("alpha"));
    ws.write("4.velto.md", promptfile("Zed"));
    ws.write("5.velto.md", promptfile("_x"));
    // Titles sort without regard to case, and titles equal under that rule keep scan order: Alpha
    // (2.velto.md) stays ahead of alpha (3.velto.md), and "_x" comes first.
    EXPECT_EQ(titles(Indexer(Workspace(ws.path())).buildIndex()),
              (std::vector<std::string>{"_x", "Alpha", "alpha", "beta", "Zed"}));
}

// The collator reads the locale once per process, so each locale runs in a fresh one.
void expectTitleOrderUnder(const char* lang) {
    // EXPECT_EXIT runs the block in a child; the threadsafe style re-executes the test binary for
    // it, so the child applies the changed environment in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir ws;
    ws.write("1.velto.md", promptfile("beta"));
    ws.write("2.velto.md", promptfile("Alpha"));
    ws.write("3.velto.md", promptfile("alpha"));
    // The child reports through its exit code: 0 when the order matches, 1 otherwise.
    EXPECT_EXIT(
        {
            unsetenv("LC_ALL");
            unsetenv("LC_COLLATE");
            if (lang) setenv("LANG", lang, 1); else unsetenv("LANG");
            const auto order = titles(Indexer(Workspace(ws.path())).buildIndex());
            std::exit(order == std::vector<std::string>{"Alpha", "alpha", "beta"} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Both a plain C locale and no locale at all must still give the case-insensitive order.
TEST(Indexer, TitleOrderWithLangC) { expectTitleOrderUnder("C"); }
TEST(Indexer, TitleOrderWithoutLocale) { expectTitleOrderUnder(nullptr); }

TEST(Indexer, TakesGeneratedAtAfterTheBuild) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A"));
    const Instant before = currentInstant();
    const PromptIndex index = Indexer(Workspace(ws.path())).buildIndex();
    // generatedAt is taken after the scan, so it lies between an instant read before the call and
    // one read after it.
    EXPECT_GE(index.generatedAt, before);
    EXPECT_LE(index.generatedAt, currentInstant());
}

TEST(Indexer, ModificationTimesOfEveryYearADateHoldsAndAnErrorBeyond) {
    TempDir ws("/dev/shm");  // tmpfs keeps file times that ext4 clamps
    const fs::path file = ws.write("far.velto.md", promptfile("Far"));
    const Indexer indexer{Workspace(ws.path())};
    // Beyond where nanosecond counts wrapped (2262) and where ext4 ends (2446).
    for (const std::int64_t seconds : {std::int64_t{15032385535}, std::int64_t{253402300799}, -62135596800}) {
        setModificationTime(file, seconds);
        // Each time must come back exactly; the checks below show that one second beyond either
        // outer value fails.
        EXPECT_EQ(indexer.buildIndex().prompts.at(0).updatedAt, at(seconds)) << seconds;
    }

    // A time no date text holds is an error naming the file, on both roads of the build.
    for (const std::int64_t seconds : {std::int64_t{253402300800}, -62135596801}) {
        SCOPED_TRACE(seconds);
        setModificationTime(file, seconds);
        // The building road and the writing road must refuse the time in the same way.
        for (const auto& build : std::vector<std::function<void()>>{[&] { indexer.buildIndex(); },
                                                                    [&] { indexer.rebuildIndex(); }}) {
            try {
                build();
                ADD_FAILURE() << "built";
            } catch (const PlatformError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "The modification time of '" + file.string() + "' lies outside the years 0001 to 9999");
                // path() carries the absolute path of the file, not its root-relative form.
                EXPECT_EQ(error.path(), file.string());
            }
        }
        // A failed build creates no cache folder on either road.
        EXPECT_FALSE(fs::exists(ws / "cache"));
    }

    // A Promptfile with a date of its own does not need the file's.
    writeFile(file, promptfile("Far", "updated_at: '3000-01-01'\n"));
    setModificationTime(file, 253402300800);
    // The document's date 3000-01-01 gives 32503680000, and the out-of-range file time is never
    // consulted.
    EXPECT_EQ(indexer.buildIndex().prompts.at(0).updatedAt, at(32503680000));
}

TEST(Indexer, OneBadPromptfileFailsTheBuildAndLeavesTheOldIndexUntouched) {
    TempDir ws;
    for (int i = 0; i < 10; ++i) {
        ws.write("p" + std::to_string(i) + ".velto.md", promptfile("Prompt " + std::to_string(i)));
    }
    const Indexer indexer{Workspace(ws.path())};
    // A good index is stored first so the failure below can be checked against its bytes.
    indexer.writeIndex(indexer.buildIndex());
    const std::string before = readFile(ws / "cache/index.v1.json");

    ws.write("p5.velto.md", "---\nid: [unclosed\n---\nBody\n");
    try {
        // buildIndex throws before writeIndex runs, so the stored file is not touched.
        indexer.writeIndex(indexer.buildIndex());
        ADD_FAILURE() << "the build succeeded";
    } catch (const PromptfileError& error) {
        EXPECT_EQ(error.kind(), PromptfileErrorKind::invalidYAML) << error.what();
    }
    EXPECT_EQ(readFile(ws / "cache/index.v1.json"), before);
}

TEST(Indexer, AnUnreadablePromptfileFailsTheBuildWithTheReadError) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A"));
    // A 0xFF byte in the title is not UTF-8; the build throws PlatformError rather than a parse
    // error.
    ws.write("b.velto.md", "---\ntitle: \"\xFF\"\n---\n");
    EXPECT_THROW(Indexer(Workspace(ws.path())).buildIndex(), PlatformError);
}

// An editor that saves by writing a new file and renaming it removes Promptfiles while a
// build walks the folder: a file the walk saw and the read no longer finds is left out, as
// if the walk had not seen it, and every build succeeds. A link whose target is missing is
// still there, and still fails.
TEST(Indexer, APromptfileRemovedBetweenTheWalkAndItsReadIsLeftOut) {
    TempDir ws;
    constexpr int kept = 100;
    constexpr int churned = 60;
    // 100 stable files set a floor every build must reach whatever the churn does.
    for (int i = 0; i < kept; ++i) ws.write("k" + std::to_string(i) + ".velto.md", promptfile("Kept"));
    const std::string churnedFile = promptfile("Churned");
    std::atomic<bool> stop = false;
    std::thread churn([&] {
        // Each file is made whole under a hidden name and renamed into place, then removed.
        while (!stop) {
            for (int i = 0; i < churned && !stop; ++i) {
                const fs::path file = ws / ("c" + std::to_string(i) + ".velto.md");
                // The temporary name starts with a dot, so the walker skips it and only ever sees
                // complete files.
                const fs::path made = ws / (".c" + std::to_string(i) + ".tmp");
                writeFile(made, churnedFile);
                fs::rename(made, file);
            }
            for (int i = 0; i < churned && !stop; ++i) fs::remove(ws / ("c" + std::to_string(i) + ".velto.md"));
        }
    });
    const Indexer indexer{Workspace(ws.path())};
    std::string failure;
    // Up to 40 builds race the churn; the loop stops at the first exception and keeps its message
    // for the check after the thread is joined.
    for (int round = 0; round < 40 && failure.empty(); ++round) {
        try {
            const PromptIndex index = indexer.buildIndex();
            EXPECT_GE(index.prompts.size(), std::size_t{kept});
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    // stop is tested in both inner loops, so the churn ends within one file's work.
    stop = true;
    churn.join();
    EXPECT_EQ(failure, "");

    // A dangling link is still there as a name, so its read fails and fails the build instead of
    // being left out as a vanished file.
    fs::create_symlink(ws / "missing.md", ws / "dangling.velto.md");
    EXPECT_THROW(indexer.buildIndex(), PlatformError);
}

TEST(Indexer, ReadsPromptfilesThroughSymbolicLinks) {
    TempDir base;
    base.write("elsewhere/real.md", promptfile("Linked"));
    base.write("elsewhere/inner.velto.md", promptfile("Inner"));
    fs::create_directories(base / "ws");
    fs::create_symlink(base / "elsewhere/real.md", base / "ws/link.velto.md");
    fs::create_symlink(base / "elsewhere", base / "ws/folder");
    const PromptIndex index = Indexer(Workspace(base / "ws")).buildIndex();
    // The file link is indexed under its own name although its target ends in .md; the folder link
    // is not entered, so inner.velto.md is absent.
    EXPECT_EQ(paths(index), std::vector<std::string>{"link.velto.md"});
}

TEST(Indexer, RecordsPathsRelativeToTheStandardisedRoot) {
    TempDir ws;
    ws.write("sub/a.velto.md", promptfile("A"));
    fs::create_directories(ws / "other");
    // The root is normalised lexically first: sub/./../sub/ becomes sub, and other/../ becomes ws
    // itself.
    EXPECT_EQ(paths(Indexer(Workspace(ws / "sub/./../sub/")).buildIndex()), std::vector<std::string>{"a.velto.md"});
    EXPECT_EQ(paths(Indexer(Workspace(ws / "other/../")).buildIndex()), std::vector<std::string>{"sub/a.velto.md"});
}

TEST(Indexer, RelativePathRemovesOnlyAWholeRootPrefix) {
    const struct {
        const char* root;
        const char* file;
        const char* expected;
    } cases[] = {
        {"/w", "/w/a/b.velto.md", "a/b.velto.md"},
        {"/w/", "/w/./a/../b.velto.md", "b.velto.md"},
        {"/w/x/..", "/w/b.velto.md", "b.velto.md"},
        {"/w", "/wide/b.velto.md", "/wide/b.velto.md"},
        {"/w", "/other/b.velto.md", "/other/b.velto.md"},
        {"/w/sub", "/w/b.velto.md", "/w/b.velto.md"},
        {"/", "/a/b.velto.md", "/a/b.velto.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.file);
        // Only a prefix ending at a component boundary is removed: /w does not strip /wide, files
        // outside the root keep their normalised path, and with root "/" the path is returned
        // unchanged.
        EXPECT_EQ(Indexer::relativePath(c.root, c.file), c.expected);
    }
}

// What a call throws, found on a thread of its own: a call that blocks (in the open of a
// named pipe) is a failure rather than a hung suite. A writer that opens and closes every
// named pipe of `ws` then frees it.
std::exception_ptr failureWithin(const TempDir& ws, const std::function<void()>& call) {
    std::promise<std::exception_ptr> outcome;
    std::future<std::exception_ptr> result = outcome.get_future();
    // The thread captures outcome and call by reference; both outlive it because it is joined
    // before the return.
    std::thread caller([&] {
        try {
            call();
            // A null exception_ptr means the call returned normally.
            outcome.set_value(nullptr);
        } catch (...) {
            outcome.set_value(std::current_exception());
        }
    });
    // Waits in 20-second steps; each timeout counts as a failure, then opening every FIFO in ws
    // for writing with O_NONBLOCK releases a reader blocked in open, and the wait starts again.
    while (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the build blocked";
        for (const auto& entry : fs::recursive_directory_iterator(ws.path())) {
            if (!entry.is_fifo()) continue;
            const int writer = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
    }
    caller.join();
    return result.get();
}

// Each file that fails the build is named: a parse error by its path below the root, a read
// error by the path the scan found. Nothing blocks, nothing is read without a bound, and a
// name the index cannot hold is refused, shown escaped.
TEST(Indexer, TheFileThatFailsTheBuildIsNamed) {
    struct Case {
        std::string file;
        std::function<void(const fs::path&)> make;
        std::string message;  // "@" stands for the workspace's path
    };
    const auto content = [](std::string bytes) {
        // Returns a maker that writes the given bytes as the file.
        return [bytes](const fs::path& path) { writeFile(path, bytes); };
    };
    const std::vector<Case> cases = {
        {"sub/notes.velto.md", content("Notes without front matter\n"),
         "sub/notes.velto.md: No YAML front matter found. Promptfile must start with '---'"},
        {"bad.velto.md", content("---\nid: x\ntitle: T\n---\n"), "bad.velto.md: Invalid UUID format: 'x'"},
        {"x.velto.md", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "Cannot read '@/x.velto.md': it is a named pipe, not a regular file"},
        {"z.velto.md", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "Cannot read '@/z.velto.md': it is a character device, not a regular file"},
        {"r.velto.md", [](const fs::path& path) { fs::create_symlink("/dev/urandom", path); },
         "Cannot read '@/r.velto.md': it is a character device, not a regular file"},
        // Holes: nothing is written, the size is all that counts.
        {"huge.velto.md",
         [](const fs::path& path) {
             writeFile(path, "---\n");
             // maxFileSize + 1 is the smallest size that must be refused, 64 MiB by the expected
             // message.
             fs::resize_file(path, PromptfileParser::maxFileSize + 1);
         },
         "Cannot read '@/huge.velto.md': the file is larger than 64 MiB"},
        {"bad\xFF\xFEname.velto.md", content(promptfile("Odd name")),
         "Cannot index 'bad\\xFF\\xFEname.velto.md': the file name is not valid UTF-8; rename the file"},
    };
    for (const Case& item : cases) {
        // Each case gets a fresh workspace with one good file, so the only failure is the case's
        // own file.
        TempDir ws;
        ws.write("good.velto.md", promptfile("Good"));
        fs::create_directories((ws / item.file).parent_path());
        item.make(ws / item.file);
        std::string expected = item.message;
        // Only the first '@' is replaced; no message has more than one.
        if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, ws.path().string());
        const Indexer indexer{Workspace(ws.path())};
        // false runs buildIndex, true runs rebuildIndex, which also writes.
        for (const bool writing : {false, true}) {
            const std::exception_ptr failure = failureWithin(ws, [&] {
                if (writing) {
                    indexer.rebuildIndex();
                } else {
                    indexer.buildIndex();
                }
            });
            // A PromptfileError names the file relative to the root; a PlatformError names it by
            // absolute path, which path() must carry too.
            try {
                ASSERT_TRUE(failure) << item.file;
                std::rethrow_exception(failure);
            } catch (const PromptfileError& error) {
                EXPECT_EQ(std::string(error.what()), expected);
            } catch (const PlatformError& error) {
                EXPECT_EQ(std::string(error.what()), expected);
                EXPECT_EQ(error.path(), (ws / item.file).string());
            }
        }
        // No failing case, on either road, may leave a cache folder behind.
        EXPECT_FALSE(fs::exists(ws / "cache")) << item.file;
    }
}

// Asked to go on, the build leaves out each file that fails, names them in scan order, and
// keeps the others.
TEST(Indexer, ABuildThatGoesOnListsTheFilesItLeftOut) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A"));
    ws.write("b/broken.velto.md", "---\nid: [unclosed\n---\n");
    ws.write("c\xE9.velto.md", promptfile("Latin-1 name"));
    ASSERT_EQ(::mkfifo((ws / "d.velto.md").c_str(), 0600), 0);
    ws.write("e/e.velto.md", promptfile("E"));
    const Indexer indexer{Workspace(ws.path())};
    Indexer::BuiltIndex built;
    // The empty first argument gives no per-file callback and true asks the build to go on past
    // failures; failureWithin guards against blocking on the FIFO d.velto.md.
    ASSERT_FALSE(failureWithin(ws, [&] { built = indexer.buildIndexText({}, true); }));
    EXPECT_EQ(std::vector<std::string_view>(built.paths), (std::vector<std::string_view>{"a.velto.md", "e/e.velto.md"}));
    ASSERT_EQ(built.leftOut.size(), 3u);
    // leftOut follows scan order: folder b sorts before c\xE9.velto.md and d.velto.md, so its
    // broken file comes first.
    EXPECT_EQ(built.leftOut[0].path, "b/broken.velto.md");
    // For a parse failure, message is the path, ": ", then reason; for the FIFO below, reason and
    // message are the same text.
    EXPECT_EQ(built.leftOut[0].message, "b/broken.velto.md: " + built.leftOut[0].reason);
    EXPECT_EQ(built.leftOut[0].reason.rfind("Invalid YAML in front matter: ", 0), 0u) << built.leftOut[0].reason;
    // A name that is not UTF-8 is recorded with each bad byte written as \xHH.
    EXPECT_EQ(built.leftOut[1].path, "c\\xE9.velto.md");
    EXPECT_EQ(built.leftOut[1].message,
              "Cannot index 'c\\xE9.velto.md': the file name is not valid UTF-8; rename the file");
    EXPECT_EQ(built.leftOut[2].path, "d.velto.md");
    EXPECT_EQ(built.leftOut[2].message,
              "Cannot read '" + (ws / "d.velto.md").string() + "': it is a named pipe, not a regular file");
    EXPECT_EQ(built.leftOut[2].reason, built.leftOut[2].message);
    // Without being asked, the first of them fails the build.
    EXPECT_THROW(indexer.buildIndexText({}, false), PromptfileError);
}

// A folder that cannot be read may hold Promptfiles: it fails the build in its place in the
// scan, by name, as a file that cannot be read does. The folders the scan skips anyway
// (hidden ones, runs/) are never read, so they fail nothing.
TEST(Indexer, AFolderThatCannotBeReadFailsTheBuildByName) {
    TempDir ws;
    testing::openToOthers(ws.path());
    ws.write("a.velto.md", promptfile("A"));
    ws.write("locked/h.velto.md", promptfile("Locked away"));
    ws.write("m/broken.velto.md", "Notes without front matter\n");
    ws.write(".drafts/d.velto.md", promptfile("Draft"));
    ws.write("runs/r.velto.md", promptfile("Run"));
    const std::vector<std::string> closed = {"locked", ".drafts", "runs"};
    for (const std::string& folder : closed) fs::permissions(ws / folder, fs::perms::none);

    // Permissions do not bind root, so both builds run under an unprivileged identity.
    const auto outcome = testing::runUnprivileged([&] {
        const Indexer indexer{Workspace(ws.path())};
        std::string log;
        try {
            // Without going on, the build stops at the locked folder with a PlatformError whose
            // path() is the folder.
            indexer.buildIndex();
            log += "built\n";
        } catch (const PlatformError& error) {
            log += std::string(error.what()) + " (" + error.path() + ")\n";
        }
        // Going on, the locked folder becomes a leftOut entry in its scan place between a.velto.md
        // and m; .drafts and runs, also closed, are skipped unread and appear nowhere.
        const Indexer::BuiltIndex built = indexer.buildIndexText({}, true);
        for (const std::string_view path : built.paths) log += "kept " + std::string(path) + "\n";
        for (const auto& failure : built.leftOut) log += "left out " + failure.path + ": " + failure.message + "\n";
        return log;
    });
    // Permissions are restored before the skip check so the tree can be removed either way.
    for (const std::string& folder : closed) fs::permissions(ws / folder, fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << "no unprivileged identity available";
    const std::string locked = (ws / "locked").string();
    const std::string denied = "Cannot read folder '" + locked + "': Permission denied";
    EXPECT_EQ(*outcome, denied + " (" + locked + ")\n" +
                            "kept a.velto.md\n"
                            "left out locked: " + denied + "\n" +
                            "left out m/broken.velto.md: m/broken.velto.md: No YAML front matter found. Promptfile "
                            "must start with '---'\n");
}

TEST(Indexer, WritesPrettySortedJsonThatLoadsBack) {
    TempDir ws;
    ws.write("notes/a.velto.md", promptfile("A", "updated_at: \"2025-01-15T10:30:00Z\"\n"));
    const Indexer indexer{Workspace(ws.path())};
    const PromptIndex index = indexer.buildIndex();
    indexer.writeIndex(index);
    const std::string written = readFile(ws / "cache/index.v1.json");
    // The written bytes equal encode() of the same index, with the path's slash escaped as \/.
    EXPECT_EQ(written, index.encode());
    EXPECT_NE(written.find("\"path\" : \"notes\\/a.velto.md\""), std::string::npos) << written;
    // loadIndex decodes the file back to an equal PromptIndex.
    EXPECT_EQ(indexer.loadIndex(), index);
}

TEST(Indexer, AMissingRootIsAnEmptyWorkspace) {
    TempDir base;
    const Indexer indexer{Workspace(base / "missing/ws")};
    // Building a missing workspace yields no prompts and creates nothing on disk.
    EXPECT_TRUE(indexer.buildIndex().prompts.empty());
    EXPECT_FALSE(fs::exists(base / "missing"));

    // Finding no stored index, ensureIndex builds one and writes it, creating the root and cache
    // folders on the way.
    const PromptIndex ensured = indexer.ensureIndex();
    EXPECT_EQ(ensured.version, 1);
    EXPECT_TRUE(ensured.prompts.empty());
    EXPECT_TRUE(fs::is_directory(base / "missing/ws/cache"));
    const std::string written = readFile(base / "missing/ws/cache/index.v1.json");
    EXPECT_NE(written.find("\"prompts\" : []"), std::string::npos) << written;
}

TEST(Indexer, EnsureReturnsTheStoredIndexWithoutCheckingItIsCurrent) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A"));
    const Indexer indexer{Workspace(ws.path())};
    EXPECT_EQ(titles(indexer.ensureIndex()), std::vector<std::string>{"A"});
    const std::string written = readFile(ws / "cache/index.v1.json");

    ws.write("b.velto.md", promptfile("B"));
    // b.velto.md is not picked up and the file is not rewritten: ensureIndex returns what is
    // stored.
    EXPECT_EQ(titles(indexer.ensureIndex()), std::vector<std::string>{"A"});
    EXPECT_EQ(readFile(ws / "cache/index.v1.json"), written);

    indexer.writeIndex(indexer.buildIndex());
    // Only an explicit write brings the new Promptfile in.
    EXPECT_EQ(titles(indexer.ensureIndex()), (std::vector<std::string>{"A", "B"}));
}

// The text form writes what encoding the ensured index writes, whether the index is
// stored, missing (then built and written) or stored in another valid form.
TEST(Indexer, EnsuredIndexTextIsTheEncodedEnsuredIndex) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A", "tags: [x, \"y/z\"]\n"));
    ws.write("b.velto.md", promptfile("B"));
    const Indexer indexer{Workspace(ws.path())};
    for (const json::Style style : {json::Style::pretty, json::Style::compact}) {
        // Each style starts with no stored index, so ensureIndexText must build, write and return
        // the text.
        fs::remove_all(ws / "cache");
        const std::string built = indexer.ensureIndexText(style);
        EXPECT_TRUE(fs::exists(ws / "cache/index.v1.json"));
        EXPECT_EQ(built, indexer.ensureIndex().encode(style));
        // A second call reads what the first stored and returns the same bytes.
        EXPECT_EQ(indexer.ensureIndexText(style), built);
        // Keys in another order: read through the general road, same bytes out.
        const PromptIndex stored = indexer.loadIndex();
        // Stores the index compactly with its keys in another order; the text form must still come
        // out byte for byte as before.
        ws.write("cache/index.v1.json", R"({"version":1,"prompts":)" +
                                            json::write(json::toJson(stored)["prompts"], json::Style::compact) +
                                            R"(,"generated_at":")" + formatIso8601(stored.generatedAt) + "\"}");
        EXPECT_EQ(indexer.ensureIndexText(style), built);
    }
    // An invalid stored index throws DecodeError rather than being rebuilt.
    ws.write("cache/index.v1.json", "{\"generated_at\" : \"yesterday\"}");
    EXPECT_THROW(indexer.ensureIndexText(json::Style::pretty), json::DecodeError);
}

TEST(Indexer, EnsureThrowsACorruptIndexInsteadOfRebuildingIt) {
    TempDir ws;
    ws.write("a.velto.md", promptfile("A"));
    const Indexer indexer{Workspace(ws.path())};
    indexer.writeIndex(indexer.buildIndex());
    std::string text = readFile(ws / "cache/index.v1.json");

    // Four corruptions: a required field removed, an unknown confidentiality value, a generated_at
    // that is no date, and text that is no longer JSON.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"has_tests\" : false,", ""},
             {"\"confidentiality\" : \"low\"", "\"confidentiality\" : \"secret\""},
             {"\"generated_at\" : \"", "\"generated_at\" : \"yesterday"},
             {"{", "{{"}}) {
        SCOPED_TRACE(to);
        std::string corrupt = text;
        const auto at = corrupt.find(from);
        ASSERT_NE(at, std::string::npos);
        corrupt.replace(at, from.size(), to);
        const fs::path index = ws.write("cache/index.v1.json", corrupt);
        EXPECT_THROW(indexer.ensureIndex(), json::DecodeError);
        EXPECT_THROW(indexer.loadIndex(), json::DecodeError);
        // Neither call rewrites the corrupt file.
        EXPECT_EQ(readFile(index), corrupt);
    }
}

TEST(Indexer, LoadFailsWithoutAnIndexFile) {
    TempDir ws;
    // With no stored index, loadIndex throws instead of building one.
    EXPECT_THROW(Indexer(Workspace(ws.path())).loadIndex(), PlatformError);
}

TEST(Indexer, AFailedWriteLeavesTheOldIndexInPlace) {
    TempDir ws;
    const Indexer indexer{Workspace(ws.path())};
    // An empty index is stored to give the bytes that must survive.
    indexer.writeIndex(PromptIndex{});
    const std::string before = readFile(ws / "cache/index.v1.json");

    PromptIndex unwritable;
    unwritable.prompts.push_back(PromptIndexEntry{});
    unwritable.prompts[0].title = "\xFF";  // not UTF-8: the encoder refuses it
    // The refused write leaves the stored file exactly as before.
    EXPECT_THROW(indexer.writeIndex(unwritable), json::EncodeError);
    EXPECT_EQ(readFile(ws / "cache/index.v1.json"), before);

    // A file where the cache folder belongs.
    TempDir other;
    other.write("cache", "not a folder");
    // With a file named cache where the folder belongs, the write fails with PlatformError and
    // that file is left as it was.
    EXPECT_THROW(Indexer(Workspace(other.path())).writeIndex(PromptIndex{}), PlatformError);
    EXPECT_EQ(other.read("cache"), "not a folder");
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// Runs `work` with this thread (and the threads it starts) held to one core, as a
// one-core machine would.
template <typename Work>
void onOneCore(Work work) {
    cpu_set_t saved;
    // The current mask is saved first so it can be put back after work.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Keeps only the lowest-numbered CPU the thread may already use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // pid 0 means the calling thread; threads it creates afterwards inherit the mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    work();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// A workspace big enough to be built on several threads, with titles that collate as
// equal ("Alpha 3" and "alpha 3") spread over folders.
void writeManyPrompts(const TempDir& ws, int count) {
    for (int i = 0; i < count; ++i) {
        // i % 2 alternates the case and i % 97 repeats numbers, so i = 3 gives "Alpha 3" in f3 and
        // i = 100 gives "alpha 3" in f9, titles equal under the case-insensitive sort.
        const std::string title = std::string(i % 2 ? "Alpha " : "alpha ") + std::to_string(i % 97);
        // Every third file carries its own date, day 1 + i % 9 of January 2025; the others fall
        // back to the file time.
        const std::string extra = i % 3 ? "" : "updated_at: \"2025-01-0" + std::to_string(1 + i % 9) + "T00:00:00Z\"\n";
        // i % 13 spreads the files over 13 folders, f0 to f12.
        ws.write("f" + std::to_string(i % 13) + "/p" + std::to_string(i) + ".velto.md", promptfile(title, extra));
    }
}

TEST(Indexer, BuildsTheSameIndexOnManyCoresAsOnOne) {
    TempDir ws;
    writeManyPrompts(ws, 1500);
    const Indexer indexer{Workspace(ws.path())};
    PromptIndex parallel = indexer.buildIndex();
    PromptIndex sequential;
    onOneCore([&] { sequential = indexer.buildIndex(); });
    ASSERT_EQ(parallel.prompts.size(), 1500u);
    // generatedAt differs between runs, so it is copied across before the encoded bytes are
    // compared.
    parallel.generatedAt = sequential.generatedAt;
    EXPECT_EQ(parallel.encode(), sequential.encode());
}

// Reindexing keeps only each entry's text, yet writes what writing the built index writes,
// on one core or many.
TEST(Indexer, RebuildWritesTheBytesOfWritingTheBuiltIndex) {
    TempDir ws;
    writeManyPrompts(ws, 700);
    ws.write("full.velto.md",
             promptfile("Full \\\"quoted\\\" / slashed",
                        "author: \"Ann \\u00e9\"\ngoal: Plan\ntags: [b, a]\ntribe_id: team\nconfidentiality: HIGH\n"
                        "inputs:\n  zeta: {}\n  Alpha: {}\n"
                        "tests:\n  - name: t\n    inputs: {}\n    assert: {}\n",
                        "{{zeta}} {{Alpha}}"));
    ws.write("huge.velto.md", promptfile("Huge", "goal: " + std::string(600000, 'g') + "\n"));  // a text of its own
    const Indexer indexer{Workspace(ws.path())};
    const auto withoutDate = [](std::string text) {
        // Cuts the generated_at key up to its newline, relying on the pretty layout putting that
        // key on a line of its own.
        const std::size_t start = text.find("\"generated_at\"");
        return text.erase(start, text.find('\n', start) - start);
    };
    const PromptIndex index = indexer.buildIndex();
    indexer.writeIndex(index);
    const std::string built = withoutDate(readFile(ws / "cache/index.v1.json"));
    ASSERT_NE(built.find("Ann \xC3\xA9"), std::string::npos);
    // Built as text, the index lists its entries' paths in its own order.
    const Indexer::BuiltIndex text = indexer.buildIndexText();
    std::vector<std::string> paths;
    for (const PromptIndexEntry& entry : index.prompts) paths.push_back(entry.path);
    // The text build lists paths in the same order as the built index.
    EXPECT_EQ(std::vector<std::string>(text.paths.begin(), text.paths.end()), paths);
    indexer.rebuildIndex();
    // rebuildIndex must write the same bytes, date aside, as writeIndex of the built index, and
    // again on one core.
    EXPECT_EQ(withoutDate(readFile(ws / "cache/index.v1.json")), built);
    onOneCore([&] { indexer.rebuildIndex(); });
    EXPECT_EQ(withoutDate(readFile(ws / "cache/index.v1.json")), built);

    // An empty workspace checks the same for an index without prompts.
    TempDir empty;
    const Indexer none{Workspace(empty.path())};
    none.writeIndex(none.buildIndex());
    const std::string emptyIndex = withoutDate(readFile(empty / "cache/index.v1.json"));
    none.rebuildIndex();
    EXPECT_EQ(withoutDate(readFile(empty / "cache/index.v1.json")), emptyIndex);
}

// What the build parsed, handed to the caller once per file: the walk's path, the file's
// bytes and the document those bytes parse to.
TEST(Indexer, BuildAsTextHandsOverEachParsedFileOnce) {
    TempDir ws;
    writeManyPrompts(ws, 300);
    const Indexer indexer{Workspace(ws.path())};
    std::mutex mutex;
    std::map<std::string, std::pair<std::string, PromptDocument>> parsed;
    int calls = 0;
    const Indexer::BuiltIndex text =
        indexer.buildIndexText([&](std::string&& file, std::string_view content, PromptDocument&& document) {
            const std::lock_guard lock(mutex);
            ++calls;
            parsed.emplace(std::move(file), std::make_pair(std::string(content), std::move(document)));
        });
    // One call per Promptfile, 300 in all.
    EXPECT_EQ(calls, 300);
    ASSERT_EQ(parsed.size(), text.paths.size());
    const PromptfileParser parser;
    for (const std::string_view path : text.paths) {
        const std::string file = (ws / std::string(path)).string();
        const auto found = parsed.find(file);
        ASSERT_NE(found, parsed.end()) << file;
        EXPECT_EQ(found->second.first, readFile(file));
        // The bytes handed over equal the file on disk, and the document equals a fresh parse of
        // them.
        EXPECT_EQ(found->second.second, parser.parse(found->second.first, file));
    }
}

TEST(Indexer, ReportsTheFirstBadPromptfileInScanOrderWhateverTheThreads) {
    TempDir ws;
    writeManyPrompts(ws, 1500);
    // Scan order is by name in each folder, folders before their contents: f0/p0, f0/p13, ...
    ws.write("f1/p1000.velto.md", "---\nid: not-a-uuid\ntitle: T\npulse_mode: Strategy\npulse_vibe: v\n---\n");
    ws.write("f5/p5.velto.md", "---\nid: [unclosed\n---\n");
    ws.write("f9/p9.velto.md", "no front matter\n");
    const Indexer indexer{Workspace(ws.path())};
    // Rounds alternate between buildIndex and rebuildIndex; each must report the same invalidUUID
    // error, whichever file a thread reaches first.
    for (int round = 0; round < 20; ++round) {
        try {
            if (round % 2) {
                indexer.buildIndex();
            } else {
                indexer.rebuildIndex();
            }
            FAIL() << "the build succeeded";
        } catch (const PromptfileError& error) {
            ASSERT_EQ(error.kind(), PromptfileErrorKind::invalidUUID) << error.what();
        }
    }
    // No failed rebuild ever writes the index.
    EXPECT_FALSE(fs::exists(ws / "cache/index.v1.json"));
}

// A failed index write is tried again after a second, then after twice each pause, never
// waiting more than a minute; the lines that tell of it say each pause.
TEST(Indexer, AFailedWriteIsTriedAgainAfterPausesThatDoubleToAMinute) {
    using std::chrono::milliseconds;
    std::vector<std::string> said;
    // Starts at indexRetryFirstPause; each next pause comes from nextIndexRetryPause, capped by
    // indexRetryLongestPause.
    milliseconds pause = indexRetryFirstPause;
    for (int i = 0; i < 8; ++i) {
        said.push_back(indexRetryPauseText(pause));
        pause = nextIndexRetryPause(pause, indexRetryLongestPause);
    }
    // Doubling 32 s would give 64 s; the cap holds it at 1 min, where it stays.
    EXPECT_EQ(said, (std::vector<std::string>{"1 s", "2 s", "4 s", "8 s", "16 s", "32 s", "1 min", "1 min"}));
    EXPECT_EQ(indexRetryPauseText(milliseconds(250)), "250 ms");
    // Below a second the text is in ms; 90 s, not a whole minute, stays in seconds.
    EXPECT_EQ(indexRetryPauseText(milliseconds(90'000)), "90 s");
}

}  // namespace
}  // namespace velto
