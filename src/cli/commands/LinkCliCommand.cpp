#include <CLI/CLI.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/diagnostics/CLILinker.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/ShellQuoting.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::cli {
namespace {

// What puts `folder` on the PATH of the user's shell ($SHELL) for good, one command a line.
std::vector<std::string> pathAdvice(const std::string& folder) {
    const std::optional<std::string> shellPath = env::nonEmptyValue("SHELL");
    const std::string shell = shellPath ? shellPath->substr(shellPath->rfind('/') + 1) : std::string();
    if (shell == "fish") {
        // fish_add_path keeps the folder in a universal variable: no start-up file to edit.
        const bool plain = folder.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+,:@-") ==
                           std::string::npos;
        return {"fish_add_path " + (plain ? folder : shell::singleQuoted(folder))};
    }
    // The line written to the start-up file keeps "$PATH" for that shell to expand; the
    // folder is escaped for the double quotes around it there.
    std::string quotedFolder = shell::doubleQuoted(folder);
    quotedFolder.pop_back();
    const std::string exportLine = "export PATH=" + quotedFolder + ":$PATH\"";
    if (shell == "bash" || shell == "zsh") {
        const std::string file = "~/." + shell + "rc";
        return {"echo " + shell::singleQuoted(exportLine) + " >> " + file, "source " + file};
    }
    // Login shells of every other kind read ~/.profile; "." is how all of them source it.
    return {"echo " + shell::singleQuoted(exportLine) + " >> ~/.profile", ". ~/.profile"};
}

// velto link-cli [--target T] [--force]: a `velto` symbolic link on the PATH.
class LinkCliCommand final : public Command {
public:
    explicit LinkCliCommand(CLI::App& app) {
        addTextOption(app, "--target", target_,
                      "Target symlink path (default: /usr/local/bin/velto when writable, else ~/bin/velto)");
        addFlag(app, "--force", force_, "Replace existing target when it points elsewhere");
    }

    void run() override {
        CLILinkResult result;
        try {
            result = CLILinker::link(target_, std::nullopt, force_, env::processEnvironment());
        } catch (const CLILinkerError& error) {
            // The command line has to change: another target, or --force. A failure of the
            // file system (a full disk, a folder that cannot be made) is no usage error: it
            // ends the command with status 1 and its message alone.
            throw ValidationError(error.what());
        }

        const auto slash = result.targetPath.rfind('/');
        const std::string folder = slash == 0 || slash == std::string::npos ? "/" : result.targetPath.substr(0, slash);
        // The paths come from the command line and the environment: a control character in
        // one is shown as an escape, in the advice too (quoted first, so the quoting holds).
        const auto shown = [](std::string_view outside) { return text::terminalSafe(outside); };
        if (result.wasAlreadyLinked) {
            printLine("velto is already linked at " + shown(result.targetPath));
        } else {
            printLine("Linked velto CLI:");
            printLine("  " + shown(result.targetPath) + " -> " + shown(result.sourcePath));
        }
        if (result.targetDirectoryCreated) {
            printLine("Created directory: " + shown(folder));
        }
        if (!result.targetDirectoryInPath) {
            printLine("PATH update recommended:");
            for (const std::string& line : pathAdvice(folder)) printLine("  " + shown(line));
            printLine("  Or run via absolute path: " + shown(shell::word(result.sourcePath)));
        }
    }

private:
    std::optional<std::string> target_;
    bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> makeLinkCliCommand(CLI::App& app) { return std::make_unique<LinkCliCommand>(app); }

}  // namespace velto::cli
