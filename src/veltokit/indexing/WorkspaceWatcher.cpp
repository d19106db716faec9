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

// Lives on the queue: only code running there touches `pending`, `lastChange` and `burst`.
struct WorkspaceWatcher::Debouncer {
    using Clock = SerialQueue::Clock;

    // When the first change of the burst that waits for its call came; none between bursts.
    // A burst whose call waits for a quiet time is never cut short.
    struct Burst {
        std::optional<Clock::time_point> start;
        bool quietOnly = false;
    };

    Clock::duration delay{};
    std::optional<Clock::duration> maxWait;  // none: a burst waits as long as changes go on
    std::function<void()> onChange;
    WorkItem pending;
    std::optional<Clock::time_point> lastChange;
    std::shared_ptr<Burst> burst = std::make_shared<Burst>();

    // A change read at `at`: the call comes a quiet time after the last change, but no later
    // than the bound after the first of the burst.
    void schedule(SerialQueue& queue, Clock::time_point at) {
        if (!burst->start) burst->start = at;
        if (!lastChange || *lastChange < at) lastChange = at;
        Clock::time_point due = *lastChange + delay;
        if (maxWait && !burst->quietOnly) due = std::min(due, *burst->start + *maxWait);
        callAfter(queue, std::max(due - Clock::now(), Clock::duration::zero()));
    }

    // A rebuild may not write what it built: the next call comes after a quiet time, from
    // the last change on, with no change or with many.
    void waitForQuiet(SerialQueue& queue) {
        const Clock::time_point now = Clock::now();
        if (!burst->start) burst->start = now;
        burst->quietOnly = true;
        const Clock::time_point quietFrom = lastChange.value_or(now);
        callAfter(queue, std::max(quietFrom + delay - now, Clock::duration::zero()));
    }

    void callAfter(SerialQueue& queue, Clock::duration wait) {
        pending.cancel();
        // The delayed work holds the function and the burst only, never the watcher.
        pending = queue.asyncAfter(wait, [fn = onChange, burst = burst] {
            *burst = {};  // changes from now on wait for a call of their own
            fn();
        });
    }
};

// One inotify instance and the thread that reads it, from start() to stop().
class WorkspaceWatcher::Session {
public:
    Session(std::string root, std::shared_ptr<SerialQueue> queue, std::weak_ptr<Debouncer> debouncer,
            std::shared_ptr<WorkspaceChanges> changes)
        : root_(std::move(root)),
          queue_(std::move(queue)),
          debouncer_(std::move(debouncer)),
          changes_(std::move(changes)) {}

    ~Session() {
        if (registered_) {
            // Changes are not known from here on. Not held while joining: the reader may wait for it.
            std::lock_guard lock(changes_->mutex_);
            changes_->takeEvents_ = nullptr;
        }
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
        {
            std::lock_guard lock(changes_->mutex_);
            changes_->takeEvents_ = [this] { takeEvents(); };
            // A folder watched afresh (back, or another in its place) was emptied by no one.
            changes_->cacheRemoved_ = false;
            registered_ = true;
        }
        thread_ = std::thread([this] { readEvents(); });
        return true;
    }

