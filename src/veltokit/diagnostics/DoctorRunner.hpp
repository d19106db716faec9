#pragma once

// Diagnoses a set-up in one call: workspace, Promptfiles, index, provider, an optional
// provider probe and an optional support pack.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "veltokit/diagnostics/DoctorModels.hpp"
#include "veltokit/diagnostics/DoctorProvider.hpp"
#include "veltokit/diagnostics/SupportPackBuilder.hpp"
#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto {

// What a run reads from outside the request. system() gives the real clock, the
// process-wide HTTP client, a 5-second probe limit and the real pack sources; tests
// replace members.
struct DoctorContext {
    std::function<Instant()> now;  // the event's time, the pack's date and its file name
    std::shared_ptr<HttpClient> httpClient;  // null: defaultHttpClient()
    std::chrono::milliseconds probeTimeout = DoctorProvider::probeTimeout;
    SupportPackSources supportPack;  // its `now` is replaced by the one above
    // Where the default prompts may lie, in the order tried; the first that exists is the
    // folder in use (DefaultPromptInstaller::bundledSourceCandidates()).
    std::vector<std::filesystem::path> defaultPromptsCandidates;

    static DoctorContext system();
};

class DoctorRunner {
public:
    DoctorRunner() = delete;

    // Runs the eleven checks in their fixed order (workspace_exists, promptfiles_discovered,
    // index_exists, index_loadable, index_coverage, index_freshness, prompt_parse,
    // provider_resolution, provider_credentials, apple_availability, default_prompts), then
    // provider_probe when asked and support_pack_write when a requested pack could not be
    // written. default_prompts names the folder of default prompts in use. prompt_parse
    // fails on every file (or folder that cannot be read) that reindexing would refuse,
    // and a suggested action names each of them.
    // Every problem becomes a check: it never throws and prints nothing. Appends one
    // support event to the workspace's log when a check warned or failed, unless the
    // workspace is missing or unreadable: nothing is written into a workspace it reports
    // missing, and nothing makes it. Blocks for the probe's request only.
    static DoctorReport run(const DoctorRequest& request);
    static DoctorReport run(const DoctorRequest& request, const DoctorContext& context);
};

}  // namespace velto
