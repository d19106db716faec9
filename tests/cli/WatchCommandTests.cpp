// velto watch end to end: the built binary watching a temporary workspace, with its
// status lines, the watcher status file and the support events.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/SlowDeletion.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machine may be busy; the debounce itself is half a second.
constexpr auto patience = 20s;

const std::string rebuilt = "\u2713 Reindexed prompts\n";
const std::string rebuildFailed = "\u2717 Reindex failed: ";

json::Json watcherStatus(const fs::path& root) { return json::parse(readFile(root / "cache/support/watcher-status.json")); }
json::Json watcherStatus(const CliWorkspace& ws) { return watcherStatus(ws.root()); }

std::vector<json::Json> events(const CliWorkspace& ws) {
    std::vector<json::Json> lines;
    std::ifstream log(ws.path("cache/support/events.jsonl"));
    for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
    return lines;
}

std::string startLine(const fs::path& root) { return "Watching " + root.string() + " for changes...\n"; }

TEST(WatchCommand, RebuildsOncePerBurstAndRecordsItsState) {
    CliWorkspace ws;
    ws.write("first.velto.md", promptfile(promptId(1), "First", "one"));
    const std::string root = ws.root().string();
    auto watch = startVelto({"watch", "--workspace", root}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();

    json::Json status = watcherStatus(ws);
    EXPECT_EQ(status["status"], "running");
    EXPECT_EQ(status["message"], "Watching " + root + " for changes.");
    auto log = events(ws);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["source"], "watch");
    EXPECT_EQ(log[0]["level"], "info");
    EXPECT_EQ(log[0]["message"], "Workspace watcher started.");
    EXPECT_EQ(log[0]["metadata"], json::Json({{"workspace_path", root}}));

    // A file written in place, as `cat new > first.velto.md` writes it: one rebuild.
    {
        std::ofstream rewrite(ws.path("first.velto.md"), std::ios::trunc);
        const std::string text = promptfile(promptId(1), "Rewritten", "one");
        for (std::size_t at = 0; at < text.size(); at += 16) rewrite << text.substr(at, 16) << std::flush;
    }
    ASSERT_TRUE(watch.waitForError(rebuilt, patience)) << watch.err();
    watch.collectFor(1500ms);
    EXPECT_EQ(countOf(watch.err(), rebuilt), 1u) << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.at(0).title, "Rewritten");

    // Three new files within the debounce: one rebuild.
    for (int n = 2; n <= 4; ++n) {
        ws.write("p" + std::to_string(n) + ".velto.md", promptfile(promptId(n), "P" + std::to_string(n), "x"));
    }
    ASSERT_TRUE(watch.waitForError(rebuilt, patience, 2)) << watch.err();
    watch.collectFor(1500ms);
    EXPECT_EQ(countOf(watch.err(), rebuilt), 2u) << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.size(), 4u);
    status = watcherStatus(ws);
    EXPECT_EQ(status["status"], "running");
    EXPECT_TRUE(std::regex_match(status["message"].get<std::string>(),
                                 std::regex(R"(Last reindex succeeded at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\.)")))
        << status["message"];

    // A broken file: reported, recorded, and the watch goes on.
    const std::string indexBefore = ws.read("cache/index.v1.json");
    ws.write("broken.velto.md", "---\ntitle: [unclosed\n---\n");
    // Each status line arrives whole, after the status file and the event log are written.
    ASSERT_TRUE(watch.waitForError(rebuildFailed, patience)) << watch.err();
    log = events(ws);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["level"], "error");
    EXPECT_EQ(log[1]["message"], "Reindex failed while watching workspace.");
    EXPECT_EQ(log[1]["metadata"]["workspace_path"], root);
    const std::string description = log[1]["metadata"]["error"];
    EXPECT_EQ(description.rfind("broken.velto.md: Invalid YAML in front matter: ", 0), 0u) << description;
    EXPECT_NE(watch.err().find(rebuildFailed + description + "\n"), std::string::npos) << watch.err();
    status = watcherStatus(ws);
    EXPECT_EQ(status["status"], "error");
    EXPECT_EQ(status["message"], "Reindex failed: " + description);
    EXPECT_EQ(ws.read("cache/index.v1.json"), indexBefore);

    fs::remove(ws.path("broken.velto.md"));
    ASSERT_TRUE(watch.waitForError(rebuilt, patience, 3)) << watch.err();
    EXPECT_EQ(watcherStatus(ws)["status"], "running");

    // Ctrl-C ends the tool the usual way: no handler of its own.
    watch.signal(SIGINT);
    EXPECT_EQ(watch.waitForExit(patience), 128 + SIGINT) << watch.err();
    EXPECT_EQ(watch.out(), "");
}

