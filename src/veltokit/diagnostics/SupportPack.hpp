#pragma once

// The support pack: one JSON file (schema version 1) a user hands to whoever helps them.
// It never holds a key or a token. It does hold the provider's model and base URL, from the
// options or the environment, the URL without its user info, query or fragment. Its JSON
// form is in diagnostics/DiagnosticsCodec.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/diagnostics/DoctorModels.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto {

struct SupportPackAppInfo {
    std::string appVersion;  // "app_version"
    std::string cliVersion;  // "cli_version"
    std::string build;       // "build"
    friend bool operator==(const SupportPackAppInfo&, const SupportPackAppInfo&) = default;
};

struct SupportPackSystemInfo {
    // The operating system's own version text. The key stays "macos_version" on every
    // system: it is part of the file format.
    std::string macOSVersion;
    std::string architecture;  // the kernel's machine name ("x86_64", "aarch64", "arm64"), or "unknown"
    friend bool operator==(const SupportPackSystemInfo&, const SupportPackSystemInfo&) = default;
};

// Where the outside launcher extension looks for the command-line tool.
struct SupportPackRaycastInfo {
    std::vector<std::string> cliPathCandidates;  // "cli_path_candidates"
    std::vector<std::string> existingCLIPaths;   // "existing_cli_paths"
    bool pathHasVeltoBinary = false;             // "path_has_velto_binary"
    friend bool operator==(const SupportPackRaycastInfo&, const SupportPackRaycastInfo&) = default;
};

struct SupportPack {
    std::int64_t schemaVersion = 1;          // "schema_version"
    Instant generatedAt;                     // "generated_at", whole seconds with "Z"
    SupportPackAppInfo app;
    SupportPackSystemInfo system;
    DoctorWorkspaceInfo workspace;
    DoctorProviderInfo provider;
    std::vector<DoctorCheckResult> checks;
    std::vector<std::string> suggestedActions;  // "suggested_actions"
    SupportPackRaycastInfo raycast;
    std::optional<WatcherHeartbeat> watcher;    // omitted when absent, never null
    std::vector<SupportEvent> recentEvents;     // "recent_events", oldest first
    friend bool operator==(const SupportPack&, const SupportPack&) = default;
};

}  // namespace velto
