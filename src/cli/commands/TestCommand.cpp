#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto test <id> ...: runs a prompt's tests and prints the suite result.
class TestCommand final : public Command {
public:
    explicit TestCommand(CLI::App& app) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
        addProviderOptions(app, provider_);
        addOutputOptions(app, output_);
    }

    void run() override { throw notYetAvailable("test"); }

private:
    std::string id_;
    WorkspaceOptions workspace_;
    ProviderOptions provider_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeTestCommand(CLI::App& app) { return std::make_unique<TestCommand>(app); }

}  // namespace velto::cli
