#include "veltokit/diagnostics/DoctorModels.hpp"

#include <array>
#include <utility>

#include "veltokit/diagnostics/StringMapJson.hpp"

namespace velto {
namespace {

constexpr std::array<std::pair<DoctorCheckStatus, std::string_view>, 3> kRawValues = {{
    {DoctorCheckStatus::pass, "pass"},
    {DoctorCheckStatus::warn, "warn"},
    {DoctorCheckStatus::fail, "fail"},
}};

}  // namespace

std::optional<DoctorCheckStatus> doctorCheckStatusFromRawValue(std::string_view raw) {
    for (const auto& [status, text] : kRawValues) {
        if (text == raw) return status;
    }
    return std::nullopt;
}

std::string_view rawValue(DoctorCheckStatus status) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == status) return text;
    }
    return {};
}

json::Json DoctorCheckResult::toJson() const {
    json::Json result = json::Json::object();
    result["id"] = id;
    result["status"] = std::string(rawValue(status));
    result["message"] = message;
    if (details) result["details"] = json::stringMapToJson(*details);
    return result;
}

DoctorCheckResult DoctorCheckResult::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    DoctorCheckResult check;
    check.id = reader.string("id");
    const std::string raw = reader.string("status");
    const auto status = doctorCheckStatusFromRawValue(raw);
    if (!status) {
        throw json::DecodeError::invalidRawValue(reader.pathOf("status"), "DoctorCheckStatus", raw);
    }
    check.status = *status;
    check.message = reader.string("message");
    check.details = json::optionalStringMap(reader, "details");
    return check;
}

json::Json DoctorSummary::toJson() const {
    json::Json result = json::Json::object();
    result["pass"] = pass;
    result["warn"] = warn;
    result["fail"] = fail;
    return result;
}

DoctorSummary DoctorSummary::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return DoctorSummary{reader.int64("pass"), reader.int64("warn"), reader.int64("fail")};
}

json::Json DoctorWorkspaceInfo::toJson() const {
    json::Json result = json::Json::object();
    result["path"] = path;
    result["exists"] = exists;
    result["promptfile_count"] = promptfileCount;
    return result;
}

DoctorWorkspaceInfo DoctorWorkspaceInfo::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return DoctorWorkspaceInfo{reader.string("path"), reader.boolean("exists"), reader.int64("promptfile_count")};
}

json::Json DoctorProviderInfo::toJson() const {
    json::Json result = json::Json::object();
    result["requested"] = requested;
    result["resolved"] = resolved;
    result["source"] = source;
    result["model"] = model;
    result["base_url"] = baseURL;
    return result;
}

DoctorProviderInfo DoctorProviderInfo::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return DoctorProviderInfo{reader.string("requested"), reader.string("resolved"), reader.string("source"),
                              reader.string("model"), reader.string("base_url")};
}

json::Json DoctorReport::toJson() const {
    json::Json result = json::Json::object();
    result["ok"] = ok;
    result["summary"] = summary.toJson();
    result["workspace"] = workspace.toJson();
    result["provider"] = provider.toJson();
    json::Json checkList = json::Json::array();
    for (const DoctorCheckResult& check : checks) checkList.push_back(check.toJson());
    result["checks"] = std::move(checkList);
    result["suggested_actions"] = json::Json(suggestedActions);
    if (supportPackPath) result["support_pack_path"] = *supportPackPath;
    return result;
}

DoctorReport DoctorReport::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    DoctorReport report;
    report.ok = reader.boolean("ok");
    report.summary = DoctorSummary::fromJson(reader.object("summary"), reader.pathOf("summary"));
    report.workspace = DoctorWorkspaceInfo::fromJson(reader.object("workspace"), reader.pathOf("workspace"));
    report.provider = DoctorProviderInfo::fromJson(reader.object("provider"), reader.pathOf("provider"));
    const json::Json& checkList = reader.array("checks");
    std::size_t index = 0;
    for (const json::Json& element : checkList) {
        report.checks.push_back(
            DoctorCheckResult::fromJson(element, json::pathAppending(reader.pathOf("checks"), index++)));
    }
    report.suggestedActions = reader.stringArray("suggested_actions");
    report.supportPackPath = reader.optionalString("support_pack_path");
    return report;
}

}  // namespace velto
