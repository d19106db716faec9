#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto::cli {
namespace {

constexpr const char* eventSource = "watch";

// How often a workspace folder that went away is looked for.
constexpr auto lookAgainAfter = std::chrono::milliseconds(500);

// How often the folder the workspace path names is compared with the one watched: nothing
// inside the folder tells of a link pointed elsewhere, or of a folder above it moved.
constexpr auto folderCheckInterval = std::chrono::milliseconds(2000);

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// Starts `watcher`; when it cannot watch the folder, the error says why: the same request,
// made again, gives the system's reason (permission denied, the limit of watches reached).
void startWatching(WorkspaceWatcher& watcher, const std::string& rootPath) {
    try {
        watcher.start();
    } catch (const WorkspaceWatcherError& error) {
        const int fd = ::inotify_init1(IN_CLOEXEC);
        int reason = fd < 0 ? errno : 0;
        if (fd >= 0) {
            if (::inotify_add_watch(fd, rootPath.c_str(), IN_CREATE) < 0) reason = errno;
            ::close(fd);
        }
        if (reason == 0) throw;
        throw PlatformError(error.message() + ": " + std::strerror(reason), reason, rootPath);
    }
}

void heartbeat(const Workspace& workspace, const std::string& status, const std::string& message) {
    SupportEventLogger::writeWatcherHeartbeat(workspace, status, message, currentInstant());
}

void logEvent(const Workspace& workspace, const std::string& level, const std::string& message,
              const std::optional<std::string>& error = std::nullopt) {
    std::map<std::string, std::string> metadata{{"workspace_path", workspace.rootURL().string()}};
    if (error) {
        metadata["error"] = *error;
    }
    SupportEventLogger::appendEvent(workspace, SupportEvent{currentInstant(), eventSource, level, message, metadata});
}

void recordFailedStart(const Workspace& workspace, const std::string& description) {
    heartbeat(workspace, "error", "Watcher failed to start: " + description);
    logEvent(workspace, "error", "Workspace watcher failed to start.", description);
}

using files::FolderIdentity;

// What the workspace path names now: nothing when no folder is there. A folder that cannot be
// looked at (a folder above it that may not be searched) is taken as `known`, and one that
// may not be read as itself: the rebuild then says what is wrong.
std::optional<FolderIdentity> folderAt(const std::string& path, const std::optional<FolderIdentity>& known) {
    const files::FolderLook look = files::lookAtFolder(path);
    switch (look.kind) {
        case files::FolderLook::Kind::folder:
        case files::FolderLook::Kind::unreadable: return look.identity;
        case files::FolderLook::Kind::none: return std::nullopt;
        case files::FolderLook::Kind::unknown: return known;
    }
    return known;
}

// The watch of one workspace folder, from its start to the end of the process. Once it has
// started, the folder is never made again: when it has gone (moved away, deleted, its drive
// unmounted, anything but a folder in its place), the watch says so, writes nothing and
// looks for it every `lookAgainAfter`; a folder there again (the same or another) is watched
// and reindexed. The path is also looked at every `checkInterval`, since a change of what it
// names need not come with a change inside the folder watched. Everything after start()
// runs on the watcher's queue.
class WorkspaceWatch : public std::enable_shared_from_this<WorkspaceWatch> {
public:
    explicit WorkspaceWatch(const Workspace& workspace, std::chrono::milliseconds checkInterval = folderCheckInterval)
        : workspace_(workspace),
          rootPath_(workspace.rootURL().string()),
          indexer_(workspace),
          checkInterval_(checkInterval),
          queue_(std::make_shared<SerialQueue>("velto.workspace.watcher")) {}

    // Watches the folder there now; throws as WorkspaceWatcher::start() does.
    void start() {
        watcher_ = std::make_unique<WorkspaceWatcher>(workspace_, WorkspaceWatcher::standardDebounceSeconds, queue_,
                                                      [self = weak_from_this()] {
                                                          if (auto watch = self.lock()) watch->look();
                                                      });
        watched_ = folderAt(rootPath_, std::nullopt);
        startWatching(*watcher_, rootPath_);
        checkLater();
    }

    // Waits until the process is interrupted, or until a folder that took the workspace's
    // place cannot be watched: then returns that error, with the queue at rest.
    std::exception_ptr waitForFailure() {
        std::exception_ptr failure = failure_.get_future().get();
        auto rested = std::make_shared<std::promise<void>>();
        queue_->async([rested] { rested->set_value(); });
        rested->get_future().wait();
        return failure;
    }

private:
    // Compares, every check interval, the folder at the path with the one watched: another
    // there (a link pointed elsewhere, a folder above moved and a new one made) is watched
    // and reindexed, none there is said to be missing.
    void checkLater() {
        queue_->asyncAfter(checkInterval_, [self = weak_from_this()] {
            auto watch = self.lock();
            if (!watch || watch->failed_) return;
            if (folderAt(watch->rootPath_, watch->watched_) != watch->watched_) watch->look();
            watch->checkLater();
        });
    }

    // After a burst of changes, and while the folder is gone, each time it is looked for.
    void look() {
        if (failed_) return;
        const std::optional<FolderIdentity> now = folderAt(rootPath_, watched_);
        if (!now) {
            gone();
            return;
        }
        lookAgain_.cancel();
        if (!watched_ || *now != *watched_) {
            // Back, or another folder in its place: watched afresh, as it is now.
            watched_ = now;
            try {
                startWatching(*watcher_, rootPath_);
            } catch (...) {
                if (!folderAt(rootPath_, watched_)) {
                    gone();  // gone again meanwhile
                    return;
                }
                const std::string description = describe(std::current_exception());
                recordFailedStart(workspace_, description);
                failed_ = true;
                failure_.set_value(std::current_exception());
                return;
            }
        }
        missingSaid_ = false;
        rebuild();
    }

