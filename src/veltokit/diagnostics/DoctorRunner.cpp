#include "veltokit/diagnostics/DoctorRunner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Collation.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/ShellQuoting.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;
using S = DoctorCheckStatus;

// "<path>" stays as written: the user is to choose a path.
constexpr const char* supportPackWriteAction =
    "Retry bundle with an explicit writable path: --bundle-path \"<path>/support-pack.json\".";

DoctorCheckResult check(const char* id, S status, std::string message,
                        std::optional<DoctorDetails> details = std::nullopt) {
    return DoctorCheckResult{id, status, std::move(message), std::move(details)};
}

// Suggested actions in first-seen order, trimmed, without blanks or repeats.
class OrderedActionSet {
public:
    void append(const std::string& action) {
        std::string trimmed = text::trim(action);
        if (trimmed.empty() || !taken_.insert(trimmed).second) return;
        actions_.push_back(std::move(trimmed));
    }
    void formUnion(const std::vector<std::string>& actions) {
        for (const std::string& action : actions) append(action);
    }
    const std::vector<std::string>& actions() const { return actions_; }

private:
    std::vector<std::string> actions_;
    std::set<std::string> taken_;
};

std::string resolveWorkspacePath(const std::optional<std::string>& explicitPath,
                                 const std::map<std::string, std::string>& environment) {
    std::string chosen;
    const auto variable = environment.find("VELTO_WORKSPACE");
    if (explicitPath && !text::isBlank(*explicitPath)) {
        chosen = *explicitPath;  // blanks only decide whether it counts; the text is used as given
    } else if (variable != environment.end() && !text::isBlank(variable->second)) {
        chosen = variable->second;
    } else {
        chosen = std::string(Workspace::defaultPath);
    }
    return Workspace(env::expandTilde(chosen)).rootURL().string();
}

bool isReadableDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::vector<fs::path> collectPromptFiles(const Workspace& workspace) {
    std::vector<fs::path> files = DirectoryWalker(workspace.rootURL()).promptFiles();
    const LocaleCollator& collator = LocaleCollator::current();
    std::stable_sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        return collator.less(a.string(), b.string());
    });
    return files;
}

// As the index records it: file names that are not UTF-8 carry U+FFFD there too.
std::string relativePath(const Workspace& workspace, const fs::path& file) {
    return text::toValidUtf8(Indexer::relativePath(workspace.rootURL(), file));
}

bool existsFollowingLinks(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<PromptIndex> loadIndex(const Workspace& workspace, bool shouldLoad, std::vector<DoctorCheckResult>& checks) {
    if (!shouldLoad) {
        checks.push_back(check("index_loadable", S::pass, "Index load check skipped because index file is missing."));
        return std::nullopt;
    }
    PromptIndex index;
    try {
        index = Indexer(workspace).loadIndex();
    } catch (const std::exception& error) {
        checks.push_back(check("index_loadable", S::fail,
                               "Index file exists but could not be loaded: " + std::string(error.what()) + "."));
        return std::nullopt;
    }
    checks.push_back(check("index_loadable", S::pass, "Index file is loadable."));
    return index;
}

std::string joined(const std::set<std::string>& items, std::string_view separator) {
    std::string result;
    for (const std::string& item : items) {
        if (!result.empty()) result += separator;
        result += item;
    }
    return result;
}

DoctorCheckResult evaluateIndexCoverage(const Workspace& workspace, const std::vector<fs::path>& promptFiles,
                                        const std::optional<PromptIndex>& index, bool workspaceExists) {
    if (!workspaceExists) {
        return check("index_coverage", S::warn, "Index coverage check skipped because workspace is unavailable.");
    }
    if (!index) return check("index_coverage", S::warn, "Index coverage check skipped because index is unavailable.");
    std::set<std::string> onDisk;
    for (const fs::path& file : promptFiles) onDisk.insert(relativePath(workspace, file));
    std::set<std::string> indexed;
    for (const PromptIndexEntry& entry : index->prompts) indexed.insert(entry.path);

    std::set<std::string> missing;
    std::set_difference(onDisk.begin(), onDisk.end(), indexed.begin(), indexed.end(),
                        std::inserter(missing, missing.end()));
    std::set<std::string> extra;
    std::set_difference(indexed.begin(), indexed.end(), onDisk.begin(), onDisk.end(), std::inserter(extra, extra.end()));
    if (missing.empty() && extra.empty()) {
        return check("index_coverage", S::pass, "Index coverage matches workspace prompt files.");
    }
    DoctorDetails details;
    if (!missing.empty()) details["missing_in_index"] = joined(missing, ",");
    if (!extra.empty()) details["extra_in_index"] = joined(extra, ",");
    return check("index_coverage", S::warn, "Index paths diverge from workspace files.", std::move(details));
}

// A file's content modification time as the system keeps it, to the nanosecond. A time
// outside the years 0001 to 9999 is no date: it counts as one that cannot be read.
std::optional<timespec> contentModificationTime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !instantFromUnixSeconds(info.st_mtim.tv_sec)) return std::nullopt;
    return info.st_mtim;
}

