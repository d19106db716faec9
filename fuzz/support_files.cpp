// The files the doctor and support packs read back from a workspace's cache/support
// folder, and the application's property list. The first line of the input picks the
// reader ("events", "watcher" or "plist"); the rest is the file. Readers either decode
// or refuse with their own error; nothing else may escape. A decoded record writes
// back as JSON that reads as the same record. Built only as far as the record reads it, a
// file decodes as it does whole.

#include "FuzzSupport.hpp"
#include "ShapedDecoding.hpp"

#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/PropertyList.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Json.hpp"

namespace {

// A record that decodes writes as JSON that decodes to the same record. Throws the
// DecodeError of the first decoding only.
template <typename Record>
void readsBack(const velto::json::Json& value) {
    using namespace velto;
    const Record record = json::fromJson<Record>(value);
    try {
        fuzz::check(json::fromJson<Record>(json::parse(json::write(json::toJson(record)))) == record,
                    "a record reads back from what was written");
    } catch (const VeltoError& error) {
        fuzz::fail(error.message());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velto;
    const std::string_view input = fuzz::asText(data, size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string_view kind = input.substr(0, newline);
    const std::string_view file = input.substr(newline + 1);

    if (kind == "plist") {
        parsePropertyListStrings(file);
        return 0;
    }
    // The event log is one JSON object a line; the watcher status one object.
    std::string_view rest = file;
    while (true) {
        const std::size_t end = kind == "events" ? rest.find('\n') : std::string_view::npos;
        const std::string_view piece = rest.substr(0, end);
        if (kind == "events") {
            fuzz::checkShapedDecoding(piece, json::supportEventShape(),
                                      [](const json::Json& value) { return json::fromJson<SupportEvent>(value); });
        } else {
            fuzz::checkShapedDecoding(piece, json::watcherHeartbeatShape(), [](const json::Json& value) {
                return json::fromJson<WatcherHeartbeat>(value);
            });
        }
        try {
            const json::Json value = json::parse(piece);
            if (kind == "events") {
                readsBack<SupportEvent>(value);
            } else {
                readsBack<WatcherHeartbeat>(value);
            }
        } catch (const json::DecodeError&) {
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