// An autosave file made and removed more often than the quiet period cannot keep an edit
// out of the index: the rebuild comes a couple of seconds after the burst began.
TEST(WatchCommand, ChangesThatNeverPauseDoNotPutTheRebuildOffForEver) {
    CliWorkspace ws;
    ws.write("first.velto.md", promptfile(promptId(1), "First", "one"));
    fs::create_directories(ws.path("sub"));
    auto watch = startVelto({"watch", "--workspace", ws.root().string()}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();

    std::atomic<bool> churning{true};
    std::thread churn([&] {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (churning && std::chrono::steady_clock::now() < end) {
            ws.write("sub/autosave.tmp", "draft");
            std::this_thread::sleep_for(150ms);
            fs::remove(ws.path("sub/autosave.tmp"));
            std::this_thread::sleep_for(150ms);
        }
    });
    ws.write("first.velto.md", promptfile(promptId(1), "Edited", "one"));
    const bool rebuiltMeanwhile = watch.waitForError(rebuilt, patience - 2s);
    churning = false;
    churn.join();
    ASSERT_TRUE(rebuiltMeanwhile) << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.at(0).title, "Edited");
}

// A Promptfile written without a pause (a log appended to every millisecond) is indexed
// within the two seconds too: the rebuild during which it was written still writes, and the
// burst's next one reads it again. A rebuild a write came during once waited for the writes
// to pause, however long they went on.
TEST(WatchCommand, APromptfileWrittenWithoutAPauseIsIndexedWithinTheBound) {
    CliWorkspace ws;
    ws.write("log.velto.md", promptfile(promptId(1), "Log", "entries:"));
    auto watch = startVelto({"watch", "--workspace", ws.root().string()}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();

    std::atomic<bool> writing{true};
    std::thread appender([&] {
        std::ofstream log(ws.path("log.velto.md"), std::ios::app);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (writing && std::chrono::steady_clock::now() < end) {
            log << "- entry\n" << std::flush;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Generous against a busy machine: the bound is two seconds, the writes go on for five.
    const bool rebuiltMeanwhile = watch.waitForError(rebuilt, 4000ms);
    writing = false;
    appender.join();
    EXPECT_TRUE(rebuiltMeanwhile) << watch.err();
    EXPECT_EQ(countOf(watch.err(), rebuildFailed), 0u) << watch.err();
}

TEST(WatchCommand, CreatesAMissingWorkspaceAndStopsOnTerminate) {
    CliWorkspace ws;
    // A relative path is shown as the absolute one.
    auto watch = startVelto({"watch", "--workspace", "ws"}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();
    EXPECT_TRUE(fs::is_directory(ws.path("cache/support")));

    // A folder made while watching is watched too.
    fs::create_directory(ws.path("sub"));
    ASSERT_TRUE(watch.waitForError(rebuilt, patience)) << watch.err();
    ws.write("sub/new.velto.md", promptfile(promptId(1), "New", "x"));
    ASSERT_TRUE(watch.waitForError(rebuilt, patience, 2)) << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.size(), 1u);

    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
}

// Once watching, the tool never makes the workspace folder again, whichever way it went:
// moved away, a file put in its place, or a folder above it moved (a drive unmounted, its
// empty mount point left). It says the folder is missing, writes nothing (nor follows the
// folder where it went), and watches and reindexes the folder once it is back.
TEST(WatchCommand, AWorkspaceThatGoesIsNeverMadeAgainAndIsReindexedOnceItIsBack) {
    struct Case {
        const char* name;
        std::string workspace;  // below the temporary folder
        std::string away;       // where the workspace is while it is gone
        std::function<void(const fs::path& temp)> takeAway;
        std::function<void(const fs::path& temp)> putBack;
    };
    const std::vector<Case> cases = {
        {"moved away", "ws", "ws.away", [](const fs::path& t) { fs::rename(t / "ws", t / "ws.away"); },
         [](const fs::path& t) { fs::rename(t / "ws.away", t / "ws"); }},
        {"a file in its place", "ws", "ws.real",
         [](const fs::path& t) {
             fs::rename(t / "ws", t / "ws.real");
             writeFile(t / "ws", "x\n");
         },
         [](const fs::path& t) {
             fs::remove(t / "ws");
             fs::rename(t / "ws.real", t / "ws");
         }},
        {"a folder above moved", "drive/Prompts", "drive.away/Prompts",
         [](const fs::path& t) {
             fs::rename(t / "drive", t / "drive.away");
             fs::create_directory(t / "drive");
         },
         [](const fs::path& t) {
             fs::remove(t / "drive");
             fs::rename(t / "drive.away", t / "drive");
         }},
    };
    // The cases run side by side: each waits mostly for its watch's quiet period.
    struct Run {
        const Case& c;
        CliWorkspace sandbox;
        fs::path root;
        std::unique_ptr<BackgroundProcess> watch;
        std::string statusBefore;
        std::string missing;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) {
        std::unique_ptr<Run> run(new Run{c, {}, {}, nullptr, {}, {}});
        run->root = run->sandbox.temp() / c.workspace;
        run->missing = "\u2717 The workspace folder '" + run->root.string() +
                       "' is missing (moved, deleted or not mounted). Velto reindexes it once it is back.\n";
        writeFile(run->root / "first.velto.md", promptfile(promptId(1), "First", "one"));
        run->watch = std::make_unique<BackgroundProcess>(
            veltoBinary(), std::vector<std::string>{"watch", "--workspace", run->root.string()},
            run->sandbox.options());
        runs.push_back(std::move(run));
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        ASSERT_TRUE(run->watch->waitForError(startLine(run->root), patience)) << run->watch->err();
        run->statusBefore = readFile(run->root / "cache/support/watcher-status.json");
    }

    for (auto& run : runs) {
        const fs::path temp = run->sandbox.temp().path();
        run->c.takeAway(temp);
        // A change where the folder went: no change of the workspace's.
        writeFile(temp / run->c.away / "second.velto.md", promptfile(promptId(2), "Second", "two"));
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        const fs::path away = run->sandbox.temp() / run->c.away;
        ASSERT_TRUE(run->watch->waitForError(run->missing, patience)) << run->watch->err();
        EXPECT_FALSE(fs::is_directory(run->root));
        EXPECT_FALSE(fs::exists(away / "cache/index.v1.json"));
        EXPECT_EQ(readFile(away / "cache/support/watcher-status.json"), run->statusBefore);
    }

    for (auto& run : runs) run->c.putBack(run->sandbox.temp().path());
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        ASSERT_TRUE(run->watch->waitForError(rebuilt, patience)) << run->watch->err();
        EXPECT_EQ(PromptIndex::decode(readFile(run->root / "cache/index.v1.json")).prompts.size(), 2u);
        EXPECT_EQ(watcherStatus(run->root)["status"], "running");
        // Watched again: a change is seen.
        writeFile(run->root / "third.velto.md", promptfile(promptId(3), "Third", "three"));
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        BackgroundProcess& watch = *run->watch;
        ASSERT_TRUE(watch.waitForError(rebuilt, patience, 2)) << watch.err();
        EXPECT_EQ(PromptIndex::decode(readFile(run->root / "cache/index.v1.json")).prompts.size(), 3u);
        EXPECT_EQ(countOf(watch.err(), run->missing), 1u) << watch.err();
        EXPECT_EQ(countOf(watch.err(), "\u2717"), 1u) << watch.err();
        watch.signal(SIGTERM);
        EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
    }
}

// A workspace deleted slowly while watched, as `rm -rf` on a busy machine or a slow disk
// deletes it: cache/ first, then the Promptfiles one by one over a few seconds. The rebuild
// that the burst calls for after two seconds would make cache/ again under the deletion: it
// writes nothing, nor do later ones, so the last rmdir succeeds and the watch says the folder
// is missing.
TEST(WatchCommand, AWorkspaceDeletedSlowlyIsNotMadeAgainUnderTheDeletion) {
    CliWorkspace ws;
    const fs::path root = ws.temp() / "ws";
    for (int n = 1; n <= 200; ++n) {
        const std::string name = (n % 2 == 0 ? "sub/p" : "p") + std::to_string(n) + ".velto.md";
        writeFile(root / name, promptfile(promptId(n), "P" + std::to_string(n), "body"));
    }
    BackgroundProcess watch(veltoBinary(), {"watch", "--workspace", root.string()}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(root), patience)) << watch.err();
    ASSERT_TRUE(fs::exists(root / "cache/support/watcher-status.json"));

    const SlowDeletion deletion = deleteSlowly(root, 4000ms);
    EXPECT_EQ(deletion.error, 0) << std::strerror(deletion.error) << "; left:\n" << deletion.leftOver << watch.err();
    ASSERT_TRUE(watch.waitForError("\u2717 The workspace folder '" + root.string() +
                                       "' is missing (moved, deleted or not mounted). Velto reindexes it once it is "
                                       "back.\n",
                                   patience))
        << watch.err();
    watch.collectFor(1500ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
}

// Someone who removes cache/ and then the Promptfiles one by one, pausing longer than the
// quiet time between them, is emptying the workspace: no rebuild makes cache/ again under
// them, and their last rmdir finds the folder empty.
TEST(WatchCommand, AWorkspaceEmptiedByHandAfterItsCacheIsNotGivenACacheAgain) {
    CliWorkspace ws;
    const fs::path root = ws.temp() / "ws";
    const std::vector<std::string> names = {"a.velto.md", "b.velto.md", "sub/c.velto.md"};
    for (std::size_t n = 0; n < names.size(); ++n) {
        writeFile(root / names[n], promptfile(promptId(static_cast<int>(n) + 1), "P", "body"));
    }
    BackgroundProcess watch(veltoBinary(), {"watch", "--workspace", root.string()}, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(root), patience)) << watch.err();
    ASSERT_TRUE(fs::exists(root / "cache"));

    fs::remove_all(root / "cache");
    for (const std::string& name : names) {
        std::this_thread::sleep_for(800ms);  // past the half second of quiet
        fs::remove(root / name);
        if (name == "sub/c.velto.md") fs::remove(root / "sub");
        EXPECT_FALSE(fs::exists(root / "cache")) << "after " << name << watch.err();
    }
    watch.collectFor(800ms);
    EXPECT_EQ(::rmdir(root.c_str()), 0) << std::strerror(errno) << watch.err();
    ASSERT_TRUE(watch.waitForError("is missing (moved, deleted or not mounted)", patience)) << watch.err();
    EXPECT_EQ(countOf(watch.err(), rebuildFailed), 0u) << watch.err();
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
}

// Collects what the watch prints until `holds()`; false when it still does not after `patience`.
bool watchUntil(BackgroundProcess& watch, const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        watch.collectFor(100ms);
    }
    return true;
}

// The number of prompts the index of `folder` lists; none without an index.
std::size_t indexedPrompts(const fs::path& folder) {
    const fs::path index = folder / "cache/index.v1.json";
    return fs::exists(index) ? PromptIndex::decode(readFile(index)).prompts.size() : 0;
}

// Puts a link at `at` leading to `to` in one rename, as `ln -s to at.new && mv -T at.new at` does.
void relink(const fs::path& at, const fs::path& to) {
    const fs::path fresh = at.string() + ".new";
    fs::create_directory_symlink(to, fresh);
    fs::rename(fresh, at);
}

// What the workspace path names can change with no change inside the folder watched: a link
// pointed at another folder, a link pointed at nothing, a folder above moved and a new one
// made. The watch looks at the path every two seconds: it watches and reindexes the folder
// there now, or says that none is there.
TEST(WatchCommand, AWorkspacePathThatNamesAnotherFolderWithoutAChangeInsideIsFollowed) {
    struct Case {
        const char* name;
        std::string workspace;  // below the temporary folder
        std::function<void(const fs::path& temp)> prepare;
        std::function<void(const fs::path& temp)> change;
        std::string indexedFolder;  // where the index is expected then; empty: the folder is missing
        std::string leftBehind;     // the folder watched before, which gets no index
    };
    const std::vector<Case> cases = {
        {"a link pointed at another folder", "link",
         [](const fs::path& t) {
             writeFile(t / "ws2/second.velto.md", promptfile(promptId(2), "Second", "two"));
             fs::create_directory_symlink(t / "ws", t / "link");
         },
         [](const fs::path& t) { relink(t / "link", t / "ws2"); }, "ws2", "ws"},
        {"a link pointed at nothing", "link", [](const fs::path& t) { fs::create_directory_symlink(t / "ws", t / "link"); },
         [](const fs::path& t) { relink(t / "link", t / "nowhere"); }, "", ""},
        {"a folder above moved and a new one made", "par/ws",
         [](const fs::path& t) {
             fs::create_directories(t / "par");
             fs::rename(t / "ws", t / "par/ws");
         },
         [](const fs::path& t) {
             fs::rename(t / "par", t / "par.moved");
             writeFile(t / "par/ws/second.velto.md", promptfile(promptId(2), "Second", "two"));
         },
         "par/ws", "par.moved/ws"},
    };
    struct Run {
        const Case& c;
        CliWorkspace sandbox;
        fs::path root;
        std::unique_ptr<BackgroundProcess> watch;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) {
        std::unique_ptr<Run> run(new Run{c, {}, {}, nullptr});
        const fs::path temp = run->sandbox.temp().path();
        writeFile(temp / "ws/first.velto.md", promptfile(promptId(1), "First", "one"));
        c.prepare(temp);
        run->root = temp / c.workspace;
        run->watch = std::make_unique<BackgroundProcess>(
            veltoBinary(), std::vector<std::string>{"watch", "--workspace", run->root.string()},
            run->sandbox.options());
        runs.push_back(std::move(run));
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        ASSERT_TRUE(run->watch->waitForError(startLine(run->root), patience)) << run->watch->err();
    }

    for (auto& run : runs) run->c.change(run->sandbox.temp().path());
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        BackgroundProcess& watch = *run->watch;
        const fs::path temp = run->sandbox.temp().path();
        if (run->c.indexedFolder.empty()) {
            const std::string missing = "\u2717 The workspace folder '" + run->root.string() +
                                        "' is missing (moved, deleted or not mounted). Velto reindexes it once it "
                                        "is back.\n";
            ASSERT_TRUE(watch.waitForError(missing, patience)) << watch.err();
            EXPECT_FALSE(fs::exists(temp / "nowhere"));
            // Pointed back: watched and reindexed.
            relink(run->root, temp / "ws");
            EXPECT_TRUE(watchUntil(watch, [&] { return indexedPrompts(temp / "ws") == 1; })) << watch.err();
            continue;
        }
        const fs::path folder = temp / run->c.indexedFolder;
        ASSERT_TRUE(watchUntil(watch, [&] { return indexedPrompts(folder) == 1; })) << watch.err();
        EXPECT_EQ(PromptIndex::decode(readFile(folder / "cache/index.v1.json")).prompts.at(0).title, "Second");
        // The folder there now is the one watched: a change in it is seen.
        writeFile(temp / run->c.indexedFolder / "third.velto.md", promptfile(promptId(3), "Third", "three"));
    }
    for (auto& run : runs) {
        SCOPED_TRACE(run->c.name);
        BackgroundProcess& watch = *run->watch;
        if (!run->c.indexedFolder.empty()) {
            const fs::path folder = run->sandbox.temp() / run->c.indexedFolder;
            EXPECT_TRUE(watchUntil(watch, [&] { return indexedPrompts(folder) == 2; })) << watch.err();
        }
        if (!run->c.leftBehind.empty()) {
            EXPECT_FALSE(fs::exists(run->sandbox.temp() / run->c.leftBehind / "cache/index.v1.json"));
        }
        watch.signal(SIGTERM);
        EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
    }
}