    // Reads every event the system holds now, counts the changes of the index's inputs among
    // them and hands any change to the queue. Runs with the changes' lock held: on the reader
    // thread, or for a rebuild that asks what has changed.
    void takeEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        Seen seen = Seen::nothing;
        for (;;) {
            ssize_t length = read(inotifyFd_, buffer, sizeof buffer);
            if (length <= 0) {
                break;  // EAGAIN: drained
            }
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                seen = std::max(seen, handle(*event));
                at += sizeof(inotify_event) + event->len;
            }
        }
        const auto now = WorkspaceChanges::Clock::now();
        if (seen == Seen::inputChange) {
            ++changes_->count_;
            changes_->lastChange_ = now;
        } else if (seen == Seen::write) {
            ++changes_->writes_;
        }
        if (seen != Seen::nothing) {
            post(now);
        }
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

    // What one event is: nothing to tell, a change, a Promptfile written in place, or a change
    // of the entries the index is built from (a Promptfile or a folder made, removed or
    // renamed, the root itself). Other files made or removed beside the Promptfiles (an
    // editor's autosave) are changes, but a rebuild meanwhile may still write; so may one
    // while a Promptfile is written, since the burst's next call reads it again.
    enum class Seen { nothing, change, write, inputChange };

    // Whether the root's cache/ was removed with nothing but removals after it: the
    // workspace may be being emptied.
    void noteCacheRemoved() { changes_->cacheRemoved_ = true; }
    void noteMade() { changes_->cacheRemoved_ = false; }

    // Updates the watch set for one event and says what it is.
    Seen handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            resynchronise();
            return Seen::inputChange;
        }
        if (event.mask & IN_IGNORED) {
            paths_.erase(event.wd);
            return Seen::nothing;
        }
        const auto isPromptfile = [&] {
            const std::string_view name(event.name);
            return !DirectoryWalker::isHiddenName(name) && DirectoryWalker::isPromptfileName(name);
        };
        // Only a Promptfile's content matters: a log or a draft written beside them does not.
        if (event.mask & contentMask) {
            if (event.len == 0 || (event.mask & IN_ISDIR)) return Seen::nothing;
            if (!isPromptfile()) return Seen::nothing;
            noteMade();
            return Seen::write;
        }
        const bool removed = (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        const bool made = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        auto parent = paths_.find(event.wd);
        if (event.len > 0 && parent != paths_.end() && parent->second == root_ &&
            std::string_view(event.name) == "cache") {
            // cache/ itself, whatever it is: made by a rebuild or another command, or removed.
            if (removed) noteCacheRemoved();
            if (made) noteMade();
        } else if (made && event.len > 0) {
            const std::string_view name(event.name);
            const bool keptFolder = (event.mask & IN_ISDIR) && !DirectoryWalker::isHiddenName(name) &&
                                    !DirectoryWalker::isSkippedDirectoryName(name);
            if (keptFolder || isPromptfile()) noteMade();
        }
        if ((event.mask & IN_ISDIR) && event.len > 0) {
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
            return Seen::inputChange;
        }
        if (event.len > 0 && !isPromptfile()) return Seen::change;
        return Seen::inputChange;
    }

    void readEvents() {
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
            std::lock_guard lock(changes_->mutex_);
            takeEvents();
        }
    }

    // Hands the change read at `at` to the queue. The work reaches the watcher's debouncer
    // weakly; the queue it runs on is alive while it runs.
    void post(WorkspaceChanges::Clock::time_point at) {
        SerialQueue* queue = queue_.get();
        queue_->async([debouncer = debouncer_, queue, at] {
            if (auto strong = debouncer.lock()) {
                strong->schedule(*queue, at);
            }
        });
    }

    std::string root_;
    std::shared_ptr<SerialQueue> queue_;
    std::weak_ptr<Debouncer> debouncer_;
    std::shared_ptr<WorkspaceChanges> changes_;
    bool registered_ = false;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    // Watch descriptor -> folder; once running, touched only with the changes' lock held.
    std::unordered_map<int, std::string> paths_;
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
    changes_->quiet_ = debouncer_->delay;
    // Reaches the debouncer and its queue weakly: a rebuild may ask after both are gone.
    changes_->callWhenQuiet_ = [queue = std::weak_ptr<SerialQueue>(queue_),
                                debouncer = std::weak_ptr<Debouncer>(debouncer_)] {
        const std::shared_ptr<SerialQueue> strongQueue = queue.lock();
        if (!strongQueue) return;
        SerialQueue* target = strongQueue.get();
        strongQueue->async([debouncer, target] {
            if (auto strong = debouncer.lock()) strong->waitForQuiet(*target);
        });
    };
}

WorkspaceWatcher::~WorkspaceWatcher() { stop(); }

WorkspaceChanges::Mark WorkspaceChanges::mark() {
    std::lock_guard lock(mutex_);
    if (!takeEvents_) return {};
    takeEvents_();
    return {count_, writes_};
}

bool WorkspaceChanges::mayWrite(Mark begun, bool makesCacheFolder) {
    const Mark now = mark();
    bool quiet = false;
    bool cacheRemoved = false;
    std::function<void()> callWhenQuiet;
    {
        std::lock_guard lock(mutex_);
        quiet = !lastChange_ || Clock::now() - *lastChange_ >= quiet_;
        cacheRemoved = cacheRemoved_;
        callWhenQuiet = callWhenQuiet_;
    }
    const bool unchanged = begun.count && now.count == begun.count;
    // Perhaps being emptied: no call either, or each would be refused again at every quiet time.
    if (unchanged && makesCacheFolder && cacheRemoved) return false;
    if (unchanged && (quiet || !makesCacheFolder)) return true;
    if (callWhenQuiet) callWhenQuiet();
    return false;
}

bool WorkspaceChanges::changedSince(Mark begun) {
    const Mark now = mark();
    return !begun.count || now.count != begun.count || now.writes != begun.writes;
}

void WorkspaceWatcher::start() {
    std::lock_guard lock(lifecycle_);
    stopLocked();
    DirectoryWalker walker(workspace_.rootURL());
    if (!walker.rootExists()) {
        return;
    }
    auto session = std::make_unique<Session>(workspace_.rootURL().string(), queue_, debouncer_, changes_);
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
