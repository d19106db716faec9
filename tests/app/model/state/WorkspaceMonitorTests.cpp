#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/model/integration/LoadedPromptList.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/AppStateError.hpp"
#include "app/model/state/WorkspaceMonitor.hpp"
#include "support/AppStateHarness.hpp"
#include "support/SlowDeletion.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppStateHarness;
using testing::promptfileText;
using velto::testing::TempDir;

// Short, so the tests wait little; the waits for what follows are generous.
constexpr auto quiet = 50ms;
constexpr int patience = 10000;
// Long enough for a change to have been seen and handed on many times over.
constexpr int settle = 400;

std::vector<std::string> promptTitles(const std::vector<PromptDocument>& prompts) {
    std::vector<std::string> result;
    for (const PromptDocument& prompt : prompts) result.push_back(prompt.title);
    return result;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string result;
    for (const std::string& text : texts) result += "'" + text + "' ";
    return result;
}

// A load that waits, while the test holds it, until the test lets it go; counts its calls.
class HeldLoader {
public:
    WorkspaceLoader loader() {
        return [this](const std::string& path) {
            {
                std::unique_lock lock(mutex_);
                ++calls_;
                released_.wait(lock, [&] { return !held_; });
            }
            return loadWorkspacePrompts(path);
        };
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int calls_ = 0;
};

class WorkspaceMonitorTest : public ::testing::Test {
protected:
    WorkspaceMonitorTest() { harness.storeWorkspace(workspace.path()); }
    ~WorkspaceMonitorTest() override { loads.release(); }

    // A state that does not watch; the test's own monitor does.
    std::unique_ptr<AppState> makeState() { return harness.makeState(loads.loader()); }

    static void awaitWatching(const WorkspaceMonitor& monitor) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isWatching(); }, patience));
    }

    AppStateHarness harness;
    TempDir workspace;
    HeldLoader loads;
};

// The application's own state, as main makes it: the list, and the desktop search with it,
// follow an edit, a new file and a deleted file, and never show a load meanwhile.
TEST_F(WorkspaceMonitorTest, TheListFollowsEditsNewAndDeletedFilesWithoutShowingALoad) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    workspace.write("two.velto.md", promptfileText(2, "Two"));
    auto state = std::make_unique<AppState>(AppStateDependencies{.services = harness.services.services(),
                                                                 .secrets = harness.secrets,
                                                                 .preferences = harness.preferences(),
                                                                 .scheduler = harness.scheduler,
                                                                 .taskbar = harness.taskbar,
                                                                 .desktopSearch = harness.desktopSearch,
                                                                 .workspaceQuietPeriod = quiet});
    ASSERT_NE(state->workspaceMonitor(), nullptr);
    harness.scheduler.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading() && state->prompts().size() == 2; }, patience));
    awaitWatching(*state->workspaceMonitor());
    QSignalSpy loading(state.get(), &AppState::isLoadingChanged);
    const auto follows = [&](const std::vector<std::string>& expected) {
        return QTest::qWaitFor([&] { return promptTitles(state->prompts()) == expected; }, patience);
    };

    workspace.write("one.velto.md", promptfileText(1, "One edited"));
    EXPECT_TRUE(follows({"One edited", "Two"})) << joined(promptTitles(state->prompts()));
    workspace.write("sub/three.velto.md", promptfileText(3, "Three"));
    EXPECT_TRUE(follows({"One edited", "Three", "Two"})) << joined(promptTitles(state->prompts()));
    fs::remove(workspace / "two.velto.md");
    EXPECT_TRUE(follows({"One edited", "Three"})) << joined(promptTitles(state->prompts()));

    ASSERT_FALSE(harness.desktopSearch->lists.empty());
    EXPECT_EQ(promptTitles(harness.desktopSearch->lists.back()), (std::vector<std::string>{"One edited", "Three"}));
    EXPECT_EQ(loading.count(), 0);
}