// Makes the workspace folder and gives it to the unprivileged user, in a temporary folder that
// user may search.
void giveWorkspaceAway(CliWorkspace& ws) {
    openToOthers(ws.temp().path());
    fs::create_directories(ws.root());
    ASSERT_EQ(::chown(ws.root().c_str(), unprivilegedId, unprivilegedId), 0);
}

// A root the watcher may not read cannot be watched. Root can read anything, so the tool
// runs as an unprivileged user for this one.
TEST(WatchCommand, RecordsAFailedStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as another user";
    }
    CliWorkspace ws;
    ASSERT_NO_FATAL_FAILURE(giveWorkspaceAway(ws));
    // Writable and searchable, but not readable: status and events can be written, the
    // folder cannot be watched.
    fs::permissions(ws.root(), fs::perms::owner_write | fs::perms::owner_exec);
    const std::string root = ws.root().string();
    ProcessOptions options = ws.options();
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(patience);

    const auto [program, arguments] = unprivilegedCommand(veltoBinary(), {"watch", "--workspace", root});
    auto result = runProcess(program, arguments, options);

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::string description = "Unable to watch workspace directory at " + root + ": Permission denied";
    EXPECT_EQ(result.err, "Error: " + description + "\n");
    EXPECT_EQ(result.out, "");
    json::Json status = watcherStatus(ws);
    EXPECT_EQ(status["status"], "error");
    EXPECT_EQ(status["message"], "Watcher failed to start: " + description);
    auto log = events(ws);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["level"], "error");
    EXPECT_EQ(log[0]["message"], "Workspace watcher failed to start.");
    EXPECT_EQ(log[0]["metadata"], json::Json({{"error", description}, {"workspace_path", root}}));
}