    void gone() {
        // Nothing is written while it is gone; once it is back, it is built and written anew.
        retry_.cancel();
        if (watched_) {
            watcher_->stop();
            watched_.reset();
        }
        if (!missingSaid_) {
            missingSaid_ = true;
            printFailure("The workspace folder '" + text::terminalSafe(rootPath_) +
                         "' is missing (moved, deleted or not mounted). Velto reindexes it once it is back.");
        }
        // One look pending at a time: a burst the watcher had already seen may end here too.
        lookAgain_.cancel();
        lookAgain_ = queue_->asyncAfter(lookAgainAfter, [self = weak_from_this()] {
            if (auto watch = self.lock()) watch->look();
        });
    }

    // One rebuild. What it built, and the status that tells of it, is written only when the
    // workspace did not change meanwhile (WorkspaceChanges::mayWrite): otherwise the next
    // quiet time rebuilds it. A build that failed while Promptfiles changed may have read one
    // half written: the burst's next call builds it again. A failure is recorded and
    // reported; a write that failed (a full disk, a cache folder that may not be written) is
    // tried again on its own after a pause that grows, and the line after the write that
    // succeeds says that the index is in step again. The folder is looked at again before
    // anything is written: writing makes missing folders.
    void rebuild() {
        const std::shared_ptr<WorkspaceChanges> changes = watcher_->changes();
        const WorkspaceChanges::Mark begun = changes->mark();
        Indexer::BuiltIndex index;
        std::exception_ptr failure;
        try {
            index = indexer_.buildIndexText();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!folderAt(rootPath_, watched_)) {
            gone();
            return;
        }
        std::error_code error;
        const bool makesCacheFolder =
            !std::filesystem::exists(std::filesystem::symlink_status(workspace_.cacheURL(), error));
        if (!changes->mayWrite(begun, makesCacheFolder)) return;
        if (failure && changes->changedSince(begun)) return;
        bool writeFailed = false;
        if (!failure) {
            try {
                indexer_.writeIndexText(index, files::MissingRoot::fail);
            } catch (...) {
                failure = std::current_exception();
                writeFailed = true;
            }
            if (!folderAt(rootPath_, watched_)) {
                gone();
                return;
            }
        }
        if (!failure) {
            retry_.cancel();
            const bool mended = retryPause_.has_value();
            retryPause_.reset();
            heartbeat(workspace_, "running", "Last reindex succeeded at " + formatIso8601(currentInstant()) + ".");
            if (mended) logEvent(workspace_, "info", "The index is in step with the workspace again.");
            printSuccess(mended ? "Reindexed prompts: the index is in step with the workspace again"
                                : "Reindexed prompts");
            return;
        }
        const std::string description = describe(failure);
        heartbeat(workspace_, "error", "Reindex failed: " + description);
        logEvent(workspace_, "error", "Reindex failed while watching workspace.", description);
        if (!writeFailed) {
            printFailure("Reindex failed: " + text::terminalSafe(description));
            return;
        }
        retryPause_ = retryPause_ ? nextIndexRetryPause(*retryPause_, indexRetryLongestPause) : indexRetryFirstPause;
        retry_.cancel();
        retry_ = queue_->asyncAfter(*retryPause_, [self = weak_from_this()] {
            if (auto watch = self.lock()) watch->look();
        });
        printFailure("Reindex failed: " + text::terminalSafe(description) + " (trying again in " +
                     indexRetryPauseText(*retryPause_) + ")");
    }

    const Workspace workspace_;
    const std::string rootPath_;
    const Indexer indexer_;
    const std::chrono::milliseconds checkInterval_;
    const std::shared_ptr<SerialQueue> queue_;
    std::unique_ptr<WorkspaceWatcher> watcher_;
    // The folder watched: none while it is gone.
    std::optional<FolderIdentity> watched_;
    bool missingSaid_ = false;
    WorkItem lookAgain_;
    // The try again of a write that failed, and the pause it waits; none while none failed.
    WorkItem retry_;
    std::optional<std::chrono::milliseconds> retryPause_;
    bool failed_ = false;
    std::promise<std::exception_ptr> failure_;
};

// velto watch: rebuilds the index after each burst of workspace changes until interrupted.
class WatchCommand final : public Command {
public:
    explicit WatchCommand(CLI::App& app) { addWorkspaceOptions(app, workspace_); }

    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        const std::string rootPath = workspace.rootURL().string();
        // Also creates a missing workspace folder, so the watcher starts on it.
        heartbeat(workspace, "starting", "Preparing workspace watcher.");

        auto watch = std::make_shared<WorkspaceWatch>(workspace);
        try {
            watch->start();
        } catch (...) {
            recordFailedStart(workspace, describe(std::current_exception()));
            throw;
        }
        heartbeat(workspace, "running", "Watching " + rootPath + " for changes.");
        logEvent(workspace, "info", "Workspace watcher started.");
        printStatus("Watching " + text::terminalSafe(rootPath) + " for changes...");

        // Rebuilds happen on the queue; this thread sleeps until Ctrl-C (or another signal)
        // ends the process the usual way. Nothing needs saving at exit: every write is
        // already complete and atomic.
        std::rethrow_exception(watch->waitForFailure());
    }

private:
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeWatchCommand(CLI::App& app) { return std::make_unique<WatchCommand>(app); }

}  // namespace velto::cli
