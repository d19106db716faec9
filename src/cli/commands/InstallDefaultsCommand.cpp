#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto install-defaults [--source S] [--overwrite] ...: copies the default Promptfiles.
class InstallDefaultsCommand final : public Command {
public:
    explicit InstallDefaultsCommand(CLI::App& app) {
        addWorkspaceOptions(app, workspace_);
        addTextOption(app, "--source", source_, "Directory containing default .velto.md prompt files");
        addFlag(app, "--overwrite", overwrite_, "Overwrite existing prompt files with defaults");
        addOutputOptions(app, output_);
    }

    void run() override { throw notYetAvailable("install-defaults"); }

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
