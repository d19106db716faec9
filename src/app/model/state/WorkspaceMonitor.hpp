#pragma once

// Keeps the loaded prompts in step with the workspace on disk: watches the state's current
// workspace with the library's watcher (one call per burst of changes, under the rules of
// `velto watch`) and reloads the state after each burst, on the UI thread, without showing
// the load (AppState::refreshPrompts): the list stays on screen meanwhile. A burst while a
// load runs asks for one more load once it has finished, since the running one may have read
// the files before the change. A new workspace is watched instead of the old one.
//
// The workspace folder itself may go: moved away, deleted, its drive unmounted; or it may
// no longer be read (its permissions changed), which is as good as gone. After each burst,
// when a load found the folder missing or unreadable, and every folder check interval while
// it is watched (a link pointed elsewhere, a folder above moved or a change of permissions
// tells no watcher), the folder at the workspace's path is compared with the one watched;
// when it has gone, nothing is watched, the prompts are loaded (the load says what is
// wrong) and the path is looked at again every quiet period until a folder that may be read
// is there again (never made here, see AppState::loadPrompts), which is then watched and
// loaded. A folder that took the place of the watched one (a link pointed at another, a drive
// mounted over it) is watched and loaded instead. A workspace that cannot be watched is not
// watched: the load line already says what is wrong with it, and the next load tries again.
// The loads' own writes (the index in cache/) lie in folders the watcher skips; only the
// first creation of cache/ is a change, which leads to one more load, not to a loop. A load
// after a burst writes the index only when the workspace did not change while it was built
// (WorkspaceChanges::mayWrite), so that a folder being deleted is never written into; the
// next quiet time loads it again.
//
// A load whose index write failed (a full disk, a cache folder that may not be written)
// leaves the index out of step with the list: the monitor loads again after a pause, twice as
// long after each failure up to a longest one, until a write succeeds or the workspace goes
// (a load of a missing folder writes nothing). The palette's line (AppState::indexNotice) and
// standard output say that the write failed and when it is tried again, and then that the
// index is in step with the workspace again.
//
// The watcher starts, and the folder is looked at, on a thread of its own, so a large tree
// or a slow drive never holds up the UI thread. A drive that stops answering can hold that
// thread for as long: each workspace watched gets a thread of its own, so that the next one
// is watched meanwhile, and quitting waits for them only until a deadline (finish()).

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto::app {

class AppState;

// How long after the last change of a burst the prompts are reloaded: as `velto watch` does.
inline constexpr auto workspaceQuietPeriod = std::chrono::duration_cast<std::chrono::milliseconds>(
    std::chrono::duration<double>(WorkspaceWatcher::standardDebounceSeconds));

// How often the folder the workspace path names is compared with the one watched: a stat of
// one path, cheap enough to do all the time.
inline constexpr std::chrono::milliseconds workspaceFolderCheckInterval{2000};

struct WorkspaceMonitorOptions {
    // How long after the last change of a burst the prompts are reloaded, and how often a
    // missing folder is looked for.
    std::chrono::milliseconds quietPeriod = workspaceQuietPeriod;
    std::chrono::milliseconds folderCheckInterval = workspaceFolderCheckInterval;
    // The pause before the load that tries a failed index write again, and the longest one.
    std::chrono::milliseconds indexRetryFirstPause = velto::indexRetryFirstPause;
    std::chrono::milliseconds indexRetryLongestPause = velto::indexRetryLongestPause;
    // How the folder at the workspace's path is looked at: stat(2), then access(2) for
    // whether it may be read. Tests stand in a stat that does not answer, as a drive that
    // hangs, and an access that refuses, as permissions do for anyone but root.
    std::function<int(const char* path, struct stat* info)> stat = [](const char* path, struct stat* info) {
        return ::stat(path, info);
    };
    std::function<int(const char* path, int mode)> access = [](const char* path, int mode) {
        return ::access(path, mode);
    };
};

class WorkspaceMonitor final : public QObject {
    Q_OBJECT

public:
    // Watches the workspace `state` has now, and each one it is given later, until stop()
    // or the application quits. `state` must outlive the monitor.
    WorkspaceMonitor(AppState& state, WorkspaceMonitorOptions options, QObject* parent = nullptr);
    WorkspaceMonitor(AppState& state, std::chrono::milliseconds quietPeriod, QObject* parent = nullptr);
    // Waits for the monitor's threads as finish() does, without a deadline.
    ~WorkspaceMonitor() override;
    WorkspaceMonitor(const WorkspaceMonitor&) = delete;
    WorkspaceMonitor& operator=(const WorkspaceMonitor&) = delete;

    // Ends watching for good; changes already on their way are dropped.
    void stop();

    // Stops, then waits until the monitor's threads have put their watches away, but not past
    // `deadline`. False when it is still busy then (inside a look at a drive that does not
    // answer): destroying the monitor would wait for that look to end, so the application
    // then ends without tearing down.
    bool finish(QDeadlineTimer deadline);

    // Whether the current workspace is being watched: false until its watcher has started,
    // and while the workspace is missing or cannot be watched.
    bool isWatching() const;
    // Whether the current workspace's folder was found missing, or not to be read, and is
    // being looked for.
    bool isAwaitingFolder() const;

private:
    struct Watch;

    // Watches the state's current workspace instead of the one watched so far.
    void watchCurrentWorkspace();
    // Puts the old watch away on its own queue, which then lets itself go; the next watch
    // gets a queue of its own.
    void retireQueue(std::shared_ptr<Watch> old);
    void changed(std::uint64_t generation, std::shared_ptr<WorkspaceChanges> changes);
    // A load found the workspace missing or unreadable.
    void folderFoundUnusable();
    // `changes`: what the watcher saw, when a burst calls for the load.
    void reload(std::shared_ptr<WorkspaceChanges> changes = nullptr);
    void loadingChanged();
    void loadEnded();
    // A load of the current workspace listed it, and wrote the index, failed to, or neither.
    void indexWriteTried(bool written, const std::optional<std::string>& failure);
    // Forgets a failed write: a new workspace has its own index.
    void forgetIndexRetry();

    AppState& state_;
    WorkspaceMonitorOptions options_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Watch> watch_;
    // Done once the queue of a watch let go has put it away.
    std::vector<std::shared_future<void>> retired_;
    // The monitor's own load, which leaves isLoading alone.
    QFutureWatcher<void>* refresh_;
    // Numbers the watches: a change of a workspace no longer watched is dropped.
    std::uint64_t generation_ = 0;
    bool reloadPending_ = false;
    // What the burst behind the pending reload saw.
    std::shared_ptr<WorkspaceChanges> pendingChanges_;
    // What the last burst of the current workspace saw: a load that tries a failed write
    // again writes only as they allow.
    std::shared_ptr<WorkspaceChanges> lastChanges_;
    // The load that tries a failed index write again, and the pause it waited; none while
    // no write failed.
    QTimer* indexRetry_;
    std::optional<std::chrono::milliseconds> indexRetryPause_;
    bool stopped_ = false;
};

}  // namespace velto::app
