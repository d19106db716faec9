#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/indexing/PromptGraph.hpp"
#include "veltokit/indexing/PromptIndexCodec.hpp"
#include "veltokit/models/PulseMode.hpp"

namespace velto::cli {
namespace {

// The pulse mode `--mode` names, by its display name; nothing for an absent or blank one,
// which lists every prompt. A text that names no mode is a slip, not a mode without prompts:
// an empty list would read as "none of that mode".
std::optional<std::string> chosenMode(const std::optional<std::string>& mode) {
    if (!mode || text::isBlank(*mode)) return std::nullopt;
    const std::optional<PulseMode> parsed = pulse_mode::parse(*mode);
    if (!parsed) {
        throw ValidationError("Invalid pulse mode '" + text::abbreviated(text::trim(*mode)) +
                              "'. Use one of: " + pulse_mode::expectedDescription());
    }
    return std::string(pulse_mode::displayName(*parsed));
}

// The entries of one pulse mode, matched ignoring case and surrounding blanks; no mode keeps
// them all.
PromptIndex filterIndex(PromptIndex index, const std::optional<std::string>& mode) {
    if (!mode) {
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
        const std::optional<std::string> mode = chosenMode(mode_);
        if (output_.json) {
            // The bytes of printJson(json::toJson(index), ...), without a JSON value of each entry;
            // the whole index is rewritten entry by entry, without holding the entries. The
            // line break is added in place: the text can be megabytes long.
            const json::Style style = output_.pretty ? json::Style::pretty : json::Style::compact;
            const Indexer indexer(workspace);
            std::string encoded = !mode ? indexer.ensureIndexText(style)
                                        : filterIndex(indexer.ensureIndex(), mode).encode(style);
            encoded.push_back('\n');
            writeStandardOutput(encoded);
            return;
        }
        const PromptIndex index = filterIndex(Indexer(workspace).ensureIndex(), mode);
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
