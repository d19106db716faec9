/*
 * Parses the Promptfile at the given path, resolved against the current folder, and prints the
 * parsed document as JSON, indented when --pretty is set.
 */
#include <CLI/CLI.hpp>

#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/ResolvePath.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/VeltoKit.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

namespace velto::cli {
namespace {

// velto parse <file> [--pretty]: the parsed Promptfile as JSON.
class ParseCommand final : public Command {
public:
    explicit ParseCommand(CLI::App& app) {
        addArgument(app, "file", file_, "Path to the .velto.md file");
        addFlag(app, "--pretty", pretty_, "Pretty print the JSON output");
    }

    void run() override {
        // A failing parse is not caught here. It passes on to runTool, which prints "Error: …" and
        // exits with 1.
        const PromptDocument document = VeltoKit::parse(resolvePath(file_));
        printJson(json::toJson(document), pretty_);
    }

private:
    std::string file_;
    bool pretty_ = false;
};

}  // namespace

std::unique_ptr<Command> makeParseCommand(CLI::App& app) { return std::make_unique<ParseCommand>(app); }

}  // namespace velto::cli
