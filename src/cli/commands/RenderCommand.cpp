#include <CLI/CLI.hpp>

#include "cli/Clipboard.hpp"
#include "cli/KeyValuePairs.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/ResolvePath.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/VeltoKit.hpp"

namespace velto::cli {
namespace {

// velto render <file> [--input|-i key=value ...] [--copy]: the rendered body.
class RenderCommand final : public Command {
public:
    explicit RenderCommand(CLI::App& app) {
        addArgument(app, "file", file_, "Path to the .velto.md file");
        addListOption(app, "--input,-i", input_, "Input values as key=value pairs");
        addFlag(app, "--copy", copy_, "Copy the output to clipboard");
    }

    void run() override {
        const std::string path = resolvePath(file_);
        // The items are checked before the file is read: a bad one is reported even when
        // the file is missing.
        const InputValues inputs = parseKeyValuePairs(input_);
        const std::string text = VeltoKit::parseAndRender(path, inputs);
        printLine(text);
        if (copy_) {
            copyToClipboard(text);
            printSuccess("Copied to clipboard");
        }
    }

private:
    std::string file_;
    std::vector<std::string> input_;
    bool copy_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRenderCommand(CLI::App& app) { return std::make_unique<RenderCommand>(app); }

}  // namespace velto::cli
