#include <CLI/CLI.hpp>

#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::cli {
namespace {

// velto reindex: rebuilds and writes the workspace index.
class ReindexCommand final : public Command {
public:
    explicit ReindexCommand(CLI::App& app) { addWorkspaceOptions(app, workspace_); }

    void run() override {
        Indexer indexer(Workspace::resolve(workspace_.workspace));
        // A build that fails leaves the stored index untouched: nothing is written before it succeeds.
        indexer.rebuildIndex();
        printSuccess("Index updated");
    }

private:
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeReindexCommand(CLI::App& app) { return std::make_unique<ReindexCommand>(app); }

}  // namespace velto::cli