// A load whose index write fails (a full disk, say) is followed by another after a pause,
// twice as long after each failure up to the longest, with nothing changed on disk, until a
// write succeeds; the palette's line says so each time, and then that the index is in step
// with the workspace again. A later write that succeeds takes the line away.
TEST_F(WorkspaceMonitorTest, AFailedIndexWriteIsTriedAgainUntilItSucceeds) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    fs::create_directories(workspace / "cache");  // no burst of its own when the index is written
    std::atomic<int> failuresLeft{3};
    std::atomic<int> calls{0};
    auto state = harness.makeState([&](const std::string& path) {
        ++calls;
        PromptLoad load = loadWorkspacePrompts(path);
        if (failuresLeft > 0) {
            --failuresLeft;
            load.indexWritten = false;
            load.indexWriteError = "No space left on device";
        }
        return load;
    });
    WorkspaceMonitor monitor(*state, WorkspaceMonitorOptions{.quietPeriod = quiet,
                                                             .indexRetryFirstPause = 20ms,
                                                             .indexRetryLongestPause = 50ms});
    awaitWatching(monitor);
    std::vector<std::string> said;
    QObject::connect(state.get(), &AppState::indexNoticeChanged, [&] {
        said.push_back(state->indexNotice().value_or("(none)"));
    });

    testing::await(state->loadPrompts());
    const std::string inStep = "The index is in step with the workspace again.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->indexNotice() == inStep; }, patience)) << joined(said);
    const std::string failed = "The index could not be written: No space left on device (trying again in ";
    EXPECT_EQ(said, (std::vector<std::string>{failed + "20 ms)", failed + "40 ms)", failed + "50 ms)", inStep}));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(state->prompts().size(), 1u);
    QTest::qWait(settle);
    EXPECT_EQ(calls, 4) << "tried again after it was written";

    testing::await(state->loadPrompts());
    EXPECT_EQ(state->indexNotice(), std::nullopt);
}

// A burst while a load runs: that load may have read the files before it, so one more load
// follows, after it and not beside it.
TEST_F(WorkspaceMonitorTest, ABurstDuringALoadLoadsOnceMoreAfterIt) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    // The first load may have made cache/, a change of its own: let that pass.
    QTest::qWait(settle);
    const int before = loads.calls();

    loads.hold();
    workspace.write("two.velto.md", promptfileText(2, "Two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.calls() == before + 1; }, patience));
    workspace.write("three.velto.md", promptfileText(3, "Three"));
    workspace.write("four.velto.md", promptfileText(4, "Four"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), before + 1) << "a load started beside the running one";

    loads.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->prompts().size() == 4; }, patience))
        << joined(promptTitles(state->prompts()));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), before + 2);
    EXPECT_FALSE(state->isLoading());
}

// Each load writes the index into cache/, which is not watched: the first one that makes
// cache/ leads to one more load at most, never to a loop.
TEST_F(WorkspaceMonitorTest, TheLoadsOwnIndexWriteDoesNotLoadAgainAndAgain) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    auto state = makeState();
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    testing::await(state->loadPrompts());
    ASSERT_TRUE(fs::exists(workspace / "cache/index.v1.json"));
    QTest::qWait(3 * settle);
    EXPECT_LE(loads.calls(), 2);
    EXPECT_FALSE(state->isLoading());
}

// A new workspace is watched instead of the old one, and a stopped monitor loads nothing.
TEST_F(WorkspaceMonitorTest, OnlyTheCurrentWorkspaceIsWatchedUntilTheMonitorStops) {
    TempDir other;
    auto state = makeState();
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    const QFuture<void> switched = state->setWorkspace(other.path().string());
    harness.scheduler.runDue();
    testing::await(switched);
    awaitWatching(monitor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, patience));
    QTest::qWait(settle);
    const int before = loads.calls();

    workspace.write("old.velto.md", promptfileText(1, "Old"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), before);
    other.write("new.velto.md", promptfileText(2, "New"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"New"}; }, patience));

    monitor.stop();
    EXPECT_FALSE(monitor.isWatching());
    QTest::qWait(settle);
    const int stopped = loads.calls();
    other.write("newer.velto.md", promptfileText(3, "Newer"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), stopped);
    EXPECT_EQ(state->prompts().size(), 1u);
}

