#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/model/state/AppState.hpp"
#include "app/model/state/WorkspaceMonitor.hpp"
#include "support/AppStateHarness.hpp"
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

std::vector<std::string> titles(const std::vector<PromptDocument>& prompts) {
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
        return QTest::qWaitFor([&] { return titles(state->prompts()) == expected; }, patience);
    };

    workspace.write("one.velto.md", promptfileText(1, "One edited"));
    EXPECT_TRUE(follows({"One edited", "Two"})) << joined(titles(state->prompts()));
    workspace.write("sub/three.velto.md", promptfileText(3, "Three"));
    EXPECT_TRUE(follows({"One edited", "Three", "Two"})) << joined(titles(state->prompts()));
    fs::remove(workspace / "two.velto.md");
    EXPECT_TRUE(follows({"One edited", "Three"})) << joined(titles(state->prompts()));

    ASSERT_FALSE(harness.desktopSearch->lists.empty());
    EXPECT_EQ(titles(harness.desktopSearch->lists.back()), (std::vector<std::string>{"One edited", "Three"}));
    EXPECT_EQ(loading.count(), 0);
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
        << joined(titles(state->prompts()));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(state->prompts()) == std::vector<std::string>{"New"}; }, patience));

    monitor.stop();
    EXPECT_FALSE(monitor.isWatching());
    QTest::qWait(settle);
    const int stopped = loads.calls();
    other.write("newer.velto.md", promptfileText(3, "Newer"));
    QTest::qWait(settle);
    EXPECT_EQ(loads.calls(), stopped);
    EXPECT_EQ(state->prompts().size(), 1u);
}

// A workspace that is not there yet is not watched, without a word; once it exists, the
// next load starts watching it.
TEST_F(WorkspaceMonitorTest, AWorkspaceThatAppearsLaterIsWatchedFromTheNextLoad) {
    const fs::path later = workspace / "later";
    harness.storeWorkspace(later);
    auto state = makeState();
    WorkspaceMonitor monitor(*state, quiet);
    QTest::qWait(settle);
    EXPECT_FALSE(monitor.isWatching());

    fs::create_directories(later);
    testing::await(state->loadPrompts());
    awaitWatching(monitor);
    velto::testing::writeFile(later / "one.velto.md", promptfileText(1, "One"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(state->prompts()) == std::vector<std::string>{"One"}; }, patience));
}

}  // namespace
}  // namespace velto::app
