#pragma once

// The doctor's request and report. The report's JSON form is the doctor's machine
// interface (`velto doctor --json`) and is embedded unchanged in support packs; it is in
// diagnostics/DiagnosticsCodec.hpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

enum class DoctorCheckStatus { pass, warn, fail };

// Exactly "pass", "warn" or "fail" (lower case); anything else gives no status.
std::optional<DoctorCheckStatus> doctorCheckStatusFromRawValue(std::string_view raw);
std::string_view rawValue(DoctorCheckStatus status);

using DoctorDetails = std::map<std::string, std::string>;

struct DoctorCheckResult {
    std::string id;
    DoctorCheckStatus status = DoctorCheckStatus::pass;
    std::string message;
    // Absent and empty differ: an empty map is written as {}, an absent one not at all.
    std::optional<DoctorDetails> details;
    friend bool operator==(const DoctorCheckResult&, const DoctorCheckResult&) = default;
};

struct DoctorSummary {
    std::int64_t pass = 0;
    std::int64_t warn = 0;
    std::int64_t fail = 0;
    friend bool operator==(const DoctorSummary&, const DoctorSummary&) = default;
};

struct DoctorWorkspaceInfo {
    std::string path;
    bool exists = false;
    std::int64_t promptfileCount = 0;  // "promptfile_count"
    friend bool operator==(const DoctorWorkspaceInfo&, const DoctorWorkspaceInfo&) = default;
};

struct DoctorProviderInfo {
    std::string requested;
    std::string resolved;
    std::string source;  // "flag", "env" or "default"
    std::string model;
    std::string baseURL;  // "base_url"
    friend bool operator==(const DoctorProviderInfo&, const DoctorProviderInfo&) = default;
};

struct DoctorReport {
    bool ok = true;
    DoctorSummary summary;
    DoctorWorkspaceInfo workspace;
    DoctorProviderInfo provider;
    std::vector<DoctorCheckResult> checks;
    std::vector<std::string> suggestedActions;    // "suggested_actions"
    std::optional<std::string> supportPackPath;   // "support_pack_path", omitted when absent

    // Reads the summary only, never `ok` or the checks.
    bool hasFailingChecks() const noexcept { return summary.fail > 0; }
    friend bool operator==(const DoctorReport&, const DoctorReport&) = default;
};

// What to diagnose. Blank texts count as absent; see DoctorRunner for the fallbacks.
struct DoctorRequest {
    std::optional<std::string> workspacePath;
    std::optional<std::string> provider;
    std::optional<std::string> apiKey;  // never copied into a report, pack or event
    std::optional<std::string> model;
    std::optional<std::string> baseURL;
    bool probeProvider = false;
    bool bundle = false;
    std::optional<std::string> bundlePath;
    // The variables consulted instead of the process environment (VELTO_WORKSPACE,
    // VELTO_PROVIDER, VELTO_OPENAI_API_KEY, OPENAI_API_KEY, VELTO_OPENAI_MODEL,
    // VELTO_OPENAI_BASE_URL).
    std::map<std::string, std::string> environment;
    friend bool operator==(const DoctorRequest&, const DoctorRequest&) = default;
};

}  // namespace velto
