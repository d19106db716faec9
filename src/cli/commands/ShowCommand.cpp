#include <CLI/CLI.hpp>

#include "cli/JsonOutput.hpp"
#include "cli/LoadPrompt.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"

#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto::cli {
namespace {

// velto show <id> [--json] [--pretty]: one prompt, found through the index.
class ShowCommand final : public Command {
public:
    explicit ShowCommand(CLI::App& app) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
        addOutputOptions(app, output_);
    }

    void run() override {
        const PromptDocument document = loadPrompt(id_, Workspace::resolve(workspace_.workspace));
        if (output_.json) {
            printJson(json::toJson(document), output_.pretty);
            return;
        }
        // The body is left out here; scripts that need it ask for JSON.
        printLine(text::terminalSafe(document.title) + "\n" + text::terminalSafe(document.goal.value_or("")) + "\n" +
                  text::terminalSafe(document.filePath));
    }

private:
    std::string id_;
    WorkspaceOptions workspace_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeShowCommand(CLI::App& app) { return std::make_unique<ShowCommand>(app); }

}  // namespace velto::cli
