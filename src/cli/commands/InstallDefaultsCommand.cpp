#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <system_error>

#include "cli/CommandErrors.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/ResolvePath.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/defaults/InstallDefaultsResultCodec.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Preferences.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::cli {
namespace {

namespace fs = std::filesystem;

// The value when it holds more than white space; the caller keeps the untrimmed text.
std::optional<std::string> nonBlank(const std::optional<std::string>& value) {
    if (!value || text::isBlank(*value)) {
        return std::nullopt;
    }
    return value;
}

bool anythingAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The option, VELTO_WORKSPACE, the desktop application's saved folder, the default. A
// settings file that is damaged is said on standard error, and the search goes on as though
// it held no folder, as the application starts afresh from it. One that cannot be read may
// hold the folder the person chose, which the application then waits for: nothing is
// installed, rather than thirteen files in a folder they may never look at.
Workspace resolveInstallWorkspace(const std::optional<std::string>& path) {
    if (auto given = nonBlank(path)) {
        return Workspace(resolvePath(*given));
    }
    if (auto variable = nonBlank(env::value("VELTO_WORKSPACE"))) {
        return Workspace(resolvePath(*variable));
    }
    const Preferences::SavedWorkspace saved = Preferences::savedAppWorkspace();
    if (saved.unreadable) {
        std::string problems;
        for (const std::string& problem : saved.problems) problems += (problems.empty() ? "" : "; ") + problem;
        throw std::runtime_error(problems +
                                 "; the workspace saved there is not known, so nothing was installed. Name the "
                                 "workspace with --workspace or VELTO_WORKSPACE.");
    }
    for (const std::string& problem : saved.problems) {
        // The parser's message may quote the file's bytes.
        printStatus("Warning: " + text::terminalSafe(problem) + "; the workspace saved there is not used.");
    }
    if (saved.path) {
        return Workspace(*saved.path);
    }
    return Workspace::resolve();
}

// The option, VELTO_DEFAULT_PROMPTS_PATH (neither tested for existence: the installer
// reports a missing folder), then the first folder there is of: the installation's prompts
// (beside the executable's folder), and, from a checkout's root, Resources/Prompts and ./prompts.
fs::path resolveDefaultPromptsSource(const std::optional<std::string>& explicitSource) {
    if (auto given = nonBlank(explicitSource)) {
        return resolvePath(*given);
    }
    if (auto variable = nonBlank(env::value("VELTO_DEFAULT_PROMPTS_PATH"))) {
        return resolvePath(*variable);
    }
    std::vector<fs::path> candidates = DefaultPromptInstaller::bundledSourceCandidates();
    if (auto folder = env::currentDirectory()) {
        for (fs::path local : {fs::path(*folder) / "Resources" / "Prompts", fs::path(*folder) / "prompts"}) {
            if (std::find(candidates.begin(), candidates.end(), local) == candidates.end()) candidates.push_back(local);
        }
    }
    std::string looked;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (anythingAt(candidates[i])) return candidates[i];
        looked += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + ("'" + text::terminalSafe(candidates[i].string()) + "'");
    }
    throw ValidationError("Default prompts source not found" + (looked.empty() ? "" : " (looked in " + looked + ")") +
                          ". Use --source <path> or set VELTO_DEFAULT_PROMPTS_PATH.");
}

// The record `install-defaults --json` prints: every member always present.
json::Json installDefaultsCLIResult(const InstallDefaultsResult& result) {
    json::Json record = json::toJson(result);
    record["ok"] = true;
    record["installed_count"] = result.installedCount();
    record["skipped_count"] = result.skippedCount();
    record["overwritten_count"] = result.overwrittenCount();
    return record;
}

// velto install-defaults [--source S] [--overwrite] ...: copies the default Promptfiles.
class InstallDefaultsCommand final : public Command {
public:
    explicit InstallDefaultsCommand(CLI::App& app) {
        addWorkspaceOptions(app, workspace_);
        addTextOption(app, "--source", source_, "Directory containing default .velto.md prompt files");
        addFlag(app, "--overwrite", overwrite_, "Overwrite existing prompt files with defaults");
        addOutputOptions(app, output_);
    }

    void run() override {
        const Workspace workspace = resolveInstallWorkspace(workspace_.workspace);
        // Found before anything is written: without a source not even the workspace is created.
        const fs::path source = resolveDefaultPromptsSource(source_);
        const InstallDefaultsResult result =
            DefaultPromptInstaller::install(source, workspace.rootURL(), overwrite_, false);
        if (output_.json) {
            printJson(installDefaultsCLIResult(result), output_.pretty);
            return;
        }
        printLine("Installed " + std::to_string(result.installedCount()) + ", skipped " +
                  std::to_string(result.skippedCount()) + ", overwritten " +
                  std::to_string(result.overwrittenCount()) + ".");
    }

private:
    WorkspaceOptions workspace_;
    std::optional<std::string> source_;
    bool overwrite_ = false;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeInstallDefaultsCommand(CLI::App& app) {
    return std::make_unique<InstallDefaultsCommand>(app);
}

}  // namespace velto::cli
