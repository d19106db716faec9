#include <exception>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Clipboard.hpp"
#include "cli/CommandErrors.hpp"
#include "cli/CommandLineProvider.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/KeyValuePairs.hpp"
#include "cli/LoadPrompt.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/ProcessEntry.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/LLMProviderCodec.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/run/RunHistory.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto::cli {
namespace {

// What `run --json` prints: "ok" only for a whole reply, with "output", and "cut" saying why one
// is not; a run that could not be recorded says why in "record_error" (and the command then
// ends with status 1).
json::Json runResultJson(const PromptRunResult& result, const std::optional<std::string>& recordError) {
    json::Json document = json::Json::object();
    document["prompt_id"] = result.promptId;
    document["ok"] = !result.cut;
    if (result.cut) document["cut"] = json::toJson(*result.cut);
    if (recordError) document["record_error"] = *recordError;
    document["output"] = result.output;
    document["provider"] = result.provider;
    document["model"] = result.model;
    document["duration_ms"] = result.durationMs;
    if (result.usage) {
        document["usage"] = json::toJson(*result.usage);
    }
    return document;
}

// velto run <id> [--inputs key=value ...] ...: runs a prompt with the configured provider.
class RunCommand final : public Command {
public:
    explicit RunCommand(CLI::App& app) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
        addProviderOptions(app, provider_);
        addListOption(app, "--inputs", inputs_, "Input values as key=value pairs");
        addFlag(app, "--copy", copy_, "Copy the output to clipboard");
        addOutputOptions(app, output_);
        addFlag(app, "--save-run", saveRun_, "Save run history even for tribe prompts");
    }

    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        const PromptDocument prompt = loadPrompt(id_, workspace);
        const InputValues inputs = parseKeyValuePairs(inputs_);
        const ConfiguredProvider configured = makeProvider(provider_);
        const PromptRunResult result = PromptRunner(configured.provider).run(prompt, inputs, configured.options);

        // Tribe prompts are shared; their runs stay unrecorded unless asked for.
        std::exception_ptr saveFailure;
        std::optional<std::string> recordError;
        if (!prompt.tribeId || saveRun_) {
            try {
                // The output is written from the result: it may be megabytes.
                RunHistory(workspace).save(RunRecord{result.promptId, currentInstant(), result.provider,
                                                     result.model, result.durationMs, inputs, {}, result.cut},
                                           result.output);
            } catch (const std::exception& error) {
                saveFailure = std::current_exception();
                recordError = error.what();
            } catch (...) {
                saveFailure = std::current_exception();
                recordError = "The run could not be recorded for an unknown reason.";
            }
        }

        // The reply has been paid for: it is shown even when it could not be recorded, and
        // the failed save then ends the command.
        if (output_.json) {
            printJson(runResultJson(result, recordError), output_.pretty);
        } else {
            printLine(result.output);
        }
        // What came is printed as the product, and never passes for the whole reply.
        if (result.cut) printStatus("Warning: " + text::terminalSafe(result.cut->description()));
        if (saveFailure) {
            std::rethrow_exception(saveFailure);
        }
        if (copy_) {
            copyToClipboard(result.output);
            printSuccess("Copied to clipboard");
        }
        if (result.cut) throw ExitCodeError(exitReplyCut);
    }

private:
    std::string id_;
    WorkspaceOptions workspace_;
    ProviderOptions provider_;
    std::vector<std::string> inputs_;
    bool copy_ = false;
    OutputOptions output_;
    bool saveRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRunCommand(CLI::App& app) { return std::make_unique<RunCommand>(app); }

}  // namespace velto::cli
