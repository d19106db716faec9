#include "app/model/state/WorkspaceMonitor.hpp"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/model/state/AppState.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto::app {

namespace fs = std::filesystem;

using files::FolderIdentity;

// The watch of one workspace. Everything it does runs on the queue, one step after the
// other; the UI thread reads `status` and sets `stopped`. Work it leaves on the queue holds
// it weakly, so a watch the monitor dropped ends with the work that still runs.
struct WorkspaceMonitor::Watch : std::enable_shared_from_this<Watch> {
    enum class Status { starting, watching, awaitingFolder, notWatched };

    // What a change hands on: the changes the watcher saw, when a burst of them called for it.
    using Changed = std::function<void(std::shared_ptr<WorkspaceChanges>)>;

    Watch(fs::path folder, const WorkspaceMonitorOptions& options, std::shared_ptr<SerialQueue> queue,
          Changed changed)
        : root(std::move(folder)), options(options), queue(std::move(queue)), changed(std::move(changed)) {}

    // The folder at the root's path, after following links; nothing when no folder is there
    // or none that may be read: its prompts cannot be loaded, nor its changes watched.
    std::optional<FolderIdentity> folderAtRoot() const {
        const files::FolderLook look = files::lookAtFolder(root.string(), options.stat, options.access);
        if (look.kind != files::FolderLook::Kind::folder) return std::nullopt;
        return look.identity;
    }

    // Watches the folder at the root's path; without one, looks for it every quiet period.
    void start() {
        if (stopped) return;
        ++started;
        folder = folderAtRoot();
        if (!folder) {
            status = Status::awaitingFolder;
            lookAgainLater();
            return;
        }
        const double quietSeconds = std::chrono::duration<double>(options.quietPeriod).count();
        watcher = std::make_unique<WorkspaceWatcher>(Workspace(root), quietSeconds, queue, [self = weak_from_this()] {
            if (auto watch = self.lock()) watch->burstEnded();
        });
        try {
            watcher->start();
            status = Status::watching;
            checkLater(started);
        } catch (const std::exception&) {
            status = Status::notWatched;
        }
    }

    void stop() {
        stopped = true;
        if (watcher) watcher->stop();
    }

    // The root itself may have gone with the burst (moved, deleted, unmounted). The load
    // that follows writes the index only if nothing changed while it built it.
    void burstEnded() {
        if (stopped) return;
        if (rewatchIfGone()) {
            changed(nullptr);
        } else {
            changed(watcher->changes());
        }
    }

    // A load found the folder missing, which a move of a folder above it tells no watcher, or
    // unreadable, which a change of permissions tells none either.
    void loadFoundFolderUnusable() {
        if (stopped || status != Status::watching) return;
        // Back already: the list must follow it.
        if (!rewatchIfGone()) changed(nullptr);
    }

    // When the folder watched is no longer the one at the root's path, watches that one
    // instead, or looks for it; returns whether it did.
    bool rewatchIfGone() {
        if (status != Status::watching || folderAtRoot() == folder) return false;
        status = Status::starting;
        watcher->stop();
        // Not inside the watcher's own call, which the new watcher replaces.
        queue->async([self = weak_from_this()] {
            if (auto watch = self.lock()) watch->start();
        });
        return true;
    }

    void lookAgainLater() {
        queue->asyncAfter(std::max(options.quietPeriod, std::chrono::milliseconds(10)), [self = weak_from_this()] {
            auto watch = self.lock();
            if (!watch || watch->stopped) return;
            if (!watch->folderAtRoot()) {
                watch->lookAgainLater();
                return;
            }
            watch->start();
            watch->changed(nullptr);
        });
    }

    // While the folder of the start numbered `start` is watched, compares it with the one at
    // the root's path every check interval: nothing tells the watcher of a link pointed at
    // another folder, nor of a folder above moved.
    void checkLater(std::uint64_t start) {
        queue->asyncAfter(std::max(options.folderCheckInterval, std::chrono::milliseconds(10)),
                          [self = weak_from_this(), start] {
                              auto watch = self.lock();
                              if (!watch || watch->stopped || watch->started != start) return;
                              if (watch->rewatchIfGone()) {
                                  watch->changed(nullptr);
                              } else if (watch->status == Status::watching) {
                                  watch->checkLater(start);
                              }
                          });
    }

