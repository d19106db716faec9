#pragma once

// Gathers a support pack's facts and writes the pack file.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/Workspace.hpp"
#include "veltokit/diagnostics/DoctorModels.hpp"
#include "veltokit/diagnostics/SupportPack.hpp"
#include "veltokit/foundation/Iso8601.hpp"

namespace velto {

// Where a pack's facts about the installation and the system come from. system() reads
// the real ones; tests replace single members.
struct SupportPackSources {
    std::function<Instant()> now;
    std::function<std::string()> operatingSystemVersion;
    std::function<std::string()> machineArchitecture;
    // The running program's own version information ("CFBundleShortVersionString",
    // "CFBundleVersion"), each taking the place of the build's version; empty for the
    // programs built here, whose version is the build's.
    std::map<std::string, std::string> mainBundleInfo;
    // The running program's path (absent when unknown): the tool in its folder, and the
    // program itself, are places where `velto` is found.
    std::optional<std::string> runningExecutable;
    // Whether something exists at a launcher candidate (symbolic links followed).
    std::function<bool(const std::string&)> fileExists;
    // The user's temporary folder.
    std::function<std::filesystem::path()> temporaryDirectory;

    static SupportPackSources system();
};

class SupportPackBuilder {
public:
    SupportPackBuilder() = delete;

    // The fixed places `velto` is put on Linux, in order: the default link, the two
    // folders of a user's own programs ("~" expanded when used).
    static constexpr std::array<std::string_view, 3> cliPathCandidateTexts = {
        "/usr/local/bin/velto",
        "~/bin/velto",
        "~/.local/bin/velto",
    };
    // The version of this build, written for the application and its build number.
    static constexpr std::string_view buildVersion = VELTO_VERSION;
    static constexpr int recentEventCount = 20;

    // Never fails: a source that cannot be read falls back ("unknown", false,
    // no watcher, fewer events, a zero count). `promptfileCount` is the "count" detail of
    // the first promptfiles_discovered check.
    static SupportPack buildSupportPack(const Workspace& workspace, bool workspaceExists,
                                        const DoctorProviderInfo& providerInfo,
                                        const std::vector<DoctorCheckResult>& checks,
                                        const std::vector<std::string>& suggestedActions,
                                        const SupportPackSources& sources = SupportPackSources::system());

    // Writes "support-pack-<YYYY-MM-DDTHH-MM-SSZ>.json" (two packs in one second share the
    // name, the second replaces the first) to the first place that applies:
    // 1. `explicitPath` when not blank, untrimmed and tilde-expanded, relative to the
    //    current folder: inside it when it is an existing folder (links followed), else
    //    the path itself is the file. A trailing "/" is dropped first, so "~/packs/" that
    //    does not exist becomes the file "~/packs".
    // 2. `cache/support/` of the workspace when it is readable; never through a link for
    //    cache/ or cache/support/ (a PlatformError names it).
    // 3. `velto-support/` in the temporary folder ($TMPDIR, else /tmp). That folder is
    //    made private (0700); an existing one is used only when it is a real folder (not a
    //    link) owned by the current user.
    // Missing folders are created; the file is replaced atomically. Returns the file's
    // path; throws PlatformError (or json::EncodeError) on failure.
    static std::string writeSupportPack(const SupportPack& pack, const Workspace& workspace,
                                        const std::optional<std::string>& explicitPath, bool workspaceExists,
                                        const SupportPackSources& sources = SupportPackSources::system());

    static SupportPackAppInfo gatherAppInfo(const SupportPackSources& sources);
    // The fixed candidates with "~" expanded, then `velto` in the folder of
    // `runningExecutable` (beside an installed velto-app: the tool of the same prefix),
    // then `runningExecutable` itself unless it is velto-app; each place once.
    static std::vector<std::string> cliPathCandidates(const std::optional<std::string>& runningExecutable);
    // An executable regular file named `name` in a folder of the process's PATH.
    static bool isExecutableOnPATH(std::string_view name);
    // $TMPDIR when set and not empty, else /tmp.
    static std::filesystem::path temporaryDirectory();
};

}  // namespace velto
