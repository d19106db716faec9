#include <CLI/CLI.hpp>

#include "cli/CommandLineProvider.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/LoadPrompt.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/commands/Commands.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/testing/TestRunner.hpp"
#include "veltokit/testing/TestSuiteResultCodec.hpp"

namespace velto::cli {
namespace {

// The report: a verdict, then one line per test and one indented line per failure.
std::string report(const TestSuiteResult& suite) {
    std::string text(suite.passed ? successMark : failureMark);
    text += suite.passed ? "All tests passed" : "Test failures";
    for (const TestResult& result : suite.results) {
        text += (result.passed ? "\n[PASS] " : "\n[FAIL] ") + text::terminalSafe(result.name);
        for (const TestFailure& failure : result.failures) {
            text += "\n  - " + text::terminalSafe(failure.kind) + ": " + text::terminalSafe(failure.message);
        }
    }
    return text;
}

// velto test <id> ...: runs a prompt's tests and prints the suite result.
class TestCommand final : public Command {
public:
    explicit TestCommand(CLI::App& app) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
        addProviderOptions(app, provider_);
        addOutputOptions(app, output_);
    }

    // Failed tests are the report's business, not the exit status's: only errors that stop
    // the suite end the command with a failure.
    void run() override {
        const Workspace workspace = Workspace::resolve(workspace_.workspace);
        const PromptDocument prompt = loadPrompt(id_, workspace);
        const ConfiguredProvider configured = makeProvider(provider_);
        const TestSuiteResult suite = TestRunner(configured.provider).runAll(prompt, configured.options);
        if (output_.json) {
            printJson(json::toJson(suite), output_.pretty);
        } else {
            printLine(report(suite));
        }
    }

private:
    std::string id_;
    WorkspaceOptions workspace_;
    ProviderOptions provider_;
    OutputOptions output_;
};

}  // namespace

std::unique_ptr<Command> makeTestCommand(CLI::App& app) { return std::make_unique<TestCommand>(app); }

}  // namespace velto::cli
