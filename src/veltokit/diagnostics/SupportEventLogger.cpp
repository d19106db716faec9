/*
 * Keeps the support log and the watcher's status file under the workspace's cache/support folder,
 * with JSON codecs and validation shapes for both records. Events are appended as one compact JSON
 * object per line to events.jsonl and read back from its end. The heartbeat is a single
 * pretty-printed object replaced as a whole. Writes open the folder through ensureSupportDirectory
 * and name files only within it, while readers go by path. Appending, reading and heartbeat calls
 * catch every std::exception and return what they could.
 */
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"

#include <exception>
#include <string_view>

#include "veltokit/diagnostics/StringMapJson.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

json::Json json::toJson(const SupportEvent& event) {
    json::Json result = json::Json::object();
    result["timestamp"] = formatIso8601(event.timestamp);
    result["source"] = event.source;
    result["level"] = event.level;
    result["message"] = event.message;
    // metadata is written only when present, matching the optional member in supportEventShape; a
    // present but empty map still gives an empty object.
    if (event.metadata) result["metadata"] = json::stringMapToJson(*event.metadata);
    return result;
}

template <>
SupportEvent json::fromJson<SupportEvent>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    SupportEvent event;
    // The shape accepts any string here; turning it into an Instant is left to reader.date.
    event.timestamp = reader.date("timestamp");
    event.source = reader.string("source");
    event.level = reader.string("level");
    event.message = reader.string("message");
    // A missing member gives no map. Any value inside it that is not a text throws, failing the
    // whole event.
    event.metadata = json::optionalStringMap(reader, "metadata");
    return event;
}

const json::Shape& json::supportEventShape() {
    using json::Shape;
    // Built once on first use and shared by every parse of an event line.
    static const Shape shape = Shape::object({
        Shape::required("timestamp", Shape::string()),
        Shape::required("source", Shape::string()),
        Shape::required("level", Shape::string()),
        Shape::required("message", Shape::string()),
        Shape::optional("metadata", Shape::map(Shape::string())),
    });
    return shape;
}

json::Json json::toJson(const WatcherHeartbeat& heartbeat) {
    json::Json result = json::Json::object();
    result["status"] = heartbeat.status;
    // Written as ISO-8601 text and read back with reader.date, so the shape below only checks that
    // it is a string.
    result["updated_at"] = formatIso8601(heartbeat.updatedAt);
    if (heartbeat.message) result["message"] = *heartbeat.message;
    return result;
}

template <>
WatcherHeartbeat json::fromJson<WatcherHeartbeat>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    WatcherHeartbeat heartbeat;
    heartbeat.status = reader.string("status");
    heartbeat.updatedAt = reader.date("updated_at");
    heartbeat.message = reader.optionalString("message");
    return heartbeat;
}

const json::Shape& json::watcherHeartbeatShape() {
    using json::Shape;
    static const Shape shape = Shape::object({
        Shape::required("status", Shape::string()),
        Shape::required("updated_at", Shape::string()),
        Shape::optional("message", Shape::string()),
    });
    return shape;
}

std::filesystem::path SupportEventLogger::supportDirectory(const Workspace& workspace) {
    // The path alone, with no check on links; writers go through ensureSupportDirectory instead.
    return workspace.rootURL() / "cache" / "support";
}

std::filesystem::path SupportEventLogger::eventLogURL(const Workspace& workspace) {
    return supportDirectory(workspace) / "events.jsonl";
}

std::filesystem::path SupportEventLogger::watcherStatusURL(const Workspace& workspace) {
    return supportDirectory(workspace) / "watcher-status.json";
}

files::WritableFolder SupportEventLogger::ensureSupportDirectory(const Workspace& workspace) {
    // Only through real folders: a link for cache/ or cache/support may lead out of the workspace.
    return files::openFolderBelow(workspace.rootURL(), {"cache", "support"});
}

