/*
 * Gathers the facts for a support pack and writes the pack as pretty-printed JSON. Facts about the
 * clock, the operating system, the running program and file existence come through
 * SupportPackSources, so each can be replaced one member at a time. The PATH search and the TMPDIR
 * lookup, however, read the process environment directly. buildSupportPack combines the caller's
 * doctor checks with the watcher heartbeat and recent events read from the workspace.
 * writeSupportPack then chooses among an explicit path, the workspace's cache/support, and a
 * private temporary folder. Each of the two methods calls sources.now() on its own, so the time in
 * the file name can differ from generated_at.
 */
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportPackBuilder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "veltokit/VeltoKit.hpp"
#include "veltokit/diagnostics/SupportEventLogger.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/SystemInfo.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

// Uses stat, so a dangling symbolic link counts as missing.
bool existsFollowingLinks(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectoryFollowingLinks(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path of a file URL made from `text`: relative texts are taken against the current
// folder and trailing "/" dropped.
std::string fileURLPath(const std::string& text) {
    // If the current folder cannot be read, a relative text is kept relative. Example: "packs/" in
    // "/home/u" gives "/home/u/packs". An empty text gives "/home/u/" and then "/home/u", while
    // "/" stays "/".
    std::string path = text;
    if (path.empty() || path.front() != '/') {
        std::error_code error;
        const fs::path cwd = fs::current_path(error);
        if (!error) path = (cwd / path).string();
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Creates `folder` for this user alone, or accepts it when it already is a real folder
// owned by this user. The temporary folder is shared on Linux: anybody could have put a
// folder or a link there first to read or redirect packs.
void ensurePrivateFolder(const fs::path& folder) {
    // Only the last component is made private; its parents are created the ordinary way.
    if (folder.has_parent_path()) files::createDirectories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // chmod sets exactly 0700 after mkdir, because the umask may have removed bits from the
        // mode that mkdir requested.
        if (::chmod(folder.c_str(), 0700) != 0) throw PlatformError::fromErrno("Cannot create folder", folder.string(), errno);
        return;
    }
    if (errno != EEXIST) throw PlatformError::fromErrno("Cannot create folder", folder.string(), errno);
    struct stat info {};
    // lstat does not follow a link, so a link at this path is seen as a non-folder and rejected
    // with ENOTDIR. A folder owned by someone else is rejected with EPERM.
    if (::lstat(folder.c_str(), &info) != 0) throw PlatformError::fromErrno("Cannot use folder", folder.string(), errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        throw PlatformError("Cannot use folder '" + folder.string() +
                                "': it is not a folder owned by the current user",
                            S_ISDIR(info.st_mode) ? EPERM : ENOTDIR, folder.string());
    }
}

// Only the first check with this id counts. Missing details, a missing "count", or text that does
// not parse all give 0. Example: "7" gives 7 and "seven" gives 0.
std::int64_t promptfileCountOf(const std::vector<DoctorCheckResult>& checks) {
    for (const DoctorCheckResult& check : checks) {
        if (check.id != "promptfiles_discovered") continue;
        if (!check.details) return 0;
        const auto count = check.details->find("count");
        if (count == check.details->end()) return 0;
        return parseInt64(count->second).value_or(0);
    }
    return 0;
}

// With the empty map that system() leaves, both app_version and build become buildVersion.
std::string versionFor(const std::string& key, const std::map<std::string, std::string>& mainBundle) {
    if (auto found = mainBundle.find(key); found != mainBundle.end()) return found->second;
    return std::string(SupportPackBuilder::buildVersion);
}

}  // namespace

// runningExecutable is read once, here. The other members are functions that read their facts when
// they are called.
SupportPackSources SupportPackSources::system() {
    SupportPackSources sources;
    sources.now = currentInstant;
    sources.operatingSystemVersion = [] { return systeminfo::operatingSystemVersion(); };
    sources.machineArchitecture = [] { return systeminfo::machineArchitecture(); };
    sources.runningExecutable = env::executablePath();
    sources.fileExists = existsFollowingLinks;
    sources.temporaryDirectory = [] { return SupportPackBuilder::temporaryDirectory(); };
    return sources;
}

SupportPackAppInfo SupportPackBuilder::gatherAppInfo(const SupportPackSources& sources) {
    // cli_version is always the library's own version and never comes from the bundle map.
    return SupportPackAppInfo{versionFor("CFBundleShortVersionString", sources.mainBundleInfo),
                              std::string(VeltoKit::version), versionFor("CFBundleVersion", sources.mainBundleInfo)};
}

// Duplicates are removed with a linear search, and first-seen order is kept. Example: for
// "/usr/local/bin/velto-app", "/usr/local/bin/velto" is already present and is skipped, and the
// program itself is skipped because of its name.
std::vector<std::string> SupportPackBuilder::cliPathCandidates(const std::optional<std::string>& runningExecutable) {
    std::vector<std::string> candidates;
    const auto add = [&](std::string candidate) {
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
            candidates.push_back(std::move(candidate));
        }
    };
    for (std::string_view candidate : cliPathCandidateTexts) add(env::expandTilde(candidate));
    if (runningExecutable && !runningExecutable->empty()) {
        const fs::path program(*runningExecutable);
        add((program.parent_path() / "velto").string());
        if (program.filename() != "velto-app") add(program.string());
    }
    return candidates;
}

bool SupportPackBuilder::isExecutableOnPATH(std::string_view name) {
    const auto path = env::nonEmptyValue("PATH");
    if (!path) return false;
    std::string_view rest = *path;
    // Splits PATH at ':' and skips empty pieces. Relative pieces are resolved against the current
    // folder: "/usr/bin::bin" checks "/usr/bin", then "<cwd>/bin". When no colon is left, rest
    // becomes empty and the loop ends.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view piece = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (piece.empty()) continue;
        const std::string candidate = fileURLPath(std::string(piece)) + "/" + std::string(name);
        struct stat info {};
        // access() alone would accept a folder, and root passes it for any file with an x bit.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

fs::path SupportPackBuilder::temporaryDirectory() {
    if (auto tmp = env::nonEmptyValue("TMPDIR")) return *tmp;
    return "/tmp";
}

// Touches the disk only to read the heartbeat and recent events. workspaceExists is taken from the
// caller as given and is not checked here.
SupportPack SupportPackBuilder::buildSupportPack(const Workspace& workspace, bool workspaceExists,
                                                 const DoctorProviderInfo& providerInfo,
                                                 const std::vector<DoctorCheckResult>& checks,
                                                 const std::vector<std::string>& suggestedActions,
                                                 const SupportPackSources& sources) {
    SupportPack pack;
    pack.schemaVersion = 1;
    pack.generatedAt = sources.now();
    pack.app = gatherAppInfo(sources);
    pack.system.macOSVersion = sources.operatingSystemVersion();
    pack.system.architecture = sources.machineArchitecture();
    pack.workspace = DoctorWorkspaceInfo{workspace.rootURL().string(), workspaceExists, promptfileCountOf(checks)};
    pack.provider = providerInfo;
    pack.checks = checks;
    pack.suggestedActions = suggestedActions;
    pack.raycast.cliPathCandidates = cliPathCandidates(sources.runningExecutable);
    // Keeps the candidates for which sources.fileExists is true, in candidate order.
    for (const std::string& candidate : pack.raycast.cliPathCandidates) {
        if (sources.fileExists(candidate)) pack.raycast.existingCLIPaths.push_back(candidate);
    }
    // Looks in the real process PATH, even when the sources are replaced.
    pack.raycast.pathHasVeltoBinary = isExecutableOnPATH("velto");
    pack.watcher = SupportEventLogger::readWatcherHeartbeat(workspace);
    pack.recentEvents = SupportEventLogger::readRecentEvents(workspace, recentEventCount);
    return pack;
}

std::string SupportPackBuilder::writeSupportPack(const SupportPack& pack, const Workspace& workspace,
                                                 const std::optional<std::string>& explicitPath, bool workspaceExists,
                                                 const SupportPackSources& sources) {
    // The name has whole-second precision, so two packs written in one second share it.
    const std::string fileName = "support-pack-" + formatIso8601ForFileName(sources.now()) + ".json";
    fs::path target;
    if (explicitPath && !text::isBlank(*explicitPath)) {
        // The place the user named, links and all.
        const std::string path = fileURLPath(env::expandTilde(*explicitPath));
        // If an existing folder is named (links followed), the file goes inside it. Otherwise the
        // path itself is the file, and its parent folders are created.
        target = isDirectoryFollowingLinks(path) ? fs::path(path) / fileName : fs::path(path);
        if (target.has_parent_path()) files::createDirectories(target.parent_path());
    } else if (workspaceExists) {
        // Never through a link for cache/ or cache/support/, which may lead out of the workspace.
        const files::WritableFolder folder = files::openFolderBelow(workspace.rootURL(), {"cache", "support"});
        // Writes through the opened folder handle rather than by a path built again, so the file
        // lands in the folder that openFolderBelow opened. This branch returns here.
        files::writeAtomically(folder, fileName, json::write(json::toJson(pack), json::Style::pretty));
        return (folder.path() / fileName).string();
    } else {
        const fs::path folder = sources.temporaryDirectory() / "velto-support";
        ensurePrivateFolder(folder);
        target = folder / fileName;
    }
    // Both remaining branches write the same pretty JSON as the workspace branch, replacing any
    // file with the same name.
    files::writeAtomically(target, json::write(json::toJson(pack), json::Style::pretty));
    return target.string();
}

}  // namespace velto
