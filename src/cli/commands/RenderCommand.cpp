#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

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

    void run() override { throw notYetAvailable("render"); }

private:
    std::string file_;
    std::vector<std::string> input_;
    bool copy_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRenderCommand(CLI::App& app) { return std::make_unique<RenderCommand>(app); }

}  // namespace velto::cli
