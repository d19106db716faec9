#include <CLI/CLI.hpp>

#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/PromptGraph.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"

namespace velto::cli {
namespace {

// The entries of one pulse mode, matched ignoring case and surrounding blanks; an absent or
// blank mode keeps them all. Any text is a mode: one that no entry has gives an empty list.
PromptIndex filterIndex(PromptIndex index, const std::optional<std::string>& mode) {
    if (!mode || text::isBlank(*mode)) {
        return index;
    }
    const PromptGraph<PromptIndexEntry> graph(index.prompts,
                                              [](const PromptIndexEntry& entry) { return entry.pulseMode; });
    PromptIndex filtered;
    filtered.version = index.version;
    filtered.generatedAt = index.generatedAt;
    filtered.prompts = graph.items(*mode);
    return filtered;
}

// velto list [--mode M] [--json] [--pretty]: the prompts of the workspace index.
class ListCommand final : public Command {
public:
    explicit ListCommand(CLI::App& app) {
        addWorkspaceOptions(app, workspace_);
        addTextOption(app, "--mode", mode_, "Filter by pulse mode");
        addOutputOptions(app, output_);
    }

    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        if (output_.json) {
            // The bytes of printJson(json::toJson(index), ...), without a JSON value of each entry;
            // the whole index is rewritten entry by entry, without holding the entries. The
            // line break is added in place: the text can be megabytes long.
            const json::Style style = output_.pretty ? json::Style::pretty : json::Style::compact;
            const Indexer indexer(workspace);
            const bool everyMode = !mode_ || text::isBlank(*mode_);
            std::string encoded = everyMode ? indexer.ensureIndexText(style)
                                            : filterIndex(indexer.ensureIndex(), mode_).encode(style);
            encoded.push_back('\n');
            writeStandardOutput(encoded);
            return;
        }
        const PromptIndex index = filterIndex(Indexer(workspace).ensureIndex(), mode_);
        std::string lines;
        for (const PromptIndexEntry& entry : index.prompts) {
            // A tab or a line break inside a field would make a column or a line of its own.
            lines += text::terminalSafe(entry.id) + "\t" + text::terminalSafe(entry.title) + "\n";
        }
        writeStandardOutput(lines);
    }

private:
    WorkspaceOptions workspace_;
    std::optional<std::string> mode_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeListCommand(CLI::App& app) { return std::make_unique<ListCommand>(app); }

}  // namespace velto::cli
