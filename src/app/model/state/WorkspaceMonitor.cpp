#include "app/model/state/WorkspaceMonitor.hpp"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <utility>

#include "app/model/state/AppState.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto::app {

namespace fs = std::filesystem;

// The watcher of one workspace. It is started, stopped and destroyed on the queue, one step
// after the other; the UI thread reads only `status`.
struct WorkspaceMonitor::Watch {
    enum class Status { starting, watching, notWatched };

    Watch(const fs::path& folder, double quietSeconds, std::shared_ptr<SerialQueue> queue,
          std::function<void()> onChange)
        : root(folder), watcher(Workspace(folder), quietSeconds, std::move(queue), std::move(onChange)) {}

    void start() {
        std::error_code error;
        // A missing root would be watched as nothing at all: it is tried again later instead.
        if (!fs::is_directory(root, error)) {
            status = Status::notWatched;
            return;
        }
        try {
            watcher.start();
            status = Status::watching;
        } catch (const std::exception&) {
            status = Status::notWatched;
        }
    }

    fs::path root;
    WorkspaceWatcher watcher;
    std::atomic<Status> status{Status::starting};
};

WorkspaceMonitor::WorkspaceMonitor(AppState& state, std::chrono::milliseconds quietPeriod, QObject* parent)
    : QObject(parent),
      state_(state),
      quietPeriod_(quietPeriod),
      queue_(std::make_shared<SerialQueue>("velto.workspace.watcher")),
      refresh_(new QFutureWatcher<void>(this)) {
    // setWorkspace() makes a missing folder after it has announced the new path.
    connect(&state_, &AppState::workspacePathChanged, this, &WorkspaceMonitor::watchCurrentWorkspace,
            Qt::QueuedConnection);
    connect(&state_, &AppState::isLoadingChanged, this, &WorkspaceMonitor::loadingChanged);
    connect(refresh_, &QFutureWatcherBase::finished, this, &WorkspaceMonitor::loadEnded);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &WorkspaceMonitor::stop);
    }
    watchCurrentWorkspace();
}

WorkspaceMonitor::~WorkspaceMonitor() {
    stop();
    // Every watcher has stopped and is gone once the queue has got past this point.
    std::promise<void> drained;
    queue_->async([&drained] { drained.set_value(); });
    drained.get_future().wait();
}

void WorkspaceMonitor::stop() {
    stopped_ = true;
    reloadPending_ = false;
    ++generation_;
    if (auto watch = std::exchange(watch_, nullptr)) {
        // After its start, should that still be running.
        queue_->async([watch] { watch->watcher.stop(); });
    }
}

bool WorkspaceMonitor::isWatching() const { return watch_ && watch_->status == Watch::Status::watching; }

void WorkspaceMonitor::watchCurrentWorkspace() {
    if (stopped_) return;
    const std::uint64_t generation = ++generation_;
    // A reload asked for the old workspace: the new one has its own load.
    reloadPending_ = false;
    if (auto old = std::exchange(watch_, nullptr)) {
        queue_->async([old] { old->watcher.stop(); });
    }
    const auto& path = state_.workspacePath();
    if (!path || path->empty()) return;

    // On the queue, once per burst: the change goes to the UI thread, through the application
    // object, and reaches this monitor only while it exists.
    auto onChange = [monitor = QPointer<WorkspaceMonitor>(this), generation] {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [monitor, generation] {
                if (monitor) monitor->changed(generation);
            },
            Qt::QueuedConnection);
    };
    const double quietSeconds = std::chrono::duration<double>(quietPeriod_).count();
    watch_ = std::make_shared<Watch>(fs::path(*path), quietSeconds, queue_, std::move(onChange));
    queue_->async([watch = watch_] { watch->start(); });
}

void WorkspaceMonitor::changed(std::uint64_t generation) {
    if (stopped_ || generation != generation_) return;
    reload();
}

void WorkspaceMonitor::reload() {
    // The running load may have read the files before the change: one more follows it.
    if (state_.isLoading() || !refresh_->isFinished()) {
        reloadPending_ = true;
        return;
    }
    refresh_->setFuture(state_.refreshPrompts());
}

void WorkspaceMonitor::loadEnded() {
    if (stopped_ || !reloadPending_) return;
    // Once every observer has seen this load end, not in the middle of telling them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (stopped_ || !reloadPending_) return;
            reloadPending_ = false;
            reload();
        },
        Qt::QueuedConnection);
}

void WorkspaceMonitor::loadingChanged() {
    if (stopped_) return;
    if (!state_.isLoading()) {
        loadEnded();
        return;
    }
    // A workspace that could not be watched (not there yet, say) is tried again.
    if (watch_ && watch_->status == Watch::Status::notWatched) watchCurrentWorkspace();
}

}  // namespace velto::app
