#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto link-cli [--target T] [--force]: a `velto` symbolic link on the PATH.
class LinkCliCommand final : public Command {
public:
    explicit LinkCliCommand(CLI::App& app) {
        addTextOption(app, "--target", target_,
                      "Target symlink path (default: /usr/local/bin/velto when writable, else ~/bin/velto)");
        addFlag(app, "--force", force_, "Replace existing target when it points elsewhere");
    }

    void run() override { throw notYetAvailable("link-cli"); }

private:
    std::optional<std::string> target_;
    bool force_ = false;
};

}  // namespace

std::unique_ptr<Command> makeLinkCliCommand(CLI::App& app) { return std::make_unique<LinkCliCommand>(app); }

}  // namespace velto::cli