// A workspace that is not there yet is not watched, and not made: it is looked for every
// quiet period, then watched and loaded once it is there.
TEST_F(WorkspaceMonitorTest, AWorkspaceThatAppearsLaterIsWatchedAndLoadedOnceItIsThere) {
    const fs::path later = workspace / "later";
    harness.storeWorkspace(later);
    auto state = makeState();
    WorkspaceMonitor monitor(*state, quiet);
    QTest::qWait(settle);
    EXPECT_FALSE(monitor.isWatching());
    EXPECT_TRUE(monitor.isAwaitingFolder());
    EXPECT_FALSE(fs::exists(later));

    velto::testing::writeFile(later / "one.velto.md", promptfileText(1, "One"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One"}; }, patience));
    awaitWatching(monitor);
    velto::testing::writeFile(later / "two.velto.md", promptfileText(2, "Two"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->prompts().size() == 2; }, patience));
}

// A workspace deleted slowly while watched, as `rm -rf` on a busy machine deletes it: cache/
// first, then the Promptfiles one by one over a few seconds. The load that the burst calls for
// after two seconds must not make cache/ again under the deletion, nor any load after it: the
// last rmdir succeeds and the list says the workspace is missing. The application's own load,
// which writes the index; quiet times as the application has them.
TEST_F(WorkspaceMonitorTest, AWorkspaceDeletedSlowlyIsNotMadeAgainAndIsSaidToBeMissing) {
    for (int n = 1; n <= 200; ++n) {
        workspace.write((n % 2 == 0 ? "sub/p" : "p") + std::to_string(n) + ".velto.md",
                        promptfileText(n, "P" + std::to_string(n)));
    }
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    ASSERT_EQ(state->prompts().size(), 200u);
    ASSERT_TRUE(fs::exists(workspace / "cache/index.v1.json"));
    WorkspaceMonitor monitor(*state, WorkspaceMonitorOptions{});
    awaitWatching(monitor);

    // Off this thread, whose event loop runs the loads the changes call for meanwhile.
    auto deletion =
        std::async(std::launch::async, [&] { return velto::testing::deleteSlowly(workspace.path(), 4000ms); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return deletion.wait_for(0s) == std::future_status::ready; }, 3 * patience));
    const velto::testing::SlowDeletion deleted = deletion.get();
    EXPECT_EQ(deleted.error, 0) << std::strerror(deleted.error) << "; left:\n" << deleted.leftOver;
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->isWorkspaceMissing(); }, patience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isAwaitingFolder(); }, patience));
    EXPECT_TRUE(state->prompts().empty());
    QTest::qWait(3 * settle);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace.path())));
}

