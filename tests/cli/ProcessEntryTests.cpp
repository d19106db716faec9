// What a command's outcome becomes: output, error report and exit status. Fake commands
// stand in for the real ones.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <stdexcept>

#include "cli/CommandErrors.hpp"
#include "cli/CommandTree.hpp"
#include "cli/JsonOutput.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/ProcessEntry.hpp"
#include "support/CapturedOutput.hpp"

namespace velto::cli {
namespace {

using velto::testing::captureOutput;

// Registers a positional id and the workspace options, so usage reads "velto show [OPTIONS] id".
// run() only calls the supplied body, letting each test choose what the command prints or throws.
class FakeShow final : public Command {
public:
    FakeShow(CLI::App& app, std::function<void()> body) : body_(std::move(body)) {
        addArgument(app, "id", id_, "Prompt id");
        addWorkspaceOptions(app, workspace_);
    }
    void run() override { body_(); }

private:
    std::function<void()> body_;
    std::string id_;
    WorkspaceOptions workspace_;
};

// status starts at -1 so a run that never stored a status stays distinguishable from any real exit
// code.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `velto show x` where show does `body`.
Outcome runShow(std::function<void()> body) {
    // A one-entry tree: name, description and a factory that builds the command on the app it is
    // given; the lambda copies `body` so the factory can outlive this call's argument.
    CommandTree tree({{"show", "Show a single prompt by id.",
                       [body](CLI::App& app) { return std::make_unique<FakeShow>(app, body); }}});
    Outcome outcome;
    const char* argv[] = {"velto", "show", "x"};
    // argc must match the three entries of argv; captureOutput collects whatever runTool writes to
    // standard output and standard error.
    auto captured = captureOutput([&] { outcome.status = runTool(tree, 3, argv); });
    outcome.out = captured.out;
    outcome.err = captured.err;
    return outcome;
}

TEST(ProcessEntry, NormalReturnIsStatusZeroWithWhatTheCommandPrinted) {
    auto outcome = runShow([] {
        printLine("Title");
        printSuccess("Copied to clipboard");
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Title\n");
    EXPECT_EQ(outcome.err, "\u2713 Copied to clipboard\n");
}

TEST(ProcessEntry, AValidationErrorFromACommandShowsThatCommandsUsage) {
    // A ValidationError thrown from inside a command maps to status 64 and appends that
    // subcommand's usage and help hint.
    auto outcome = runShow([] { throw ValidationError("Prompt not found in index. Run 'velto reindex' first."); });
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error: Prompt not found in index. Run 'velto reindex' first.\n"
              "Usage: velto show [OPTIONS] id\n"
              "  See 'velto show --help' for more information.\n");
}

// Any other error maps to status 1 with the message alone; PlatformError::fromErrno formats the
// verb, the quoted path and the errno text.
TEST(ProcessEntry, OtherErrorsAreStatusOneWithoutUsage) {
    struct Case {
        std::string name;
        std::function<void()> body;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"runtime error", [] { throw std::runtime_error("The index is damaged."); }, "Error: The index is damaged.\n"},
        {"platform error",
         [] { throw PlatformError::fromErrno("Cannot read", "/w/a.velto.md", ENOENT); },
         "Error: Cannot read '/w/a.velto.md': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = runShow(c.body);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
}

// ExitCodeError sets the status without a message, and lines already printed stay on standard
// output.
TEST(ProcessEntry, AnExitCodeErrorKeepsTheOutputAndPrintsNothingMore) {
    auto outcome = runShow([] {
        printLine("Summary: pass=9 warn=0 fail=1");
        throw ExitCodeError(2);
    });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "Summary: pass=9 warn=0 fail=1\n");
    EXPECT_EQ(outcome.err, "");
}

// Only the "Error: " prefix is checked; what matters is that nothing, not even "{}", reaches
// standard output.
TEST(ProcessEntry, OutputThatIsNotUtf8IsAnErrorNotAnEmptyDocument) {
    auto outcome = runShow([] { printJson({{"filePath", "/w/caf\xe9.velto.md"}}, false); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("Error: ", 0), 0u) << outcome.err;
}

// The parser lists arguments it did not expect as written: a key given with --api-key to a
// command that takes none is not repeated; one too short to be a secret is left as written.
TEST(ProcessEntry, ErrorsNeverRepeatAKeyFromTheCommandLine) {
    // --api-key is not an option of this command, so each run fails with status 64. A value that
    // looks like a key is shown as [redacted] whether it is separate or attached after '=', while
    // short values such as "e" or "ollama" stay as written; each expected message keeps the order
    // in which the parser lists the arguments.
    struct Case {
        std::vector<const char*> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"show", "x", "--api-key", "sk-abc123"}, "The following arguments were not expected: [redacted] --api-key"},
        {{"show", "x", "--api-key=sk-abc123"}, "The following argument was not expected: --api-key=[redacted]"},
        {{"show", "x", "--api-key", "e"}, "The following arguments were not expected: e --api-key"},
        {{"show", "x", "--api-key", "sk-abc123", "--api-key=ted"},
         "The following arguments were not expected: --api-key=ted [redacted] --api-key"},
        {{"show", "x", "--api-key", "ollama"}, "The following arguments were not expected: ollama --api-key"},
    };
    for (const Case& c : cases) {
        CommandTree tree({{"show", "Show a single prompt by id.",
                           [](CLI::App& app) { return std::make_unique<FakeShow>(app, [] {}); }}});
        std::vector<const char*> argv = {"velto"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        int status = -1;
        auto captured = captureOutput([&] { status = runTool(tree, static_cast<int>(argv.size()), argv.data()); });
        EXPECT_EQ(status, 64);
        EXPECT_EQ(captured.err, "Error: " + c.message +
                                    "\nUsage: velto show [OPTIONS] id\n  See 'velto show --help' for more information.\n");
    }

    // A command's own message that happens to hold the key.
    CommandTree tree({{"show", "Show a single prompt by id.", [](CLI::App& app) {
                           // Whichever error ends this run, the key must appear nowhere on
                           // standard error.
                           return std::make_unique<FakeShow>(app, [] { throw std::runtime_error("bad key sk-abc123"); });
                       }}});
    const char* argv[] = {"velto", "show", "x", "--workspace", "w", "--api-key=sk-abc123"};
    auto captured = captureOutput([&] { runTool(tree, 6, argv); });
    EXPECT_EQ(captured.err.find("sk-abc123"), std::string::npos) << captured.err;
}

// The compact form is one line: keys sorted at every level, '/' escaped, and non-ASCII text left
// as UTF-8.
TEST(Output, JsonIsOneSortedDocumentWithEscapedSlashes) {
    json::Json document = {{"title", "Grüße ✓"}, {"filePath", "/w/a.velto.md"}, {"inputs", {{"b", 1}, {"a", 2}}}};
    auto compact = captureOutput([&] { printJson(document, false); });
    EXPECT_EQ(compact.out, "{\"filePath\":\"\\/w\\/a.velto.md\",\"inputs\":{\"a\":2,\"b\":1},\"title\":\"Grüße ✓\"}\n");
    EXPECT_EQ(compact.err, "");

    auto pretty = captureOutput([&] { printJson(document, true); });
    // Pretty output is json::write in pretty style plus one newline. The NE check proves a line
    // break exists before the final one.
    EXPECT_EQ(pretty.out, json::write(document, json::Style::pretty) + "\n");
    EXPECT_NE(pretty.out.find("\n"), pretty.out.size() - 1) << "pretty output spans lines";
}

// Invalid UTF-8 and NaN both throw json::EncodeError before anything is written, so no partial
// document appears.
TEST(Output, DocumentsThatCannotBeEncodedPrintNothing) {
    for (const json::Json& document :
         {json::Json{{"path", "\xff"}}, json::Json{{"ok", true}, {"value", std::numeric_limits<double>::quiet_NaN()}}}) {
        auto captured = captureOutput([&] { EXPECT_THROW(printJson(document, false), json::EncodeError); });
        EXPECT_EQ(captured.out, "");
    }
}

// Success lines get a check mark, failure lines a cross and plain status lines no prefix, and all
// three go to standard error.
TEST(Output, StatusLinesGoToStandardError) {
    auto captured = captureOutput([] {
        printSuccess("Index updated");
        printFailure("Reindex failed: broken");
        printStatus("Watching /w for changes...");
    });
    EXPECT_EQ(captured.out, "");
    EXPECT_EQ(captured.err, "\u2713 Index updated\n\u2717 Reindex failed: broken\nWatching /w for changes...\n");
}

TEST(Output, AFailedWriteToStandardOutputIsAnError) {
    // Writes to /dev/full fail with ENOSPC, giving a real failed write on standard output.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The original standard output is saved and restored before the EXPECT, so test output after
    // this point is not lost.
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(full, STDOUT_FILENO);
    bool threw = false;
    try {
        printLine("text");
    } catch (const PlatformError& error) {
        // threw becomes true only when the error carries ENOSPC, so a PlatformError with another
        // code still fails the test.
        threw = error.code() == ENOSPC;
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(full);
    EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace velto::cli
