#pragma once

// The JSON form of the diagnostics records: `velto doctor --json`, support packs, the
// support event log and the watcher status. Include this where JSON is read or written.

#include <string>

#include "veltokit/diagnostics/DoctorModels.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/diagnostics/SupportPack.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::json {

// "details" (when present), "id", "message", "status".
Json toJson(const DoctorCheckResult& check);
template <>
DoctorCheckResult fromJson<DoctorCheckResult>(const Json& value, const std::string& path);

Json toJson(const DoctorSummary& summary);
template <>
DoctorSummary fromJson<DoctorSummary>(const Json& value, const std::string& path);

Json toJson(const DoctorWorkspaceInfo& workspace);
template <>
DoctorWorkspaceInfo fromJson<DoctorWorkspaceInfo>(const Json& value, const std::string& path);

Json toJson(const DoctorProviderInfo& provider);
template <>
DoctorProviderInfo fromJson<DoctorProviderInfo>(const Json& value, const std::string& path);

Json toJson(const DoctorReport& report);
template <>
DoctorReport fromJson<DoctorReport>(const Json& value, const std::string& path);

// "level", "message", "metadata" (when present), "source", "timestamp" (whole seconds, "Z").
Json toJson(const SupportEvent& event);
// Dates: internet date-times ("Z" or an offset, no fraction).
template <>
SupportEvent fromJson<SupportEvent>(const Json& value, const std::string& path);
// What fromJson<SupportEvent> reads of a line of the event log.
const Shape& supportEventShape();

Json toJson(const WatcherHeartbeat& heartbeat);
template <>
WatcherHeartbeat fromJson<WatcherHeartbeat>(const Json& value, const std::string& path);
// What fromJson<WatcherHeartbeat> reads of the watcher status.
const Shape& watcherHeartbeatShape();

Json toJson(const SupportPackAppInfo& app);
template <>
SupportPackAppInfo fromJson<SupportPackAppInfo>(const Json& value, const std::string& path);

Json toJson(const SupportPackSystemInfo& system);
template <>
SupportPackSystemInfo fromJson<SupportPackSystemInfo>(const Json& value, const std::string& path);

Json toJson(const SupportPackRaycastInfo& raycast);
template <>
SupportPackRaycastInfo fromJson<SupportPackRaycastInfo>(const Json& value, const std::string& path);

Json toJson(const SupportPack& pack);
// Every member but "watcher" is required; a nested record that fails its own rules
// fails the whole pack.
template <>
SupportPack fromJson<SupportPack>(const Json& value, const std::string& path);

}  // namespace velto::json
