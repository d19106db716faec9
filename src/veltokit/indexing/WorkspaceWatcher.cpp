#include "veltokit/indexing/WorkspaceWatcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "veltokit/indexing/DirectoryWalker.hpp"

namespace velto {

namespace {

// Entries created, removed or renamed, the folder itself removed or moved, and content
// written into a file in place (an editor that saves without a rename, `cat new > file`).
// Attribute changes (IN_ATTRIB) are left out.
constexpr std::uint32_t contentMask = IN_MODIFY | IN_CLOSE_WRITE;
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                    IN_MOVE_SELF | contentMask | IN_ONLYDIR;

bool isUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// Lives on the queue: only code running there touches `pending` and `burst`.
struct WorkspaceWatcher::Debouncer {
    using Clock = SerialQueue::Clock;

    // When the first change of the burst that waits for its call came; none between bursts.
    struct Burst {
        std::optional<Clock::time_point> start;
    };

    Clock::duration delay{};
    std::optional<Clock::duration> maxWait;  // none: a burst waits as long as changes go on
    std::function<void()> onChange;
    WorkItem pending;
    std::shared_ptr<Burst> burst = std::make_shared<Burst>();

    void schedule(SerialQueue& queue) {
        pending.cancel();
        const Clock::time_point now = Clock::now();
        if (!burst->start) burst->start = now;
        Clock::duration wait = delay;
        if (maxWait) wait = std::clamp(*burst->start + *maxWait - now, Clock::duration::zero(), delay);
        // The delayed work holds the function and the burst's start only, never the watcher.
        pending = queue.asyncAfter(wait, [fn = onChange, burst = burst] {
            burst->start.reset();  // changes from now on wait for a call of their own
            fn();
        });
    }
};

// One inotify instance and the thread that reads it, from start() to stop().
class WorkspaceWatcher::Session {
public:
    Session(std::string root, std::shared_ptr<SerialQueue> queue, std::weak_ptr<Debouncer> debouncer)
        : root_(std::move(root)), queue_(std::move(queue)), debouncer_(std::move(debouncer)) {}

    ~Session() {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            // Cannot fail short of a closed descriptor; the reader then sees POLLNVAL and ends.
            [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
            thread_.join();
        }
        // Closing the instance drops every watch it holds.
        if (inotifyFd_ >= 0) {
            close(inotifyFd_);
        }
        if (wakeFd_ >= 0) {
            close(wakeFd_);
        }
    }

    // Watches the root and everything below it; false when the root cannot be watched.
    bool open() {
        inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd_ < 0 || wakeFd_ < 0) {
            return false;
        }
        if (!watchTree(root_, true)) {
            return false;
        }
        thread_ = std::thread([this] { readEvents(); });
        return true;
    }

private:
    // Adds a watch for one folder; the root may be a link to a folder, others may not.
    int addWatch(const std::string& path, bool isRoot) {
        std::uint32_t mask = isRoot ? watchMask : watchMask | IN_DONT_FOLLOW;
        int wd = inotify_add_watch(inotifyFd_, path.c_str(), mask);
        if (wd >= 0) {
            paths_[wd] = path;
        }
        return wd;
    }

    // Watches `folder`, then every kept folder below it. Each folder is watched before it
    // is read, so a folder made inside it meanwhile is either found by the walk or
    // reported by the watch. Returns whether `folder` itself is watched.
    bool watchTree(const std::string& folder, bool isRoot, std::unordered_set<int>* seen = nullptr) {
        int wd = addWatch(folder, isRoot);
        if (seen != nullptr && wd >= 0) {
            seen->insert(wd);
        }
        if (wd < 0 && isRoot) {
            return false;
        }
        DirectoryWalker(folder).walk([&](const DirectoryWalker::Entry& entry) {
            if (entry.isDirectory) {
                int childWd = addWatch(entry.path, false);
                if (seen != nullptr && childWd >= 0) {
                    seen->insert(childWd);
                }
            }
        });
        return wd >= 0;
    }