    const fs::path root;
    const WorkspaceMonitorOptions options;
    const std::shared_ptr<SerialQueue> queue;
    const Changed changed;
    std::optional<FolderIdentity> folder;
    std::unique_ptr<WorkspaceWatcher> watcher;
    // Numbers the starts: a check of a folder watched before is dropped.
    std::uint64_t started = 0;
    std::atomic<Status> status{Status::starting};
    std::atomic<bool> stopped{false};
};

WorkspaceMonitor::WorkspaceMonitor(AppState& state, std::chrono::milliseconds quietPeriod, QObject* parent)
    : WorkspaceMonitor(state, WorkspaceMonitorOptions{.quietPeriod = quietPeriod}, parent) {}

WorkspaceMonitor::WorkspaceMonitor(AppState& state, WorkspaceMonitorOptions options, QObject* parent)
    : QObject(parent),
      state_(state),
      options_(std::move(options)),
      queue_(std::make_shared<SerialQueue>("velto.workspace.watcher")),
      refresh_(new QFutureWatcher<void>(this)),
      indexRetry_(new QTimer(this)) {
    indexRetry_->setSingleShot(true);
    connect(indexRetry_, &QTimer::timeout, this, [this] {
        if (!stopped_) reload(lastChanges_);
    });
    connect(&state_, &AppState::indexWriteTried, this, &WorkspaceMonitor::indexWriteTried);
    // setWorkspace()'s first load makes a missing folder after the new path is announced:
    // queued, the watch waits for the folder while it is not there yet.
    connect(&state_, &AppState::workspacePathChanged, this, &WorkspaceMonitor::watchCurrentWorkspace,
            Qt::QueuedConnection);
    connect(&state_, &AppState::isLoadingChanged, this, &WorkspaceMonitor::loadingChanged);
    connect(&state_, &AppState::workspaceMissingChanged, this, &WorkspaceMonitor::folderFoundUnusable);
    connect(&state_, &AppState::workspaceUnreadableChanged, this, &WorkspaceMonitor::folderFoundUnusable);
    connect(refresh_, &QFutureWatcherBase::finished, this, &WorkspaceMonitor::loadEnded);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &WorkspaceMonitor::stop);
    }
    watchCurrentWorkspace();
}

WorkspaceMonitor::~WorkspaceMonitor() { finish(QDeadlineTimer(QDeadlineTimer::Forever)); }

bool WorkspaceMonitor::finish(QDeadlineTimer deadline) {
    stop();
    // Every watcher has stopped and is gone once the queue has got past this point. The
    // promise is shared: a wait given up leaves it to the queue.
    auto drained = std::make_shared<std::promise<void>>();
    std::vector<std::shared_future<void>> waits = retired_;
    waits.push_back(drained->get_future().share());
    queue_->async([drained] { drained->set_value(); });
    for (const std::shared_future<void>& done : waits) {
        if (deadline.isForever()) {
            done.wait();
        } else if (done.wait_for(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0))) !=
                   std::future_status::ready) {
            return false;
        }
    }
    return true;
}

void WorkspaceMonitor::retireQueue(std::shared_ptr<Watch> old) {
    std::erase_if(retired_, [](const std::shared_future<void>& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    auto drained = std::make_shared<std::promise<void>>();
    retired_.push_back(drained->get_future().share());
    // The queue goes with this work, on its own thread, which is never waited for here.
    queue_->async([old = std::move(old), queue = queue_, drained]() mutable {
        old->stop();
        old.reset();
        drained->set_value();
    });
    queue_ = std::make_shared<SerialQueue>("velto.workspace.watcher");
}

void WorkspaceMonitor::stop() {
    stopped_ = true;
    reloadPending_ = false;
    pendingChanges_.reset();
    lastChanges_.reset();
    indexRetry_->stop();
    ++generation_;
    if (auto watch = std::exchange(watch_, nullptr)) {
        watch->stopped = true;
        // After its start, should that still be running.
        queue_->async([watch] { watch->stop(); });
    }
}

bool WorkspaceMonitor::isWatching() const { return watch_ && watch_->status == Watch::Status::watching; }

bool WorkspaceMonitor::isAwaitingFolder() const {
    return watch_ && watch_->status == Watch::Status::awaitingFolder;
}

void WorkspaceMonitor::watchCurrentWorkspace() {
    if (stopped_) return;
    const std::uint64_t generation = ++generation_;
    // A reload asked for the old workspace: the new one has its own load. Nor does the new
    // one wait for a reload of the old, which may never end (a mount that hangs).
    reloadPending_ = false;
    pendingChanges_.reset();
    lastChanges_.reset();
    forgetIndexRetry();
    if (!refresh_->isFinished()) refresh_->setFuture(QtFuture::makeReadyFuture());
    if (auto old = std::exchange(watch_, nullptr)) {
        old->stopped = true;
        retireQueue(std::move(old));
    }
    const auto& path = state_.workspacePath();
    if (!path || path->empty()) return;

    // On the queue, once per burst: the change goes to the UI thread, through the application
    // object, and reaches this monitor only while it exists.
    auto onChange = [monitor = QPointer<WorkspaceMonitor>(this),
                     generation](std::shared_ptr<WorkspaceChanges> changes) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [monitor, generation, changes = std::move(changes)] {
                if (monitor) monitor->changed(generation, changes);
            },
            Qt::QueuedConnection);
    };
    watch_ = std::make_shared<Watch>(fs::path(*path), options_, queue_, std::move(onChange));
    queue_->async([watch = watch_] { watch->start(); });
}