// The workspace folder moved away while watched: the list says it is missing, nothing makes
// it again (nor follows the folder where it went), and it is followed again once it is back.
TEST_F(WorkspaceMonitorTest, AWorkspaceMovedAwayIsMissingUntilItComesBackAndIsNeverMadeAgain) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    QTest::qWait(settle);
    TempDir elsewhere;
    const fs::path moved = elsewhere / "moved";

    fs::rename(workspace.path(), moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->loadErrorMessage().has_value(); }, patience));
    EXPECT_EQ(state->loadErrorMessage(), "Failed to load prompts: The workspace folder '" +
                                             workspace.path().string() +
                                             "' is missing (moved, deleted or not mounted). Velto lists its prompts "
                                             "again once it is back.");
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isAwaitingFolder(); }, patience));
    const int loadsWhileGone = loads.calls();
    velto::testing::writeFile(moved / "two.velto.md", promptfileText(2, "Two"));
    QTest::qWait(3 * settle);
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace.path())));
    EXPECT_EQ(loads.calls(), loadsWhileGone) << "a change where the folder went is not the workspace's";

    fs::rename(moved, workspace.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One", "Two"}; },
                                patience))
        << joined(promptTitles(state->prompts()));
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    awaitWatching(monitor);
    workspace.write("one.velto.md", promptfileText(1, "One edited"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One edited", "Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
}

// A folder put where the workspace was (moved away and made anew, a drive mounted there) is
// the workspace now: it is listed and watched, not the one that went.
TEST_F(WorkspaceMonitorTest, AFolderPutInThePlaceOfTheWorkspaceIsWatchedInstead) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    QTest::qWait(settle);
    TempDir elsewhere;

    fs::rename(workspace.path(), elsewhere / "old");
    workspace.write("two.velto.md", promptfileText(2, "Two"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
    awaitWatching(monitor);
    workspace.write("three.velto.md", promptfileText(3, "Three"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return promptTitles(state->prompts()) == std::vector<std::string>{"Three", "Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
    // The new folder's first load made its cache/, a change of its own: let that pass.
    QTest::qWait(settle);
    const int before = loads.calls();
    velto::testing::writeFile(elsewhere / "old/four.velto.md", promptfileText(4, "Four"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), before);
}

// A folder put in the workspace's place without a word to its watcher (a folder above
// replaced, as a drive mounted over the workspace again) is watched from the next load the
// person asks for.
TEST_F(WorkspaceMonitorTest, AFolderPutInItsPlaceUnheardIsWatchedFromTheNextLoadAskedFor) {
    TempDir root;
    const fs::path inside = root / "above/workspace";
    velto::testing::writeFile(inside / "one.velto.md", promptfileText(1, "One"));
    harness.storeWorkspace(inside);
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    QTest::qWait(settle);

    fs::rename(root / "above", root / "old");
    velto::testing::writeFile(inside / "two.velto.md", promptfileText(2, "Two"));
    testing::await(state->loadPrompts());
    EXPECT_EQ(promptTitles(state->prompts()), std::vector<std::string>{"Two"});
    QTest::qWait(settle);
    velto::testing::writeFile(inside / "three.velto.md", promptfileText(3, "Three"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return promptTitles(state->prompts()) == std::vector<std::string>{"Three", "Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
}

// A folder above the workspace moved: no watch of the workspace hears that, but the load the
// person asks for finds it missing, and from then on the workspace is looked for as if it had
// moved itself.
TEST_F(WorkspaceMonitorTest, AWorkspaceFoundMissingByALoadIsFollowedOnceItIsBack) {
    TempDir root;
    const fs::path inside = root / "above/workspace";
    velto::testing::writeFile(inside / "one.velto.md", promptfileText(1, "One"));
    harness.storeWorkspace(inside);
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, quiet);
    awaitWatching(monitor);
    QTest::qWait(settle);

    fs::rename(root / "above", root / "moved");
    testing::await(state->loadPrompts());
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isAwaitingFolder(); }, patience));
    EXPECT_FALSE(fs::exists(root / "above"));

    fs::rename(root / "moved", root / "above");
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One"}; }, patience));
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
}

// A workspace path that is a link pointed at another folder tells no watcher, nor does a
// link pointed at a file: the folder the path names is compared with the one watched every
// check interval. The other folder is listed and watched from then on; a file is missing.
TEST_F(WorkspaceMonitorTest, ALinkPointedElsewhereIsFollowedWithoutAWordToTheWatcher) {
    TempDir root;
    velto::testing::writeFile(root / "ws/one.velto.md", promptfileText(1, "One"));
    velto::testing::writeFile(root / "ws2/two.velto.md", promptfileText(2, "Two"));
    fs::create_symlink(root / "ws", root / "link");
    harness.storeWorkspace(root / "link");
    auto state = makeState();
    testing::await(state->loadPrompts());
    WorkspaceMonitor monitor(*state, WorkspaceMonitorOptions{.quietPeriod = quiet, .folderCheckInterval = quiet});
    awaitWatching(monitor);
    const auto repoint = [&](const fs::path& target) {
        fs::create_symlink(target, root / "link.new");
        fs::rename(root / "link.new", root / "link");
    };

    repoint(root / "ws2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
    velto::testing::writeFile(root / "ws2/three.velto.md", promptfileText(3, "Three"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return promptTitles(state->prompts()) == std::vector<std::string>{"Three", "Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
    // The new folder's first load made its cache/, a change of its own: let that pass.
    QTest::qWait(settle);
    const int before = loads.calls();
    velto::testing::writeFile(root / "ws/four.velto.md", promptfileText(4, "Four"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), before) << "a change in the folder the link named before";

    repoint(root / "ws2/two.velto.md");
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->loadErrorMessage().has_value(); }, patience));
    EXPECT_EQ(state->loadErrorMessage(), "Failed to load prompts: " + workspaceMissingError((root / "link").string()));
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isAwaitingFolder(); }, patience));
}

// A workspace folder whose permissions change (chmod 000, then 755) tells no watcher: the
// check every interval finds that it may not be read, its prompts leave the list and the
// intents' list says why, as for a missing folder; once it may be read again, the list comes
// back by itself. Root reads any folder: the look and the load refuse here as permissions do
// for anyone else.
TEST_F(WorkspaceMonitorTest, AWorkspaceThatMayNotBeReadIsSaidSoUntilItMayBeReadAgain) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    const auto refused = std::make_shared<std::atomic<bool>>(false);
    auto state = harness.makeState([refused](const std::string& path) {
        if (!*refused) return loadWorkspacePrompts(path);
        PromptLoad load;
        load.error = AppStateError::workspaceUnreadable(path, "Permission denied").what();
        load.workspaceUnreadable = true;
        return load;
    });
    testing::await(state->loadPrompts());
    WorkspaceMonitorOptions options{.quietPeriod = quiet, .folderCheckInterval = quiet};
    options.access = [refused](const char* path, int mode) {
        if (!*refused) return ::access(path, mode);
        errno = EACCES;
        return -1;
    };
    WorkspaceMonitor monitor(*state, options);
    awaitWatching(monitor);
    LoadedPromptList loaded(*state);
    const auto listed = [&] {
        PromptList answer;
        loaded.withList([&](PromptList list) { answer = std::move(list); });
        return answer;
    };
    ASSERT_EQ(listed().entities->size(), 1u);
    QTest::qWait(settle);

    refused->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->loadErrorMessage().has_value(); }, patience))
        << "an unreadable workspace went unnoticed";
    const std::string unreadable = "Failed to load prompts: The workspace folder '" + workspace.path().string() +
                                   "' cannot be read (Permission denied). Velto lists its prompts again once it "
                                   "can be read.";
    EXPECT_EQ(state->loadErrorMessage(), unreadable);
    EXPECT_TRUE(state->isWorkspaceUnreadable());
    EXPECT_FALSE(state->isWorkspaceMissing());
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isAwaitingFolder(); }, patience));
    EXPECT_EQ(listed().failure, unreadable);
    ASSERT_FALSE(harness.desktopSearch->lists.empty());
    EXPECT_TRUE(harness.desktopSearch->lists.back().empty());

    refused->store(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One"}; },
                                patience))
        << "the list did not come back once the folder could be read";
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_FALSE(state->isWorkspaceUnreadable());
    EXPECT_EQ(listed().failure, std::nullopt);
    awaitWatching(monitor);
    workspace.write("two.velto.md", promptfileText(2, "Two"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return promptTitles(state->prompts()) == std::vector<std::string>{"One", "Two"}; }, patience))
        << joined(promptTitles(state->prompts()));
}

