#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto watch: rebuilds the index after each burst of workspace changes until interrupted.
class WatchCommand final : public Command {
public:
    explicit WatchCommand(CLI::App& app) { addWorkspaceOptions(app, workspace_); }

    void run() override { throw notYetAvailable("watch"); }

private:
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeWatchCommand(CLI::App& app) { return std::make_unique<WatchCommand>(app); }

}  // namespace velto::cli
