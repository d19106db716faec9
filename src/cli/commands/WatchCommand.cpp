#include <unistd.h>
#include <signal.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/WorkspaceWatcher.hpp"

namespace velto::cli {
namespace {

constexpr const char* eventSource = "watch";

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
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

// One rebuild after a burst of changes. Runs on the watcher's queue and never throws: a
// failure is recorded and reported, and the next burst tries again.
void rebuild(const Indexer& indexer, const Workspace& workspace) {
    std::exception_ptr failure;
    try {
        indexer.rebuildIndex();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        heartbeat(workspace, "running", "Last reindex succeeded at " + formatIso8601(currentInstant()) + ".");
        printSuccess("Reindexed prompts");
        return;
    }
    const std::string description = describe(failure);
    heartbeat(workspace, "error", "Reindex failed: " + description);
    logEvent(workspace, "error", "Reindex failed while watching workspace.", description);
    printFailure("Reindex failed: " + text::terminalSafe(description));
}

// velto watch: rebuilds the index after each burst of workspace changes until interrupted.
class WatchCommand final : public Command {
public:
    explicit WatchCommand(CLI::App& app) { addWorkspaceOptions(app, workspace_); }

    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        const std::string rootPath = workspace.rootURL().string();
        auto indexer = std::make_shared<const Indexer>(workspace);
        // Also creates a missing workspace folder, so the watcher starts on it.
        heartbeat(workspace, "starting", "Preparing workspace watcher.");

        auto queue = std::make_shared<SerialQueue>("velto.workspace.watcher");
        WorkspaceWatcher watcher(workspace, WorkspaceWatcher::standardDebounceSeconds, queue,
                                 [indexer, workspace] { rebuild(*indexer, workspace); });
        try {
            watcher.start();
        } catch (...) {
            const std::string description = describe(std::current_exception());
            heartbeat(workspace, "error", "Watcher failed to start: " + description);
            logEvent(workspace, "error", "Workspace watcher failed to start.", description);
            throw;
        }
        heartbeat(workspace, "running", "Watching " + rootPath + " for changes.");
        logEvent(workspace, "info", "Workspace watcher started.");
        printStatus("Watching " + text::terminalSafe(rootPath) + " for changes...");

        // Rebuilds happen on the queue; this thread sleeps until Ctrl-C (or another signal)
        // ends the process the usual way. Nothing needs saving at exit: every write is
        // already complete and atomic.
        for (;;) {
            pause();
        }
    }

private:
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeWatchCommand(CLI::App& app) { return std::make_unique<WatchCommand>(app); }

}  // namespace velto::cli
