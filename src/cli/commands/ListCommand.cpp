#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto list [--mode M] [--json] [--pretty]: the prompts of the workspace index.
class ListCommand final : public Command {
public:
    explicit ListCommand(CLI::App& app) {
        addWorkspaceOptions(app, workspace_);
        addTextOption(app, "--mode", mode_, "Filter by pulse mode");
        addOutputOptions(app, output_);
    }

    void run() override { throw notYetAvailable("list"); }

private:
    WorkspaceOptions workspace_;
    std::optional<std::string> mode_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeListCommand(CLI::App& app) { return std::make_unique<ListCommand>(app); }

}  // namespace velto::cli
