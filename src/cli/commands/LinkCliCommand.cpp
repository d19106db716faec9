#include <CLI/CLI.hpp>

#include <exception>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/diagnostics/CLILinker.hpp"
#include "veltokit/foundation/Environment.hpp"

namespace velto::cli {
namespace {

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
        } catch (const std::exception& error) {
            // Whatever went wrong, the user has to change the command line or the machine.
            throw ValidationError(error.what());
        }

        const auto slash = result.targetPath.rfind('/');
        const std::string folder = slash == 0 || slash == std::string::npos ? "/" : result.targetPath.substr(0, slash);
        if (result.wasAlreadyLinked) {
            printLine("velto is already linked at " + result.targetPath);
        } else {
            printLine("Linked velto CLI:");
            printLine("  " + result.targetPath + " -> " + result.sourcePath);
        }
        if (result.targetDirectoryCreated) {
            printLine("Created directory: " + folder);
        }
        if (!result.targetDirectoryInPath) {
            printLine("PATH update recommended:");
            printLine("  echo 'export PATH=\"" + folder + ":$PATH\"' >> ~/.zshrc");
            printLine("  source ~/.zshrc");
            printLine("  Or run via absolute path: /Applications/Velto.app/Contents/MacOS/velto");
        }
    }

private:
    std::optional<std::string> target_;
    bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> makeLinkCliCommand(CLI::App& app) { return std::make_unique<LinkCliCommand>(app); }

}  // namespace velto::cli