// An index write that fails (a cache folder that may not be written, as a full disk fails
// it) is tried again on its own, each pause twice the one before, and the line after the
// write that succeeds says the index is in step again. Making cache/ writable tells no
// watcher: only the trying again mends the index. Root writes anywhere, so the tool runs as
// an unprivileged user.
TEST(WatchCommand, AFailedIndexWriteIsTriedAgainUntilItSucceeds) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as another user";
    }
    CliWorkspace ws;
    ASSERT_NO_FATAL_FAILURE(giveWorkspaceAway(ws));
    ws.write("p1.velto.md", promptfile(promptId(1), "One", "body"));
    const std::string root = ws.root().string();
    const auto [program, arguments] = unprivilegedCommand(veltoBinary(), {"watch", "--workspace", root});
    BackgroundProcess watch(program, arguments, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(ws.path("cache"), readOnly);

    fs::rename(ws.path("p1.velto.md"), ws.path("p2.velto.md"));
    ASSERT_TRUE(watch.waitForError(" (trying again in 1 s)\n", patience)) << watch.err();
    ASSERT_TRUE(watch.waitForError(" (trying again in 2 s)\n", patience)) << watch.err();
    EXPECT_EQ(countOf(watch.err(), rebuildFailed), 2u) << watch.err();
    EXPECT_NE(watch.err().find("Permission denied (trying again in 1 s)\n"), std::string::npos) << watch.err();
    EXPECT_EQ(watcherStatus(ws)["status"], "error");

    fs::permissions(ws.path("cache"), readOnly | fs::perms::owner_write);
    ASSERT_TRUE(watch.waitForError("\u2713 Reindexed prompts: the index is in step with the workspace again\n",
                                   patience))
        << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.at(0).path, "p2.velto.md");
    EXPECT_EQ(watcherStatus(ws)["status"], "running");
    EXPECT_EQ(events(ws).back()["message"], "The index is in step with the workspace again.");
    EXPECT_EQ(countOf(watch.err(), rebuildFailed), 2u) << watch.err();
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(patience), 128 + SIGTERM) << watch.err();
}