bool isLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

DoctorCheckResult evaluateIndexFreshness(const std::vector<fs::path>& promptFiles,
                                         const std::optional<PromptIndex>& index, bool workspaceExists) {
    if (!workspaceExists) {
        return check("index_freshness", S::warn, "Index freshness check skipped because workspace is unavailable.");
    }
    if (!index) return check("index_freshness", S::warn, "Index freshness check skipped because index is unavailable.");
    std::optional<timespec> latest;
    for (const fs::path& file : promptFiles) {
        const auto time = contentModificationTime(file);
        if (time && (!latest || isLater(*time, *latest))) latest = time;
    }
    if (!latest) return check("index_freshness", S::pass, "No promptfile timestamps available to compare.");
    // At the index's precision, whole seconds: a file saved in the second the index was
    // built is not newer than it (the save that led to a quick reindex usually is).
    if (latest->tv_sec > index->generatedAt.time_since_epoch().count()) {
        return check("index_freshness", S::warn, "Index is older than latest promptfile update.",
                     DoctorDetails{{"index_generated_at", formatIso8601(index->generatedAt)},
                                   {"latest_prompt_mtime", formatIso8601(*instantFromUnixSeconds(latest->tv_sec))}});
    }
    return check("index_freshness", S::pass, "Index freshness is up to date.");
}

struct PromptParsing {
    DoctorCheckResult check;
    // The files (and folders) to fix, each by its path below the workspace.
    std::vector<std::string> files;
};

// Fails on exactly what reindexing refuses: each file is read, checked and parsed by the
// build that reindexing runs, asked to go on past the files it cannot take. So a name the
// index cannot hold, or a folder that cannot be read, fails here too. Entries are in the
// order of the listed files, each named by its path below the workspace.
PromptParsing evaluatePromptParsing(const Workspace& workspace, bool workspaceExists) {
    if (!workspaceExists) {
        return {check("prompt_parse", S::warn, "Prompt parse check skipped because workspace is unavailable."), {}};
    }
    std::vector<Indexer::FileFailure> failures;
    std::string errors;
    try {
        failures = Indexer(workspace).buildIndexText({}, true).leftOut;
    } catch (const std::exception& error) {
        // No one file's fault (the memory ran out, say), but reindexing would fail as well.
        errors = text::toValidUtf8(error.what());
    }
    const LocaleCollator& collator = LocaleCollator::current();
    std::stable_sort(failures.begin(), failures.end(),
                     [&](const Indexer::FileFailure& a, const Indexer::FileFailure& b) {
                         return collator.less(a.file, b.file);
                     });
    PromptParsing parsing;
    for (const Indexer::FileFailure& failure : failures) {
        if (!errors.empty()) errors += " | ";
        errors += failure.path + ": " + text::toValidUtf8(failure.reason);
        parsing.files.push_back(failure.path);
    }
    parsing.check = errors.empty() ? check("prompt_parse", S::pass, "All promptfiles parsed successfully.")
                                   : check("prompt_parse", S::fail, "One or more promptfiles failed to parse.",
                                           DoctorDetails{{"errors", std::move(errors)}});
    return parsing;
}