    // Drops the watches of `folder` and of every folder below it.
    void forgetTree(const std::string& folder) {
        for (auto it = paths_.begin(); it != paths_.end();) {
            if (it->second == folder || isUnder(it->second, folder)) {
                inotify_rm_watch(inotifyFd_, it->first);  // already gone for a removed folder
                it = paths_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // After lost events the folder set may be anything: watch the tree afresh and drop
    // the watches of folders no longer in it.
    void resynchronise() {
        std::unordered_set<int> seen;
        watchTree(root_, true, &seen);
        for (auto it = paths_.begin(); it != paths_.end();) {
            if (seen.count(it->first) == 0) {
                inotify_rm_watch(inotifyFd_, it->first);
                it = paths_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Updates the watch set for one event; returns whether it counts as a change.
    bool handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            resynchronise();
            return true;
        }
        if (event.mask & IN_IGNORED) {
            paths_.erase(event.wd);
            return false;
        }
        // Only a Promptfile's content matters: a log or a draft written beside them does not.
        if (event.mask & contentMask) {
            if (event.len == 0 || (event.mask & IN_ISDIR)) return false;
            const std::string_view name(event.name);
            return !DirectoryWalker::isHiddenName(name) && DirectoryWalker::isPromptfileName(name);
        }
        if ((event.mask & IN_ISDIR) && event.len > 0) {
            auto parent = paths_.find(event.wd);
            if (parent != paths_.end()) {
                std::string name = event.name;
                std::string child = (std::filesystem::path(parent->second) / name).string();
                if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                    forgetTree(child);
                }
                if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !DirectoryWalker::isHiddenName(name) &&
                    !DirectoryWalker::isSkippedDirectoryName(name)) {
                    // Entries saved into the new tree before its watches existed need no
                    // event of their own: the change reported below is only posted after
                    // the tree is watched, so the call it leads to comes after them.
                    watchTree(child, false);
                }
            }
        }
        return true;
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            int ready = poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL))) {
                return;
            }
            bool changed = false;
            for (;;) {
                ssize_t length = read(inotifyFd_, buffer, sizeof buffer);
                if (length <= 0) {
                    break;  // EAGAIN: drained
                }
                for (char* at = buffer; at < buffer + length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    changed = handle(*event) || changed;
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (changed) {
                post();
            }
        }
    }

    // Hands the change to the queue. The work reaches the watcher's debouncer weakly; the
    // queue it runs on is alive while it runs.
    void post() {
        SerialQueue* queue = queue_.get();
        queue_->async([debouncer = debouncer_, queue] {
            if (auto strong = debouncer.lock()) {
                strong->schedule(*queue);
            }
        });
    }

    std::string root_;
    std::shared_ptr<SerialQueue> queue_;
    std::weak_ptr<Debouncer> debouncer_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::unordered_map<int, std::string> paths_;  // watch descriptor -> folder; reader thread only once running
    std::thread thread_;
};

WorkspaceWatcher::WorkspaceWatcher(Workspace workspace, double debounceSeconds, std::shared_ptr<SerialQueue> queue,
                                   std::function<void()> onChange, double maxWaitSeconds)
    : workspace_(std::move(workspace)), queue_(std::move(queue)), debouncer_(std::make_shared<Debouncer>()) {
    using Duration = SerialQueue::Clock::duration;
    double seconds = std::isfinite(debounceSeconds) && debounceSeconds > 0 ? debounceSeconds : 0;
    debouncer_->delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    // A bound of a million seconds or more might as well be none, and would not fit the clock.
    if (!(maxWaitSeconds >= 1e6)) {
        const double bound = std::isnan(maxWaitSeconds) ? seconds : std::max(maxWaitSeconds, seconds);
        debouncer_->maxWait = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(bound));
    }
    debouncer_->onChange = std::move(onChange);
}

WorkspaceWatcher::~WorkspaceWatcher() { stop(); }

void WorkspaceWatcher::start() {
    std::lock_guard lock(lifecycle_);
    stopLocked();
    DirectoryWalker walker(workspace_.rootURL());
    if (!walker.rootExists()) {
        return;
    }
    auto session = std::make_unique<Session>(workspace_.rootURL().string(), queue_, debouncer_);
    if (!session->open()) {
        throw WorkspaceWatcherError::unableToWatch(workspace_.rootURL().string());
    }
    session_ = std::move(session);
}

void WorkspaceWatcher::stop() {
    std::lock_guard lock(lifecycle_);
    stopLocked();
}

void WorkspaceWatcher::stopLocked() {
    // The reader thread never waits for the queue, so joining it is safe from onChange.
    session_.reset();
}

}  // namespace velto
