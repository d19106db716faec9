#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"
#include "cli/commands/Commands.hpp"

namespace velto::cli {
namespace {

// velto doctor ...: workspace and provider diagnostics; status 2 when a check fails.
class DoctorCommand final : public Command {
public:
    explicit DoctorCommand(CLI::App& app) {
        addWorkspaceOptions(app, workspace_);
        // Its own four provider options: no temperature or token limit here.
        addTextOption(app, "--provider", provider_, help_text::provider);
        addTextOption(app, "--api-key", apiKey_, help_text::apiKey);
        addTextOption(app, "--model", model_, help_text::model);
        addTextOption(app, "--base-url", baseURL_, help_text::baseURL);
        addFlag(app, "--probe-provider", probeProvider_, "Run optional provider probe (GET /v1/models, 5s timeout)");
        addFlag(app, "--bundle", bundle_, "Write a sanitized support pack JSON bundle");
        addTextOption(app, "--bundle-path", bundlePath_, "Optional support pack output path (file path or directory)");
        addOutputOptions(app, output_);
    }

    void run() override { throw notYetAvailable("doctor"); }

private:
    WorkspaceOptions workspace_;
    std::optional<std::string> provider_;
    std::optional<std::string> apiKey_;
    std::optional<std::string> model_;
    std::optional<std::string> baseURL_;
    bool probeProvider_ = false;
    bool bundle_ = false;
    std::optional<std::string> bundlePath_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeDoctorCommand(CLI::App& app) { return std::make_unique<DoctorCommand>(app); }

}  // namespace velto::cli