// The first candidate at which anything exists is the folder install-defaults and the
// application take their default prompts from.
DoctorCheckResult evaluateDefaultPrompts(const std::vector<fs::path>& candidates) {
    std::string searched;
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) {
            // The folder is named in the sentence too: the one line a person reads.
            return check("default_prompts", S::pass, "Default prompts found in '" + candidate.string() + "'.",
                         DoctorDetails{{"path", candidate.string()}});
        }
        // Appended rather than "," + path: for that form GCC 12 warns at -O3 of a copy larger
        // than any object (-Wstringop-overflow), which no path comes near.
        if (!searched.empty()) searched += ',';
        searched += candidate.string();
    }
    return check("default_prompts", S::warn, "Default prompts folder not found.",
                 DoctorDetails{{"searched", searched}});
}

// `brokenFiles`: what prompt_parse names, each by its path below the workspace.
std::vector<std::string> suggestedActionsForChecks(const std::vector<DoctorCheckResult>& checks,
                                                   const std::string& workspacePath,
                                                   const std::vector<std::string>& brokenFiles = {}) {
    // Users paste these commands into a shell, an interactive one too: in single quotes a
    // "!" starts no history expansion.
    const std::string quoted = shell::singleQuoted(workspacePath);
    OrderedActionSet actions;
    for (const DoctorCheckResult& result : checks) {
        if (result.status == S::pass) continue;
        const std::string& id = result.id;
        if (id == "workspace_exists") {
            actions.append("Create or select a readable workspace path: " + quoted + ".");
            actions.append("Set the workspace explicitly: velto doctor --workspace " + quoted + " --json");
        } else if (id == "promptfiles_discovered") {
            actions.append("Create at least one .velto.md promptfile in " + quoted + ".");
        } else if (id == "index_exists" || id == "index_loadable" || id == "index_coverage" ||
                   id == "index_freshness") {
            actions.append("velto reindex --workspace " + quoted);
        } else if (id == "prompt_parse") {
            // The fault may lie anywhere in the file, or in its name or folder; the check's
            // errors say what it is. A check skipped for want of a workspace names none:
            // the workspace's own actions come first.
            for (const std::string& file : brokenFiles) actions.append("Fix or remove '" + file + "'.");
        } else if (id == "provider_resolution") {
            actions.append("Use a supported provider: --provider openai|apple|auto");
        } else if (id == "provider_credentials") {
            actions.append("Set OPENAI_API_KEY or pass --api-key <key>.");
        } else if (id == "apple_availability") {
            actions.append("Use --provider openai if Apple Intelligence is unavailable.");
        } else if (id == "default_prompts") {
            actions.append("Reinstall Velto, or pass --source <folder> to velto install-defaults.");
        } else if (id == "provider_probe") {
            actions.append("Verify --base-url and credentials, then retry --probe-provider.");
        } else if (id == "support_pack_write") {
            actions.append(supportPackWriteAction);
        }
    }
    return actions.actions();
}

DoctorSummary summarize(const std::vector<DoctorCheckResult>& checks) {
    DoctorSummary summary;
    for (const DoctorCheckResult& result : checks) {
        switch (result.status) {
            case S::pass: ++summary.pass; break;
            case S::warn: ++summary.warn; break;
            case S::fail: ++summary.fail; break;
        }
    }
    return summary;
}

}  // namespace

DoctorContext DoctorContext::system() {
    DoctorContext context;
    context.now = currentInstant;
    context.supportPack = SupportPackSources::system();
    context.defaultPromptsCandidates = DefaultPromptInstaller::bundledSourceCandidates();
    return context;
}

DoctorReport DoctorRunner::run(const DoctorRequest& request) { return run(request, DoctorContext::system()); }

