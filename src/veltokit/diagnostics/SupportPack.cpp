/*
 * Turns a support pack and its parts into JSON objects and reads them back, with snake_case keys
 * such as "app_version" and "schema_version". The two anonymous helpers carry arrays of records
 * both ways: arrayOf encodes each record in order and recordsOf decodes them, so checks and recent
 * events keep their order. Decoding goes through json::ObjectReader, which hands each nested
 * object its own path (reader.pathOf) along with its value. The optional watcher is the only part
 * whose key may be missing, and the two directions treat it to match.
 */
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportPack.hpp"

#include <utility>

namespace velto {

namespace {

// Decodes every element of the array under `key` as a Record. An empty array gives an empty
// vector.
template <typename Record>
std::vector<Record> recordsOf(const json::ObjectReader& reader, std::string_view key) {
    std::vector<Record> records;
    const std::string path = reader.pathOf(key);
    std::size_t index = 0;
    for (const json::Json& element : reader.array(key)) {
        // Each element is decoded under the array's path extended by its zero-based index, so the
        // third entry of "checks" gets index 2.
        records.push_back(json::fromJson<Record>(element, json::pathAppending(path, index++)));
    }
    return records;
}

// Encodes records in vector order, which gives the JSON array the same order, oldest event first.
template <typename Record>
json::Json arrayOf(const std::vector<Record>& records) {
    json::Json result = json::Json::array();
    for (const Record& record : records) result.push_back(json::toJson(record));
    return result;
}

}  // namespace

json::Json json::toJson(const SupportPackAppInfo& app) {
    json::Json result = json::Json::object();
    result["app_version"] = app.appVersion;
    result["cli_version"] = app.cliVersion;
    result["build"] = app.build;
    return result;
}

// The braces fill the fields in declaration order (appVersion, cliVersion, build), so the three
// reads must stay in that order.
template <>
SupportPackAppInfo json::fromJson<SupportPackAppInfo>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return SupportPackAppInfo{reader.string("app_version"), reader.string("cli_version"), reader.string("build")};
}

json::Json json::toJson(const SupportPackSystemInfo& system) {
    json::Json result = json::Json::object();
    result["macos_version"] = system.macOSVersion;
    result["architecture"] = system.architecture;
    return result;
}

template <>
SupportPackSystemInfo json::fromJson<SupportPackSystemInfo>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return SupportPackSystemInfo{reader.string("macos_version"), reader.string("architecture")};
}

json::Json json::toJson(const SupportPackRaycastInfo& raycast) {
    json::Json result = json::Json::object();
    result["cli_path_candidates"] = json::Json(raycast.cliPathCandidates);
    result["existing_cli_paths"] = json::Json(raycast.existingCLIPaths);
    result["path_has_velto_binary"] = raycast.pathHasVeltoBinary;
    return result;
}

template <>
SupportPackRaycastInfo json::fromJson<SupportPackRaycastInfo>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    // Aggregate order again: the candidates, then the existing paths, then the flag, as the struct
    // declares them.
    return SupportPackRaycastInfo{reader.stringArray("cli_path_candidates"), reader.stringArray("existing_cli_paths"),
                                  reader.boolean("path_has_velto_binary")};
}

json::Json json::toJson(const SupportPack& pack) {
    json::Json result = json::Json::object();
    result["schema_version"] = pack.schemaVersion;
    // The instant is written as ISO 8601 text by formatIso8601, and reader.date parses it back
    // when the pack is read.
    result["generated_at"] = formatIso8601(pack.generatedAt);
    result["app"] = json::toJson(pack.app);
    result["system"] = json::toJson(pack.system);
    result["workspace"] = json::toJson(pack.workspace);
    result["provider"] = json::toJson(pack.provider);
    result["checks"] = arrayOf(pack.checks);
    result["suggested_actions"] = json::Json(pack.suggestedActions);
    result["raycast"] = json::toJson(pack.raycast);
    // With no heartbeat, the key is left out entirely rather than written as null. The reader
    // below checks for the key, so an absent watcher is read back as absent.
    if (pack.watcher) result["watcher"] = json::toJson(*pack.watcher);
    result["recent_events"] = arrayOf(pack.recentEvents);
    return result;
}

template <>
SupportPack json::fromJson<SupportPack>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    SupportPack pack;
    // The stored number is taken as it is. Nothing here compares it against 1.
    pack.schemaVersion = reader.int64("schema_version");
    pack.generatedAt = reader.date("generated_at");
    pack.app = json::fromJson<SupportPackAppInfo>(reader.object("app"), reader.pathOf("app"));
    pack.system = json::fromJson<SupportPackSystemInfo>(reader.object("system"), reader.pathOf("system"));
    pack.workspace = json::fromJson<DoctorWorkspaceInfo>(reader.object("workspace"), reader.pathOf("workspace"));
    pack.provider = json::fromJson<DoctorProviderInfo>(reader.object("provider"), reader.pathOf("provider"));
    pack.checks = recordsOf<DoctorCheckResult>(reader, "checks");
    pack.suggestedActions = reader.stringArray("suggested_actions");
    pack.raycast = json::fromJson<SupportPackRaycastInfo>(reader.object("raycast"), reader.pathOf("raycast"));
    // A present "watcher" key is decoded, and a missing one leaves pack.watcher empty.
    if (const json::Json* watcher = reader.find("watcher")) {
        pack.watcher = json::fromJson<WatcherHeartbeat>(*watcher, reader.pathOf("watcher"));
    }
    pack.recentEvents = recordsOf<SupportEvent>(reader, "recent_events");
    return pack;
}

}  // namespace velto