// A look at a drive that does not answer (a mount gone away) holds the monitor's thread for
// as long: finishing waits for it no longer than its deadline, and for good once it answers.
TEST_F(WorkspaceMonitorTest, FinishingWaitsForALookThatHangsNoLongerThanItsDeadline) {
    workspace.write("one.velto.md", promptfileText(1, "One"));
    auto state = makeState();
    testing::await(state->loadPrompts());
    // A stat that answers only once the gate is open again, as such a drive.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
        bool held = false;
    };
    auto gate = std::make_shared<Gate>();
    WorkspaceMonitorOptions options{.quietPeriod = quiet, .folderCheckInterval = quiet};
    options.stat = [gate](const char* path, struct stat* info) {
        std::unique_lock lock(gate->mutex);
        if (gate->closed) {
            gate->held = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return !gate->closed; });
        }
        return ::stat(path, info);
    };
    const auto setClosed = [&](bool closed) {
        std::lock_guard lock(gate->mutex);
        gate->closed = closed;
        gate->changed.notify_all();
    };
    WorkspaceMonitor monitor(*state, options);
    awaitWatching(monitor);

    setClosed(true);
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::milliseconds(patience), [&] { return gate->held; }));
    }
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(monitor.finish(QDeadlineTimer(200)));
    EXPECT_GE(waited.elapsed(), 150);
    // Generous: the bound, not the machine's speed, is what is shown.
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_FALSE(monitor.isWatching());

    setClosed(false);
    EXPECT_TRUE(monitor.finish(QDeadlineTimer(patience)));
}

}  // namespace
}  // namespace velto::app
