#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

// Short quiet period for tests; the bounds below are generous against scheduler jitter.
constexpr double debounce = 0.2;
constexpr auto quiet = 1s;          // long enough for any call a change would cause
constexpr auto patience = 10s;      // upper bound when a call is expected

// Watches registered with every inotify instance of this process.
int inotifyWatchCount() {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(fd.path(), ec);
        if (ec || target.string() != "anon_inode:inotify") {
            continue;
        }
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            count += line.rfind("inotify wd:", 0) == 0;
        }
    }
    return count;
}

class WorkspaceWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = ws.path() / "ws";
        fs::create_directories(root);
    }

    std::unique_ptr<WorkspaceWatcher> makeWatcher(std::function<void()> extra = {},
                                                  double maxWait = WorkspaceWatcher::defaultMaxWaitSeconds) {
        return std::make_unique<WorkspaceWatcher>(Workspace(root), debounce, queue, [this, extra] {
            {
                std::lock_guard lock(mutex);
                calls.push_back(Clock::now());
                onQueue = onQueue && queue->isCurrent();
            }
            changed.notify_all();
            if (extra) {
                extra();
            }
        }, maxWait);
    }

    // Waits until at least `n` calls were made; false on time-out.
    bool waitForCalls(std::size_t n, Clock::duration limit = patience) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return calls.size() >= n; });
    }

    std::size_t callCount() {
        std::lock_guard lock(mutex);
        return calls.size();
    }

    // Waits out the quiet period and returns how many calls were made in all.
    std::size_t settledCallCount() {
        std::this_thread::sleep_for(quiet);
        return callCount();
    }

    void touch(const fs::path& path) { testing::writeFile(path, "x"); }

    TempDir ws;
    TempDir outside;
    fs::path root;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> calls;
    bool onQueue = true;
    // Last, so it goes first: its thread may still be inside a call that uses the above.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("velto.workspace.watcher");
};

TEST_F(WorkspaceWatcherTest, BurstGivesOneCallAfterTheLastChange) {
    auto watcher = makeWatcher();
    watcher->start();

    Clock::time_point last;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(50ms);
        }
        last = Clock::now();  // taken before the change, so the bound below cannot be early
        touch(root / ("p" + std::to_string(i) + ".velto.md"));
    }
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(settledCallCount(), 1u);
    {
        std::lock_guard lock(mutex);
        EXPECT_GE(calls[0] - last, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(debounce)));
        EXPECT_TRUE(onQueue);
    }

    // A later burst is a second call.
    fs::remove(root / "p0.velto.md");
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(settledCallCount(), 2u);
}

// Changes that never pause for the quiet period (an autosave file beside the prompts) get
// a call within the bound after the first of them, and another after each later bound.
TEST_F(WorkspaceWatcherTest, ChangesThatNeverPauseAreCalledForWithinTheBound) {
    constexpr auto bound = 1s;
    fs::create_directories(root / "sub");
    auto watcher = makeWatcher({}, std::chrono::duration<double>(bound).count());
    watcher->start();

    std::atomic<bool> churning{true};
    const Clock::time_point first = Clock::now();
    std::thread churn([&] {
        // Made and removed every 0.05 s, far within the quiet period; ends in any case.
        while (churning && Clock::now() < first + 8s) {
            touch(root / "sub/autosave.tmp");
            std::this_thread::sleep_for(25ms);
            fs::remove(root / "sub/autosave.tmp");
            std::this_thread::sleep_for(25ms);
        }
    });
    const bool called = waitForCalls(2, 7s);
    churning = false;
    churn.join();
    ASSERT_TRUE(called) << callCount() << " call(s) while the changes went on";
    std::lock_guard lock(mutex);
    EXPECT_GE(calls[0] - first, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(debounce)));
    // Generous against a busy machine: the bound is one second.
    EXPECT_LT(calls[0] - first, 4 * bound);
    EXPECT_LT(calls[1] - calls[0], 4 * bound);
}

