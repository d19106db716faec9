#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto run <id> [--inputs key=value ...] ...: runs a prompt with the configured provider.
class RunCommand final : public Command {
public:
    explicit RunCommand(CLI::App& app) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
        addProviderOptions(app, provider_);
        addListOption(app, "--inputs", inputs_, "Input values as key=value pairs");
        addFlag(app, "--copy", copy_, "Copy the output to clipboard");
        addOutputOptions(app, output_);
        addFlag(app, "--save-run", saveRun_, "Save run history even for tribe prompts");
    }

    void run() override { throw notYetAvailable("run"); }

private:
    std::string id_;
    WorkspaceOptions workspace_;
    ProviderOptions provider_;
    std::vector<std::string> inputs_;
    bool copy_ = false;
    OutputOptions output_;
    bool saveRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRunCommand(CLI::App& app) { return std::make_unique<RunCommand>(app); }

}  // namespace velto::cli
