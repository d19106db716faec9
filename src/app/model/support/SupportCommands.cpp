/*
 * Builds the shell commands the support and diagnostics screens show and copy.
 * workspacePathForCommands picks the workspace path, bundledCLIPath and preferredCommand pick the
 * program, and diagnosticsCommandLine joins them after passing the program through commandWord and
 * the path through single quoting, so a path with spaces or quotes reaches the shell as one
 * argument.
 */
#include "app/model/support/SupportCommands.hpp"

#include <filesystem>

#include "veltokit/diagnostics/SupportPackBuilder.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/ShellQuoting.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

std::string workspacePathForCommands(std::string_view caseWorkspacePath,
                                     const std::optional<std::string>& appWorkspacePath) {
    // A typed path wins and has "~" expanded; the app's own path is used trimmed but otherwise as
    // is; with neither, the placeholder is returned. Example: "  ~/notes " becomes the expansion
    // of "~/notes".
    if (std::string typed = text::trim(caseWorkspacePath); !typed.empty()) return env::expandTilde(typed);
    if (appWorkspacePath) {
        if (std::string current = text::trim(*appWorkspacePath); !current.empty()) return current;
    }
    return std::string(workspacePathPlaceholder);
}

std::string bundledCLIPath() {
    // Without /proc the folder cannot be named: "velto" is then the best guess left.
    const auto executable = env::executablePath();
    if (!executable) return "velto";
    // The CLI is assumed to sit beside the running executable: "/opt/x/app" gives "/opt/x/velto".
    return (std::filesystem::path(*executable).parent_path() / "velto").string();
}

std::string preferredCommand(std::string_view bundledCLI) {
    // A "velto" found on PATH is preferred over the bundled path, so copied commands stay short
    // when it is installed.
    return SupportPackBuilder::isExecutableOnPATH("velto") ? std::string("velto") : std::string(bundledCLI);
}

std::string quotedWorkspaceArgument(std::string_view workspacePath) { return shell::singleQuoted(workspacePath); }

std::string commandWord(std::string_view command) { return shell::word(command); }

std::string diagnosticsCommandLine(DiagnosticsCommand kind, std::string_view command,
                                   std::string_view workspacePath) {
    const std::string cmd = commandWord(command);
    const std::string workspace = quotedWorkspaceArgument(workspacePath);
    switch (kind) {
        case DiagnosticsCommand::doctor: return cmd + " doctor --workspace " + workspace + " --json";
        case DiagnosticsCommand::reindex: return cmd + " reindex --workspace " + workspace;
        // "<id>" and "key=value" stay literal, for the user to replace before running.
        case DiagnosticsCommand::advancedShow: return cmd + " show <id> --json --workspace " + workspace;
        case DiagnosticsCommand::advancedRun:
            return cmd + " run <id> --json --workspace " + workspace + " --provider openai --inputs key=value";
    }
    // Reached only for a value outside the enum, giving the bare command word.
    return cmd;
}

std::string_view diagnosticsCommandCopiedStatus(DiagnosticsCommand kind) {
    switch (kind) {
        case DiagnosticsCommand::doctor: return "Doctor command copied.";
        case DiagnosticsCommand::reindex: return "Reindex command copied.";
        case DiagnosticsCommand::advancedShow: return "Advanced show command copied.";
        case DiagnosticsCommand::advancedRun: return "Advanced run command copied.";
    }
    return {};
}

// Providers other than apple and auto are named "openai" for the doctor, as is any value outside
// the enum.
std::string_view doctorProviderName(LLMProviderSelection selection) {
    switch (selection) {
        case LLMProviderSelection::apple: return "apple";
        case LLMProviderSelection::auto_: return "auto";
        case LLMProviderSelection::openai:
        case LLMProviderSelection::anthropic:
        case LLMProviderSelection::ollama: return "openai";
    }
    return "openai";
}

}  // namespace velto::app