// Editors save in place or by a rename: either is one call. Writes into other files and
// attribute changes are none.
TEST_F(WorkspaceWatcherTest, APromptfileWrittenInPlaceOrSavedAtomicallyGivesOneCall) {
    touch(root / "a.velto.md");
    fs::create_directories(root / "sub");
    touch(root / "sub/b.velto.md");
    touch(root / "notes.txt");
    touch(root / ".hidden.velto.md");
    auto watcher = makeWatcher();
    watcher->start();

    for (const char* other : {"notes.txt", ".hidden.velto.md"}) {
        std::ofstream(root / other, std::ios::app) << "more text\n";
    }
    fs::permissions(root / "a.velto.md", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(settledCallCount(), 0u);

    // `cat new > a.velto.md`: truncated and written in several pieces, one burst.
    {
        std::ofstream rewrite(root / "a.velto.md", std::ios::trunc);
        for (int i = 0; i < 5; ++i) rewrite << "line " << i << "\n" << std::flush;
    }
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(settledCallCount(), 1u);

    std::ofstream(root / "sub/b.velto.md", std::ios::app) << "more text\n";
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(settledCallCount(), 2u);

    touch(root / ".a.velto.md.tmp");
    fs::rename(root / ".a.velto.md.tmp", root / "a.velto.md");
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(settledCallCount(), 3u);
}

TEST_F(WorkspaceWatcherTest, SkippedAndHiddenFoldersAreNotWatched) {
    for (const char* folder : {"cache/support", "runs", ".drafts", "notes/tmp", "deep/a/.git"}) {
        fs::create_directories(root / folder);
    }
    auto watcher = makeWatcher();
    watcher->start();

    touch(root / "cache/index.v1.json");
    touch(root / "cache/support/watcher-status.json");
    touch(root / "runs/p_2025-01-02T03-04-05Z.json");
    touch(root / ".drafts/b.velto.md");
    touch(root / "notes/tmp/a.velto.md");
    touch(root / "deep/a/.git/HEAD");
    EXPECT_EQ(settledCallCount(), 0u);

    // A change two levels down is seen.
    touch(root / "deep/a/e.velto.md");
    ASSERT_TRUE(waitForCalls(1));
}

TEST_F(WorkspaceWatcherTest, FirstCreationOfCacheInTheRootIsAChangeButItsContentsAreNot) {
    auto watcher = makeWatcher();
    watcher->start();

    fs::create_directories(root / "cache/support");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(settledCallCount(), 1u);

    touch(root / "cache/index.v1.json");
    touch(root / "cache/support/events.jsonl");
    EXPECT_EQ(settledCallCount(), 1u);
}

// A rebuild may write only when nothing the index is built from changed since it began, the
// changes the system holds but the watcher has not read yet included; making cache/ again
// also waits until changes pause. When it may not, a call follows once they pause, with no
// other change to call for it.
TEST_F(WorkspaceWatcherTest, ARebuildMayWriteOnlyWhenWhatItReadDidNotChangeMeanwhile) {
    fs::create_directories(root / "sub");
    auto watcher = makeWatcher();
    watcher->start();
    const std::shared_ptr<WorkspaceChanges> changes = watcher->changes();

    WorkspaceChanges::Mark begun = changes->mark();
    EXPECT_TRUE(changes->mayWrite(begun, true)) << "nothing changed";
    begun = changes->mark();
    touch(root / "sub/notes.txt");
    fs::remove(root / "sub/notes.txt");
    EXPECT_TRUE(changes->mayWrite(begun, false)) << "a file beside the Promptfiles";

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> cases = {
        {"a Promptfile made", [&] { touch(root / "sub/a.velto.md"); }},
        {"a Promptfile removed", [&] { fs::remove(root / "sub/a.velto.md"); }},
        {"a folder made", [&] { fs::create_directory(root / "other"); }},
        {"cache/ removed", [&] {
             fs::create_directory(root / "cache");
             fs::remove(root / "cache");
         }},
    };
    for (const Change& change : cases) {
        SCOPED_TRACE(change.name);
        begun = changes->mark();
        change.make();
        EXPECT_FALSE(changes->mayWrite(begun, false));
    }
    ASSERT_TRUE(waitForCalls(1));
    const std::size_t calls = settledCallCount();

    // Nothing was watched when the rebuild began: it may not write, and the call still comes.
    EXPECT_FALSE(changes->mayWrite(WorkspaceChanges::Mark{}, false));
    ASSERT_TRUE(waitForCalls(calls + 1));
    EXPECT_EQ(settledCallCount(), calls + 1);

    // Once the watcher is gone, nothing is known.
    begun = changes->mark();
    watcher.reset();
    EXPECT_FALSE(changes->mayWrite(begun, false));
}

// Making cache/ again waits until changes pause for the quiet period; writing into it does not.
TEST_F(WorkspaceWatcherTest, MakingCacheAgainWaitsForAQuietTime) {
    WorkspaceWatcher watcher(Workspace(root), 3600, queue, [] {});
    watcher.start();
    const std::shared_ptr<WorkspaceChanges> changes = watcher.changes();
    touch(root / "a.velto.md");
    const WorkspaceChanges::Mark begun = changes->mark();
    EXPECT_FALSE(changes->mayWrite(begun, true));
    EXPECT_TRUE(changes->mayWrite(begun, false));
}

// A Promptfile written without a pause (a log appended to, an editor autosaving in place)
// still gets its index within the bound: a rebuild that a write came during may write, since
// the burst's next call reads the file again. A rebuild during which an entry was made or
// removed may not, as above.
TEST_F(WorkspaceWatcherTest, ABurstOfWritesThatNeverPausesIsWrittenWithinTheBound) {
    touch(root / "a.velto.md");
    std::shared_ptr<WorkspaceChanges> changes;
    std::atomic<int> written{0};
    auto watcher = makeWatcher(
        [&] {
            // A rebuild, as `velto watch` makes it: its build takes a while.
            const WorkspaceChanges::Mark begun = changes->mark();
            std::this_thread::sleep_for(50ms);
            if (changes->mayWrite(begun, false)) ++written;
        },
        0.5);
    changes = watcher->changes();
    watcher->start();

    std::atomic<bool> writing{true};
    std::thread appender([&] {
        std::ofstream file(root / "a.velto.md", std::ios::app);
        const auto end = Clock::now() + 3s;
        while (writing && Clock::now() < end) {
            file << "more\n" << std::flush;
            std::this_thread::sleep_for(10ms);
        }
    });
    // Generous against a busy machine: the bound is half a second, the burst three.
    const auto deadline = Clock::now() + 2500ms;
    while (written == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const int writtenDuringTheBurst = written;
    writing = false;
    appender.join();
    EXPECT_GE(writtenDuringTheBurst, 1) << callCount() << " rebuild(s) while the writes went on";
}

// The bound and the quiet time run from when the watcher's thread read a change, not from
// when the queue got to it: a rebuild that holds the queue does not put the next call off.
TEST_F(WorkspaceWatcherTest, TimesRunFromWhenAChangeWasRead) {
    WorkspaceWatcher watcher(Workspace(root), 1.0, queue, [this] {
        {
            std::lock_guard lock(mutex);
            calls.push_back(Clock::now());
        }
        changed.notify_all();
    });
    watcher.start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue->async([released] { released.wait(); });  // a long rebuild

    touch(root / "a.velto.md");
    std::this_thread::sleep_for(1300ms);
    const Clock::time_point freed = Clock::now();
    release.set_value();
    ASSERT_TRUE(waitForCalls(1));
    std::lock_guard lock(mutex);
    // Due 1 s after the change, so at once; it would come a whole second after the queue
    // was freed if the second ran from there.
    EXPECT_LT(calls[0] - freed, 700ms);
}

// Someone who removes cache/ and then the Promptfiles one by one, pausing longer than the
// quiet time, is emptying the workspace: cache/ is not made again under them, or their last
// rmdir would fail. Once a Promptfile or folder is made or written again, it may be.
TEST_F(WorkspaceWatcherTest, CacheRemovedIsNotMadeAgainWhileOnlyRemovalsFollow) {
    for (const char* name : {"a.velto.md", "b.velto.md", "sub/c.velto.md"}) {
        fs::create_directories((root / name).parent_path());
        touch(root / name);
    }
    fs::create_directories(root / "cache");
    constexpr auto shortQuiet = 50ms;
    WorkspaceWatcher watcher(Workspace(root), std::chrono::duration<double>(shortQuiet).count(), queue, [this] {
        std::lock_guard lock(mutex);
        calls.push_back(Clock::now());
    });
    watcher.start();
    const std::shared_ptr<WorkspaceChanges> changes = watcher.changes();
    // Past the quiet time after the last change: only the removal of cache/ may refuse.
    const auto quietMark = [&] {
        std::this_thread::sleep_for(2 * shortQuiet);
        return changes->mark();
    };

    fs::remove(root / "cache");
    EXPECT_FALSE(changes->mayWrite(quietMark(), true)) << "cache/ removed";
    fs::remove(root / "a.velto.md");
    fs::remove(root / "sub/c.velto.md");
    fs::remove(root / "sub");
    const WorkspaceChanges::Mark emptied = quietMark();
    const std::size_t called = callCount();
    EXPECT_FALSE(changes->mayWrite(emptied, true)) << "Promptfiles and a folder removed after it";
    EXPECT_TRUE(changes->mayWrite(emptied, false)) << "writing into a cache/ someone made meanwhile";
    // The refusal asks for no call: each would be refused again.
    EXPECT_EQ(settledCallCount(), called);

    const struct {
        const char* name;
        std::function<void()> make;
    } ends[] = {
        {"a Promptfile written", [&] { std::ofstream(root / "b.velto.md", std::ios::app) << "more\n"; }},
        {"a Promptfile made", [&] { touch(root / "d.velto.md"); }},
        {"a folder made", [&] { fs::create_directory(root / "other"); }},
        {"cache/ made by another", [&] { fs::create_directory(root / "cache"); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        fs::create_directory(root / "cache");
        fs::remove(root / "cache");
        EXPECT_FALSE(changes->mayWrite(quietMark(), true));
        end.make();
        EXPECT_TRUE(changes->mayWrite(quietMark(), true));
        fs::remove(root / "cache");
    }
    // Files beside the Promptfiles end nothing; a folder watched afresh (back, or another in
    // its place) was emptied by no one.
    touch(root / "notes.txt");
    EXPECT_FALSE(changes->mayWrite(quietMark(), true));
    watcher.start();
    EXPECT_TRUE(changes->mayWrite(quietMark(), true)) << "watched afresh";
}

TEST_F(WorkspaceWatcherTest, FoldersCreatedAfterStartAreWatched) {
    auto watcher = makeWatcher();
    watcher->start();

    // Created, and a file saved into its deepest folder straight away.
    fs::create_directories(root / "new/x/y");
    touch(root / "new/x/y/first.velto.md");
    ASSERT_TRUE(waitForCalls(1));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(fs::exists(root / "new/x/y/first.velto.md"));
    }
    std::size_t settled = settledCallCount();

    // Well after the folders appeared, saving into them is still seen.
    touch(root / "new/x/y/later.velto.md");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();
    touch(root / "new/second.velto.md");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();

    // A tree moved in from elsewhere is watched with everything below it.
    fs::create_directories(outside.path() / "moved/sub");
    fs::rename(outside.path() / "moved", root / "moved");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();
    touch(root / "moved/sub/c.velto.md");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();

    // A new folder with a skipped name is a change of its parent, but not watched itself.
    fs::create_directories(root / "new/tmp");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();
    touch(root / "new/tmp/d.velto.md");
    EXPECT_EQ(settledCallCount(), settled);
}

TEST_F(WorkspaceWatcherTest, FoldersThatLeaveDropTheirWatches) {
    fs::create_directories(root / "a/b");
    fs::create_directories(root / "gone/inner");
    auto watcher = makeWatcher();
    watcher->start();
    EXPECT_EQ(inotifyWatchCount(), 5);

    fs::rename(root / "a", outside.path() / "a");
    fs::remove_all(root / "gone");
    ASSERT_TRUE(waitForCalls(1));
    std::size_t settled = settledCallCount();
    EXPECT_EQ(inotifyWatchCount(), 1);

    touch(outside.path() / "a/x.velto.md");
    touch(outside.path() / "a/b/y.velto.md");
    EXPECT_EQ(settledCallCount(), settled);

    // Renamed within the workspace: watched under its new name only.
    fs::create_directories(root / "c/d");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();
    fs::rename(root / "c", root / "e");
    ASSERT_TRUE(waitForCalls(settled + 1));
    settled = settledCallCount();
    EXPECT_EQ(inotifyWatchCount(), 3);
    touch(root / "e/d/z.velto.md");
    ASSERT_TRUE(waitForCalls(settled + 1));
}

TEST_F(WorkspaceWatcherTest, StartingTwiceKeepsOneWatchPerFolder) {
    fs::create_directories(root / "a/b");
    fs::create_directories(root / "cache");
    auto watcher = makeWatcher();
    watcher->start();
    watcher->start();
    EXPECT_EQ(inotifyWatchCount(), 3);

    touch(root / "a/b/x.velto.md");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(settledCallCount(), 1u);

    watcher->stop();
    EXPECT_EQ(inotifyWatchCount(), 0);
    touch(root / "a/y.velto.md");
    EXPECT_EQ(settledCallCount(), 1u);
}

TEST_F(WorkspaceWatcherTest, StopFromInsideTheCallbackDoesNotDeadlock) {
    WorkspaceWatcher* self = nullptr;
    auto stopped = std::make_shared<std::promise<void>>();
    auto watcher = makeWatcher([&self, stopped] {
        if (self != nullptr) {
            self->stop();
            self = nullptr;
            stopped->set_value();
        }
    });
    self = watcher.get();
    watcher->start();

    touch(root / "a.velto.md");
    ASSERT_EQ(stopped->get_future().wait_for(patience), std::future_status::ready);
    touch(root / "b.velto.md");
    EXPECT_EQ(settledCallCount(), 1u);
}

TEST_F(WorkspaceWatcherTest, RootThatCannotBeWatchedThrows) {
    fs::path file = ws.path() / "not-a-folder";
    touch(file);
    WorkspaceWatcher watcher(Workspace(file), debounce, queue, [] {});
    try {
        watcher.start();
        FAIL() << "start() should throw";
    } catch (const WorkspaceWatcherError& error) {
        EXPECT_STREQ(error.what(), ("Unable to watch workspace directory at " + file.string()).c_str());
        EXPECT_EQ(error.domain(), "WorkspaceWatcher");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.kind(), WorkspaceWatcherErrorKind::unableToWatch);
    }
}

TEST_F(WorkspaceWatcherTest, MissingRootWatchesNothing) {
    root = ws.path() / "missing";
    auto watcher = makeWatcher();
    EXPECT_NO_THROW(watcher->start());
    EXPECT_EQ(inotifyWatchCount(), 0);
    fs::create_directories(root);
    touch(root / "a.velto.md");
    EXPECT_EQ(settledCallCount(), 0u);
}

TEST_F(WorkspaceWatcherTest, EventsAfterTheWatcherIsGoneAreHarmless) {
    auto watcher = makeWatcher();
    watcher->start();
    for (int i = 0; i < 20; ++i) {
        touch(root / ("f" + std::to_string(i) + ".velto.md"));
    }
    watcher.reset();
    // At most the call already scheduled runs; nothing touches the destroyed watcher.
    EXPECT_LE(settledCallCount(), 1u);
}

}  // namespace
}  // namespace velto