void WorkspaceMonitor::folderFoundUnusable() {
    if (stopped_ || !watch_ || (!state_.isWorkspaceMissing() && !state_.isWorkspaceUnreadable())) return;
    queue_->async([watch = watch_] { watch->loadFoundFolderUnusable(); });
}

void WorkspaceMonitor::changed(std::uint64_t generation, std::shared_ptr<WorkspaceChanges> changes) {
    if (stopped_ || generation != generation_) return;
    if (changes) lastChanges_ = changes;
    reload(std::move(changes));
}

namespace {

void printLine(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void WorkspaceMonitor::indexWriteTried(bool written, const std::optional<std::string>& failure) {
    if (stopped_) return;
    if (failure) {
        indexRetryPause_ = indexRetryPause_
                               ? nextIndexRetryPause(*indexRetryPause_, options_.indexRetryLongestPause)
                               : options_.indexRetryFirstPause;
        const std::string line = "The index could not be written: " + *failure + " (trying again in " +
                                 indexRetryPauseText(*indexRetryPause_) + ")";
        printLine(line);
        state_.setIndexNotice(line);
        indexRetry_->start(*indexRetryPause_);
        return;
    }
    if (!written) {
        // Changes on disk held this one back: the next tries, later still.
        if (indexRetryPause_) {
            indexRetryPause_ = nextIndexRetryPause(*indexRetryPause_, options_.indexRetryLongestPause);
            indexRetry_->start(*indexRetryPause_);
        }
        return;
    }
    indexRetry_->stop();
    if (indexRetryPause_) {
        indexRetryPause_.reset();
        const std::string line = "The index is in step with the workspace again.";
        printLine(line);
        state_.setIndexNotice(line);
        return;
    }
    // Said once: a later write that succeeds, as any does, takes the line away.
    state_.setIndexNotice(std::nullopt);
}

void WorkspaceMonitor::forgetIndexRetry() {
    indexRetry_->stop();
    indexRetryPause_.reset();
    state_.setIndexNotice(std::nullopt);
}

void WorkspaceMonitor::reload(std::shared_ptr<WorkspaceChanges> changes) {
    // The running load may have read the files before the change: one more follows it.
    if (state_.isLoading() || !refresh_->isFinished()) {
        reloadPending_ = true;
        if (changes) pendingChanges_ = std::move(changes);
        return;
    }
    refresh_->setFuture(state_.refreshPrompts(std::move(changes)));
}

void WorkspaceMonitor::loadEnded() {
    if (stopped_ || !reloadPending_) return;
    // Once every observer has seen this load end, not in the middle of telling them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (stopped_ || !reloadPending_) return;
            reloadPending_ = false;
            reload(std::exchange(pendingChanges_, nullptr));
        },
        Qt::QueuedConnection);
}

void WorkspaceMonitor::loadingChanged() {
    if (stopped_) return;
    if (!state_.isLoading()) {
        loadEnded();
        return;
    }
    // A workspace whose watcher could not start is tried again; a missing one is looked for
    // already. One watched may have been covered since without a word to the watcher (a
    // drive mounted over it again): the load the person asked for looks.
    if (watch_ && watch_->status == Watch::Status::notWatched) {
        watchCurrentWorkspace();
    } else if (watch_) {
        queue_->async([watch = watch_] {
            if (!watch->stopped) watch->rewatchIfGone();
        });
    }
}

}  // namespace velto::app
