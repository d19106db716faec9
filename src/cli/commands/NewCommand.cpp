#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto new <title> --mode <mode> ...: writes a new Promptfile into the workspace.
class NewCommand final : public Command {
public:
    explicit NewCommand(CLI::App& app) {
        addArgument(app, "title", title_, "Title for the new prompt");
        addRequiredTextOption(app, "--mode", mode_, "Pulse mode (required)");
        addTextOption(app, "--vibe", vibe_, "Pulse vibe (optional; defaults to a slug of the title)");
        addTextOption(app, "--author", author_, "Optional author attribution for the prompt header");
        addTextOption(app, "--goal", goal_, "Optional goal/description");
        addListOption(app, "--tag", tag_, "Tags (space-separated)");
        addTextOption(app, "--file", file_, "Filename or path (defaults to <slug>.velto.md)");
        addFlag(app, "--overwrite", overwrite_, "Overwrite existing file");
        addWorkspaceOptions(app, workspace_);
    }

    void run() override { throw notYetAvailable("new"); }

private:
    std::string title_;
    std::string mode_;
    std::optional<std::string> vibe_;
    std::optional<std::string> author_;
    std::optional<std::string> goal_;
    std::vector<std::string> tag_;
    std::optional<std::string> file_;
    bool overwrite_ = false;
    WorkspaceOptions workspace_;
};

}  // namespace

std::unique_ptr<Command> makeNewCommand(CLI::App& app) { return std::make_unique<NewCommand>(app); }

}  // namespace velto::cli
