/*
 * Converts the doctor's check statuses to and from their lower-case text, and turns each doctor
 * record into JSON and back. Each toJson builds an object one key at a time. Each fromJson reads
 * the same keys through an ObjectReader rooted at the given path, so a decode error names where it
 * happened. The DoctorReport encoder and decoder hand the summary, workspace, provider and each
 * check to the matching per-record functions, passing nested paths built with pathOf and
 * pathAppending.
 */
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/DoctorModels.hpp"

#include <array>
#include <utility>

#include "veltokit/diagnostics/StringMapJson.hpp"

namespace velto {
namespace {

// Both directions search this one table, so a status added here becomes readable and writable at
// once; each lookup is a linear scan of the three pairs.
constexpr std::array<std::pair<DoctorCheckStatus, std::string_view>, 3> kRawValues = {{
    {DoctorCheckStatus::pass, "pass"},
    {DoctorCheckStatus::warn, "warn"},
    {DoctorCheckStatus::fail, "fail"},
}};

}  // namespace

// The comparison is exact and case-sensitive: "Pass" or " pass" gives nullopt.
std::optional<DoctorCheckStatus> doctorCheckStatusFromRawValue(std::string_view raw) {
    for (const auto& [status, text] : kRawValues) {
        if (text == raw) return status;
    }
    return std::nullopt;
}

// An empty view comes back only for a status not in the table; toJson would then write "status" as
// "", which fromJson turns away as an invalid raw value.
std::string_view rawValue(DoctorCheckStatus status) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == status) return text;
    }
    return {};
}

json::Json json::toJson(const DoctorCheckResult& check) {
    json::Json result = json::Json::object();
    result["id"] = check.id;
    result["status"] = std::string(rawValue(check.status));
    result["message"] = check.message;
    // Only a present map is written, so an empty map still appears as {} while an absent one
    // leaves no "details" key.
    if (check.details) result["details"] = json::stringMapToJson(*check.details);
    return result;
}

template <>
DoctorCheckResult json::fromJson<DoctorCheckResult>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    DoctorCheckResult check;
    check.id = reader.string("id");
    // The status is read as plain text first, so an unknown value can be reported with its own
    // text at the path of "status".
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

json::Json json::toJson(const DoctorSummary& summary) {
    json::Json result = json::Json::object();
    result["pass"] = summary.pass;
    result["warn"] = summary.warn;
    result["fail"] = summary.fail;
    return result;
}

template <>
DoctorSummary json::fromJson<DoctorSummary>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    // A braced list runs its reads left to right in member order, so a missing "pass" is reported
    // before a missing "warn".
    return DoctorSummary{reader.int64("pass"), reader.int64("warn"), reader.int64("fail")};
}

json::Json json::toJson(const DoctorWorkspaceInfo& workspace) {
    json::Json result = json::Json::object();
    result["path"] = workspace.path;
    result["exists"] = workspace.exists;
    result["promptfile_count"] = workspace.promptfileCount;
    return result;
}

template <>
DoctorWorkspaceInfo json::fromJson<DoctorWorkspaceInfo>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    // The key "promptfile_count" fills promptfileCount; the initializer order must match the
    // struct's order: path, exists, promptfileCount.
    return DoctorWorkspaceInfo{reader.string("path"), reader.boolean("exists"), reader.int64("promptfile_count")};
}

json::Json json::toJson(const DoctorProviderInfo& provider) {
    json::Json result = json::Json::object();
    result["requested"] = provider.requested;
    result["resolved"] = provider.resolved;
    result["source"] = provider.source;
    result["model"] = provider.model;
    result["base_url"] = provider.baseURL;
    return result;
}

template <>
DoctorProviderInfo json::fromJson<DoctorProviderInfo>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    // The five strings go in declaration order, with "base_url" filling baseURL.
    return DoctorProviderInfo{reader.string("requested"), reader.string("resolved"), reader.string("source"),
                              reader.string("model"), reader.string("base_url")};
}

json::Json json::toJson(const DoctorReport& report) {
    json::Json result = json::Json::object();
    result["ok"] = report.ok;
    result["summary"] = json::toJson(report.summary);
    result["workspace"] = json::toJson(report.workspace);
    result["provider"] = json::toJson(report.provider);
    json::Json checkList = json::Json::array();
    // Checks are written in report order, and the decoder below rebuilds them in that same order.
    for (const DoctorCheckResult& check : report.checks) checkList.push_back(json::toJson(check));
    result["checks"] = std::move(checkList);
    result["suggested_actions"] = json::Json(report.suggestedActions);
    if (report.supportPackPath) result["support_pack_path"] = *report.supportPackPath;
    return result;
}

template <>
DoctorReport json::fromJson<DoctorReport>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    DoctorReport report;
    report.ok = reader.boolean("ok");
    // Each nested record is decoded under its own path, so an error inside the summary is reported
    // below "summary" and not at the report's root.
    report.summary = json::fromJson<DoctorSummary>(reader.object("summary"), reader.pathOf("summary"));
    report.workspace = json::fromJson<DoctorWorkspaceInfo>(reader.object("workspace"), reader.pathOf("workspace"));
    report.provider = json::fromJson<DoctorProviderInfo>(reader.object("provider"), reader.pathOf("provider"));
    const json::Json& checkList = reader.array("checks");
    std::size_t index = 0;
    for (const json::Json& element : checkList) {
        // The post-increment uses the index before raising it, so the first element's path ends in
        // 0.
        report.checks.push_back(
            json::fromJson<DoctorCheckResult>(element, json::pathAppending(reader.pathOf("checks"), index++)));
    }
    report.suggestedActions = reader.stringArray("suggested_actions");
    // A missing key leaves the path absent, matching the encoder, which writes it only when
    // present.
    report.supportPackPath = reader.optionalString("support_pack_path");
    return report;
}

}  // namespace velto