DoctorReport DoctorRunner::run(const DoctorRequest& request, const DoctorContext& context) {
    const std::string workspacePath = resolveWorkspacePath(request.workspacePath, request.environment);
    const Workspace workspace{fs::path(workspacePath)};
    const bool workspaceExists = isReadableDirectory(workspacePath);

    std::vector<fs::path> promptFiles;
    if (workspaceExists) {
        try {
            promptFiles = collectPromptFiles(workspace);
        } catch (const std::exception&) {
            promptFiles.clear();
        }
    }
    const bool indexExists = existsFollowingLinks(workspace.indexURL());

    std::vector<DoctorCheckResult> checks;
    checks.push_back(workspaceExists
                         ? check("workspace_exists", S::pass, "Workspace is accessible.")
                         : check("workspace_exists", S::fail,
                                 "Workspace does not exist or is not readable at " + workspacePath + "."));
    const std::string count = std::to_string(promptFiles.size());
    checks.push_back(promptFiles.empty()
                         ? check("promptfiles_discovered", S::warn, "No .velto.md files were found in the workspace.",
                                 DoctorDetails{{"count", "0"}})
                         : check("promptfiles_discovered", S::pass, "Discovered " + count + " promptfile(s).",
                                 DoctorDetails{{"count", count}}));
    checks.push_back(indexExists ? check("index_exists", S::pass, "Workspace index exists.")
                                 : check("index_exists", S::warn, "Workspace index is missing at cache/index.v1.json."));
    const std::optional<PromptIndex> index = loadIndex(workspace, indexExists && workspaceExists, checks);
    checks.push_back(evaluateIndexCoverage(workspace, promptFiles, index, workspaceExists));
    checks.push_back(evaluateIndexFreshness(promptFiles, index, workspaceExists));
    PromptParsing parsing = evaluatePromptParsing(workspace, workspaceExists);
    checks.push_back(std::move(parsing.check));

    const ProviderResolution resolution = DoctorProvider::resolveProvider(request, request.environment);
    checks.push_back(resolution.providerResolutionCheck);
    checks.push_back(resolution.providerCredentialsCheck);
    checks.push_back(resolution.appleAvailabilityCheck);
    checks.push_back(evaluateDefaultPrompts(context.defaultPromptsCandidates));
    if (request.probeProvider) {
        checks.push_back(DoctorProvider::probeProvider(resolution, context.httpClient, context.probeTimeout));
    }

    OrderedActionSet actions;
    actions.formUnion(suggestedActionsForChecks(checks, workspacePath, parsing.files));

    std::optional<std::string> supportPackPath;
    if (request.bundle) {
        SupportPackSources sources = context.supportPack;
        sources.now = context.now;
        try {
            const SupportPack pack = SupportPackBuilder::buildSupportPack(workspace, workspaceExists,
                                                                          resolution.providerInfo, checks,
                                                                          actions.actions(), sources);
            supportPackPath = SupportPackBuilder::writeSupportPack(pack, workspace, request.bundlePath,
                                                                   workspaceExists, sources);
            actions.append("Share support pack: " + *supportPackPath);
        } catch (const std::exception& error) {
            checks.push_back(check("support_pack_write", S::fail,
                                   "Failed to write support pack: " + std::string(error.what())));
            actions.formUnion(suggestedActionsForChecks({checks.back()}, workspacePath));
        }
    }

    const DoctorSummary summary = summarize(checks);
    // A workspace reported missing is left so: the log would make it (and then pass the
    // next run).
    if (workspaceExists && (summary.warn > 0 || summary.fail > 0)) {
        SupportEventLogger::appendEvent(
            workspace, SupportEvent{context.now(), "doctor", summary.fail > 0 ? "error" : "warn",
                                    "Doctor completed with " + std::to_string(summary.fail) + " fail(s) and " +
                                        std::to_string(summary.warn) + " warning(s).",
                                    std::map<std::string, std::string>{{"workspace_path", workspacePath},
                                                                       {"fails", std::to_string(summary.fail)},
                                                                       {"warns", std::to_string(summary.warn)}}});
    }

    DoctorReport report;
    report.ok = summary.fail == 0;
    report.summary = summary;
    report.workspace = DoctorWorkspaceInfo{workspacePath, workspaceExists, static_cast<std::int64_t>(promptFiles.size())};
    report.provider = resolution.providerInfo;
    report.checks = std::move(checks);
    report.suggestedActions = actions.actions();
    report.supportPackPath = supportPackPath;
    return report;
}

}  // namespace velto