void SupportEventLogger::appendEvent(const Workspace& workspace, const SupportEvent& event) {
    try {
        const files::WritableFolder folder = ensureSupportDirectory(workspace);
        // Compact style keeps the event on one line, so the trailing newline makes each event
        // exactly one line of the log.
        const std::string line = json::write(json::toJson(event), json::Style::compact) + "\n";
        // Only the file name is used, so the append happens inside the folder opened below the
        // root, not through the full path.
        files::appendToFile(folder, eventLogURL(workspace).filename().string(), line);
    } catch (const std::exception&) {
        // The log is best effort: a failure leaves it as it was.
    }
}

void SupportEventLogger::appendEvent(const Workspace& workspace, const std::string& source, const std::string& level,
                                     const std::string& message,
                                     const std::optional<std::map<std::string, std::string>>& metadata, Instant at) {
    appendEvent(workspace, SupportEvent{at, source, level, message, metadata});
}

std::vector<SupportEvent> SupportEventLogger::readRecentEvents(const Workspace& workspace, std::int64_t maxCount) {
    std::vector<SupportEvent> events;
    // A zero or negative count reads nothing, and the casts below never see a negative value.
    if (maxCount <= 0) return events;
    std::vector<std::optional<std::string>> lines;
    try {
        // Each line, the lines kept together and the bytes scanned from the end are bounded. A
        // line over its limit comes back as an empty optional, and any read failure gives no
        // events.
        lines = files::readLastLines(eventLogURL(workspace), static_cast<std::size_t>(maxCount),
                                     {maxEventLineBytes, maxRecentEventsBytes, maxEventLogScanBytes});
    } catch (const std::exception&) {
        return events;
    }
    // The lines kept stand for the log: invalid UTF-8 among them gives no events. A line too
    // long to keep is a piece that does not decode: it takes its place, and only its own.
    std::vector<std::string_view> pieces;
    for (const std::optional<std::string>& line : lines) {
        if (line && !text::isValidUtf8(*line)) return events;
        pieces.push_back(line ? std::string_view(*line) : std::string_view());
    }

    // Trim to the last lines first: a line that does not decode still uses up its place.
    const std::size_t keep = std::min<std::size_t>(pieces.size(), static_cast<std::uint64_t>(maxCount));
    // For example, with maxCount 3 and five pieces, indices 2 to 4 are tried. If piece 3 is empty
    // or fails the shape, two events come back, oldest first.
    for (std::size_t i = pieces.size() - keep; i < pieces.size(); ++i) {
        try {
            // An empty piece, which stands for an over-long line, fails to parse and is skipped
            // here.
            events.push_back(json::fromJson<SupportEvent>(json::parse(pieces[i], json::supportEventShape())));
        } catch (const std::exception&) {
        }
    }
    return events;
}

std::optional<WatcherHeartbeat> SupportEventLogger::writeWatcherHeartbeat(const Workspace& workspace,
                                                                          const std::string& status,
                                                                          const std::optional<std::string>& message,
                                                                          Instant at) {
    try {
        const files::WritableFolder folder = ensureSupportDirectory(workspace);
        // Built before the write, so the caller gets back exactly the record stored.
        WatcherHeartbeat heartbeat{status, at, message};
        // The whole file is replaced by the new pretty-printed object rather than appended to.
        files::writeAtomically(folder, watcherStatusURL(workspace).filename().string(),
                               json::write(json::toJson(heartbeat), json::Style::pretty));
        // A returned heartbeat means the write succeeded; absent means opening the folder or
        // writing failed.
        return heartbeat;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<WatcherHeartbeat> SupportEventLogger::readWatcherHeartbeat(const Workspace& workspace) {
    try {
        // Reads at most maxWatcherStatusBytes. Anything thrown while reading, parsing against the
        // shape or decoding gives absent.
        return json::fromJson<WatcherHeartbeat>(
            json::parse(files::readTextFile(watcherStatusURL(workspace), nullptr, maxWatcherStatusBytes),
                        json::watcherHeartbeatShape()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velto
