#include "veltokit/diagnostics/SupportPack.hpp"

#include <utility>

namespace velto {

namespace {

template <typename Record>
std::vector<Record> recordsOf(const json::ObjectReader& reader, std::string_view key) {
    std::vector<Record> records;
    const std::string path = reader.pathOf(key);
    std::size_t index = 0;
    for (const json::Json& element : reader.array(key)) {
        records.push_back(Record::fromJson(element, json::pathAppending(path, index++)));
    }
    return records;
}

template <typename Record>
json::Json arrayOf(const std::vector<Record>& records) {
    json::Json result = json::Json::array();
    for (const Record& record : records) result.push_back(record.toJson());
    return result;
}

}  // namespace

json::Json SupportPackAppInfo::toJson() const {
    json::Json result = json::Json::object();
    result["app_version"] = appVersion;
    result["cli_version"] = cliVersion;
    result["build"] = build;
    return result;
}

SupportPackAppInfo SupportPackAppInfo::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return SupportPackAppInfo{reader.string("app_version"), reader.string("cli_version"), reader.string("build")};
}

json::Json SupportPackSystemInfo::toJson() const {
    json::Json result = json::Json::object();
    result["macos_version"] = macOSVersion;
    result["architecture"] = architecture;
    return result;
}

SupportPackSystemInfo SupportPackSystemInfo::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return SupportPackSystemInfo{reader.string("macos_version"), reader.string("architecture")};
}

json::Json SupportPackRaycastInfo::toJson() const {
    json::Json result = json::Json::object();
    result["cli_path_candidates"] = json::Json(cliPathCandidates);
    result["existing_cli_paths"] = json::Json(existingCLIPaths);
    result["path_has_velto_binary"] = pathHasVeltoBinary;
    return result;
}

SupportPackRaycastInfo SupportPackRaycastInfo::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return SupportPackRaycastInfo{reader.stringArray("cli_path_candidates"), reader.stringArray("existing_cli_paths"),
                                  reader.boolean("path_has_velto_binary")};
}

json::Json SupportPack::toJson() const {
    json::Json result = json::Json::object();
    result["schema_version"] = schemaVersion;
    result["generated_at"] = formatIso8601(generatedAt);
    result["app"] = app.toJson();
    result["system"] = system.toJson();
    result["workspace"] = workspace.toJson();
    result["provider"] = provider.toJson();
    result["checks"] = arrayOf(checks);
    result["suggested_actions"] = json::Json(suggestedActions);
    result["raycast"] = raycast.toJson();
    if (watcher) result["watcher"] = watcher->toJson();
    result["recent_events"] = arrayOf(recentEvents);
    return result;
}

SupportPack SupportPack::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    SupportPack pack;
    pack.schemaVersion = reader.int64("schema_version");
    pack.generatedAt = reader.date("generated_at");
    pack.app = SupportPackAppInfo::fromJson(reader.object("app"), reader.pathOf("app"));
    pack.system = SupportPackSystemInfo::fromJson(reader.object("system"), reader.pathOf("system"));
    pack.workspace = DoctorWorkspaceInfo::fromJson(reader.object("workspace"), reader.pathOf("workspace"));
    pack.provider = DoctorProviderInfo::fromJson(reader.object("provider"), reader.pathOf("provider"));
    pack.checks = recordsOf<DoctorCheckResult>(reader, "checks");
    pack.suggestedActions = reader.stringArray("suggested_actions");
    pack.raycast = SupportPackRaycastInfo::fromJson(reader.object("raycast"), reader.pathOf("raycast"));
    if (const json::Json* watcher = reader.find("watcher")) {
        pack.watcher = WatcherHeartbeat::fromJson(*watcher, reader.pathOf("watcher"));
    }
    pack.recentEvents = recordsOf<SupportEvent>(reader, "recent_events");
    return pack;
}

}  // namespace velto
