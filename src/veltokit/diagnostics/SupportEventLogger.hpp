#pragma once

// Diagnostic history kept inside the workspace: the append-only event log
// `cache/support/events.jsonl` and the watcher status `cache/support/watcher-status.json`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto {

// One line of the event log. The words in `source` and `level` are the caller's.
struct SupportEvent {
    Instant timestamp;
    std::string source;
    std::string level;
    std::string message;
    std::optional<std::map<std::string, std::string>> metadata;  // omitted when absent
    friend bool operator==(const SupportEvent&, const SupportEvent&) = default;
};

// The content of the watcher status file.
struct WatcherHeartbeat {
    std::string status;
    Instant updatedAt;                   // "updated_at"
    std::optional<std::string> message;  // omitted when absent
    friend bool operator==(const WatcherHeartbeat&, const WatcherHeartbeat&) = default;
};

// Writes and reads the event log and the watcher status. Nothing here throws or prints:
// every input/output or encoding failure is swallowed and the operation gives its empty
// result. Stateless; safe from any thread and from several processes at once (each
// append adds its whole line in one write to a file opened for appending).
class SupportEventLogger {
public:
    SupportEventLogger() = delete;

    // What the lines read for the recent events hold at most together, and one of them;
    // how far back from the log's end they are looked for (blank lines and a longer line
    // cost only that time); and how large a watcher status file may be.
    static constexpr std::size_t maxRecentEventsBytes = std::size_t{4} << 20;
    static constexpr std::size_t maxEventLineBytes = std::size_t{1} << 20;
    static constexpr std::uintmax_t maxEventLogScanBytes = std::uintmax_t{256} << 20;
    static constexpr std::size_t maxWatcherStatusBytes = std::size_t{1} << 20;

    static std::filesystem::path supportDirectory(const Workspace& workspace);  // cache/support
    static std::filesystem::path eventLogURL(const Workspace& workspace);       // .../events.jsonl
    static std::filesystem::path watcherStatusURL(const Workspace& workspace);  // .../watcher-status.json

    // Creates cache/support/ (and the workspace folder itself) when missing and adds the
    // event as one compact JSON line ending in a line feed, only to a regular file: a log
    // that is a symbolic link, a named pipe or anything else is left as it is, and so is
    // everything when cache/ or cache/support/ is a symbolic link. An append that fails
    // leaves the log as it was (files::appendToFile).
    static void appendEvent(const Workspace& workspace, const SupportEvent& event);
    static void appendEvent(const Workspace& workspace, const std::string& source, const std::string& level,
                            const std::string& message,
                            const std::optional<std::map<std::string, std::string>>& metadata, Instant at);

    // The events of the last `maxCount` non-empty lines, oldest first; a line that does
    // not decode, or is longer than maxEventLineBytes, still takes its place among them. A
    // last line without its line feed (an append under way) is left out and takes none.
    // Only the end of the log is read, at most maxEventLogScanBytes of it, and the lines
    // kept hold at most maxRecentEventsBytes: a line beyond either is left out with the
    // lines before it. Empty for `maxCount` <= 0 (without touching the disk), for a missing
    // or unreadable log, and when the lines kept are not all UTF-8. Creates nothing.
    static std::vector<SupportEvent> readRecentEvents(const Workspace& workspace, std::int64_t maxCount);

    // Replaces the status file atomically (indented JSON) and returns the record with the
    // exact date given, or nothing when any step failed.
    static std::optional<WatcherHeartbeat> writeWatcherHeartbeat(const Workspace& workspace,
                                                                 const std::string& status,
                                                                 const std::optional<std::string>& message,
                                                                 Instant at);
    // The stored status (dates in whole seconds), or nothing when the file is missing,
    // unreadable, larger than maxWatcherStatusBytes or does not decode. Creates nothing.
    static std::optional<WatcherHeartbeat> readWatcherHeartbeat(const Workspace& workspace);

private:
    // Creates the support folder with any missing parents and opens it, never through a
    // link; throws the platform's error.
    static files::WritableFolder ensureSupportDirectory(const Workspace& workspace);
};

}  // namespace velto
