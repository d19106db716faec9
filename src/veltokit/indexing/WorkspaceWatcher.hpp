#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/SerialQueue.hpp"

namespace velto {

enum class WorkspaceWatcherErrorKind { unableToWatch };

class WorkspaceWatcherError : public CaseError<WorkspaceWatcherErrorKind> {
public:
    static WorkspaceWatcherError unableToWatch(const std::string& rootPath) {
        return {WorkspaceWatcherErrorKind::unableToWatch, {rootPath},
                "Unable to watch workspace directory at " + rootPath};
    }

    std::string_view domain() const noexcept { return "WorkspaceWatcher"; }
    int code() const noexcept { return 1; }

private:
    using CaseError::CaseError;
};

// What a watcher has seen of its workspace, for whoever builds from it on any thread: a
// rebuild that a burst called for asks, before it writes what it built, whether the entries
// the index is built from changed meanwhile (a Promptfile or a folder made, removed or
// renamed, the root itself; not another file made or removed beside them, nor a Promptfile
// written in place, which the next rebuild of its burst reads again). Changes the system
// holds for the watcher but its thread has not read yet count as seen. It may outlive the
// watcher: once nothing is watched, nothing is known, and no rebuild may write.
class WorkspaceChanges {
public:
    // The changes seen up to a moment; no count while nothing was watched.
    struct Mark {
        std::optional<std::uint64_t> count;  // entries made, removed or renamed
        std::uint64_t writes = 0;            // Promptfiles written in place
    };
    Mark mark();

    // Whether a rebuild that began at `begun` may write its result (its index, and the
    // support files that tell of it). Only when no entry was made, removed or renamed since
    // then (Promptfiles written in place do not count: a burst of writes that never pauses
    // still gets its index); and when the write would make cache/ (`makesCacheFolder`), only
    // once no such change has come for the watcher's quiet time: a burst that goes on may be
    // the workspace being deleted, which a cache/ made again would stop. When it may not, the
    // watcher's next call waits for a quiet time, however long changes go on, and comes then
    // even when no change does.
    //
    // Nor is cache/ made again once someone removed it from the root, until a Promptfile or
    // folder is made or a Promptfile written (or cache/ made by another): after removing
    // cache/, they may be emptying the workspace, however slowly, and their last rmdir must
    // find nothing. Then no call follows either. A command that reads the index builds it
    // when it is missing.
    bool mayWrite(Mark begun, bool makesCacheFolder);

    // Whether anything the index is built from changed since `begun`, Promptfiles written in
    // place included; true when nothing was watched then. A rebuild that failed while they
    // changed may have read a file half written: the next call of the burst builds again.
    bool changedSince(Mark begun);

private:
    friend class WorkspaceWatcher;
    using Clock = SerialQueue::Clock;

    std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::uint64_t writes_ = 0;
    // When an entry was last made, removed or renamed.
    std::optional<Clock::time_point> lastChange_;
    Clock::duration quiet_{};
    // cache/ was removed from the root, and since then only removals came.
    bool cacheRemoved_ = false;
    // The running session's: takes the events the system holds, counting the changes among
    // them. None while nothing is watched.
    std::function<void()> takeEvents_;
    std::function<void()> callWhenQuiet_;
};

// Watches the folders of a workspace and calls `onChange` on `queue` once per burst of
// changes, `debounceSeconds` after the last one, but never later than `maxWaitSeconds`
// after the first: changes that never pause (an editor's autosave beside the Promptfiles,
// a build writing into the workspace) cannot put the call off for ever. Both are measured
// from when the watcher's thread read the change, not from when the queue got to it (a
// rebuild may hold the queue). Changes after that call form a new burst.
//
// A change is an entry of a watched folder being created, removed or renamed, a watched
// folder itself being removed or moved, or a Promptfile of a watched folder written in
// place (the writes of one save are one burst); attribute changes are not, nor writes into
// other files. The watched folders are the root and every folder below it that the
// DirectoryWalker keeps, so nothing inside cache/, runs/ or hidden folders is seen
// (creating cache/ itself in the root is a change). Folders that appear while watching
// are watched too, with everything below them; folders that go away are forgotten.
//
// Events are read on a thread of the watcher's own; their handling, the debounce and
// `onChange` run on `queue`. The handling reaches the watcher weakly, so events that
// arrive after it is gone do nothing.
class WorkspaceWatcher {
public:
    // The quiet time that ends a burst, for `velto watch` and the application alike.
    static constexpr double standardDebounceSeconds = 0.5;
    // The longest a burst waits for its call unless the caller says otherwise.
    static constexpr double defaultMaxWaitSeconds = 2.0;

    // A `maxWaitSeconds` below `debounceSeconds` counts as `debounceSeconds`; an infinite
    // one (or any of a million seconds or more) never cuts a burst short.
    WorkspaceWatcher(Workspace workspace, double debounceSeconds, std::shared_ptr<SerialQueue> queue,
                     std::function<void()> onChange, double maxWaitSeconds = defaultMaxWaitSeconds);
    ~WorkspaceWatcher();
    WorkspaceWatcher(const WorkspaceWatcher&) = delete;
    WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

    // Stops, then watches the folders as they are now. A missing root watches nothing.
    // Throws WorkspaceWatcherError::unableToWatch when the root cannot be watched; a
    // subfolder that cannot be watched (permissions, the watch limit) is left out.
    void start();

    // Ends watching. Safe from any thread, including from inside `onChange`. A call of
    // `onChange` already scheduled by the debounce still runs once.
    void stop();

    // What this watcher sees, for rebuilds to ask whether they may write (see WorkspaceChanges).
    std::shared_ptr<WorkspaceChanges> changes() const { return changes_; }

private:
    struct Debouncer;
    class Session;

    void stopLocked();

    Workspace workspace_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Debouncer> debouncer_;
    std::shared_ptr<WorkspaceChanges> changes_ = std::make_shared<WorkspaceChanges>();
    std::mutex lifecycle_;
    std::unique_ptr<Session> session_;
};

}  // namespace velto
