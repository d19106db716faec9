/*
 * The doctor command collects its options into a DoctorRequest, passes it to DoctorRunner::run
 * with the process environment, and prints the returned report. The output is JSON when --json is
 * given, otherwise the plain text that textReport builds. The report is printed first, and only
 * then does a failed check turn into exit status 2 through ExitCodeError. --pretty without --json
 * is refused before any check runs.
 */
#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "cli/CommandErrors.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/DoctorRunner.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::cli {
namespace {

// The return after the switch covers any value outside the three named statuses.
std::string_view statusLabel(DoctorCheckStatus status) {
    switch (status) {
        case DoctorCheckStatus::pass: return "PASS";
        case DoctorCheckStatus::warn: return "WARN";
        case DoctorCheckStatus::fail: return "FAIL";
    }
    return "FAIL";
}

// The human form of the report; `ok`, the workspace's existence and count, the model and
// the base URL are in the JSON form only. Paths, settings and the messages that quote them
// come from outside: they are shown with their control characters escaped.
std::string textReport(const DoctorReport& report) {
    const auto shown = [](std::string_view outside) { return text::terminalSafe(outside); };
    std::string out = "Velto Doctor\n";
    out += "Workspace: " + shown(report.workspace.path) + "\n";
    out += "Provider: requested=" + shown(report.provider.requested) + " resolved=" + shown(report.provider.resolved) +
           " source=" + shown(report.provider.source) + "\n";
    out += "\n";
    // Each check gives one line, "[STATUS] id: message", followed by its detail lines indented
    // under it.
    for (const auto& check : report.checks) {
        out += "[" + std::string(statusLabel(check.status)) + "] " + shown(check.id) + ": " + shown(check.message) +
               "\n";
        if (check.details) {
            // A std::map: keys already in byte order.
            for (const auto& [key, value] : *check.details) {
                // A detail with an empty value prints nothing, so such keys are left out of the
                // text form.
                if (!value.empty()) {
                    out += "  - " + shown(key) + ": " + shown(value) + "\n";
                }
            }
        }
    }
    out += "\n";
    // The counts are taken from the report's summary, not recounted from the checks listed above.
    out += "Summary: pass=" + std::to_string(report.summary.pass) + " warn=" + std::to_string(report.summary.warn) +
           " fail=" + std::to_string(report.summary.fail) + "\n";
    // The support pack line appears only when the runner reports a written pack.
    if (report.supportPackPath) {
        out += "Support pack: " + shown(*report.supportPackPath) + "\n";
    }
    // The heading is printed only when there is at least one action, so an empty list adds no
    // lines.
    if (!report.suggestedActions.empty()) {
        out += "Suggested actions:\n";
        for (const auto& action : report.suggestedActions) {
            out += "  - " + shown(action) + "\n";
        }
    }
    return out;
}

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

    void run() override {
        // Refused before anything runs: no checks, no pack, no event.
        if (output_.pretty && !output_.json) {
            throw ValidationError("--pretty requires --json.");
        }

        DoctorRequest request;
        request.workspacePath = workspace_.workspace;
        request.provider = provider_;
        request.apiKey = apiKey_;
        request.model = model_;
        request.baseURL = baseURL_;
        request.probeProvider = probeProvider_;
        // A pack is asked for by --bundle or by a --bundle-path holding more than white space. For
        // example, --bundle-path "  " alone writes no pack, though the blank path is still passed
        // on.
        request.bundle = bundle_ || (bundlePath_ && !text::isBlank(*bundlePath_));
        request.bundlePath = bundlePath_;
        // The process environment travels in the request beside the options.
        request.environment = env::processEnvironment();

        const DoctorReport report = DoctorRunner::run(request);
        if (output_.json) {
            printJson(json::toJson(report), output_.pretty);
        } else {
            writeStandardOutput(textReport(report));
        }
        // Warnings alone leave status 0. The report is already on standard output, and runTool
        // prints nothing more for an ExitCodeError.
        if (report.summary.fail >= 1) {
            throw ExitCodeError(2);
        }
    }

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

// Each call registers the doctor options on the given app and returns a fresh command bound to
// them.
std::unique_ptr<Command> makeDoctorCommand(CLI::App& app) { return std::make_unique<DoctorCommand>(app); }

}  // namespace velto::cli
