#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto reindex: rebuilds and writes the workspace index.
class ReindexCommand final : public Command {
public:
    explicit ReindexCommand(CLI::App& app) { addWorkspaceOptions(app, workspace_); }

    void run() override { throw notYetAvailable("reindex"); }

private:
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeReindexCommand(CLI::App& app) { return std::make_unique<ReindexCommand>(app); }

}  // namespace velto::cli