// A folder that takes the workspace's place while watched but cannot be watched ends the
// watch as a failed start does. Run as an unprivileged user, as above.
TEST(WatchCommand, AFolderInItsPlaceThatCannotBeWatchedEndsTheWatchAsAFailedStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as another user";
    }
    CliWorkspace ws;
    ASSERT_NO_FATAL_FAILURE(giveWorkspaceAway(ws));
    const std::string root = ws.root().string();
    const auto [program, arguments] = unprivilegedCommand(veltoBinary(), {"watch", "--workspace", root});
    BackgroundProcess watch(program, arguments, ws.options());
    ASSERT_TRUE(watch.waitForError(startLine(ws.root()), patience)) << watch.err();

    fs::rename(ws.root(), ws.temp() / "ws.old");
    fs::create_directory(ws.root());
    ASSERT_EQ(::chown(ws.root().c_str(), unprivilegedId, unprivilegedId), 0);
    fs::permissions(ws.root(), fs::perms::owner_write | fs::perms::owner_exec);

    EXPECT_EQ(watch.waitForExit(patience), 1) << watch.err();
    const std::string description = "Unable to watch workspace directory at " + root + ": Permission denied";
    EXPECT_TRUE(watch.err().ends_with("Error: " + description + "\n")) << watch.err();
    EXPECT_EQ(countOf(watch.err(), "\u2717"), 0u) << watch.err();
    json::Json status = watcherStatus(ws);
    EXPECT_EQ(status["status"], "error");
    EXPECT_EQ(status["message"], "Watcher failed to start: " + description);
    auto log = events(ws);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["message"], "Workspace watcher failed to start.");
}

}  // namespace
}  // namespace velto::testing
