// The command tree as a user meets it: help, version, and the parser's own errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::testing {
namespace {

// Runs the built binary with the isolated options for the sandbox, so no user settings or
// workspace affect the output.
class CommandTreeTest : public ::testing::Test {
protected:
    ProcessResult velto(const std::vector<std::string>& arguments) {
        return runVelto(arguments, isolatedOptions(sandbox_.path()));
    }

    // The validation error report: the message, the command's usage and where its help is.
    static std::string validationReport(const std::string& message, const std::string& usage,
                                        const std::string& command) {
        // Builds the exact standard error text of a validation error: "Error: <message>", then the
        // full usage line, then an indented pointer to "<command> --help".
        return "Error: " + message + "\n" + usage + "\n  See '" + command + " --help' for more information.\n";
    }

    TempDir sandbox_;
};

// Compared byte for byte, including the trailing blank line and the column padding, so any change
// to wording, order or alignment of the subcommands fails the test.
const char* const rootHelp =
    "A minimalist PromptOps CLI for managing and running Promptfiles.\n"
    "Usage: velto [OPTIONS] [SUBCOMMAND]\n"
    "\n"
    "Options:\n"
    "  -h,--help                     Print this help message and exit\n"
    "  --version                     Display program version information and exit\n"
    "\n"
    "Subcommands:\n"
    "  parse                         Parse a Promptfile and output its structure as JSON.\n"
    "  render                        Render a Promptfile with the specified inputs.\n"
    "  new                           Create a new Promptfile with a fresh UUID.\n"
    "  list                          List prompts from the workspace index.\n"
    "  show                          Show a single prompt by id.\n"
    "  run                           Run a prompt by id using the configured LLM provider.\n"
    "  test                          Run tests for a prompt by id.\n"
    "  install-defaults              Install bundled default prompts into a workspace.\n"
    "  reindex                       Rebuild the workspace index.\n"
    "  doctor                        Run workspace and provider diagnostics without prompt generation.\n"
    "  link-cli                      Install or update a stable velto symlink on your PATH.\n"
    "  watch                         Watch the workspace and auto-reindex on changes.\n"
    "\n";

TEST_F(CommandTreeTest, RootHelpOnStandardOutputForEveryWayOfAsking) {
    // Four ways of asking must all give the same help: no arguments, -h, --help and the help
    // subcommand.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"-h"}, {"--help"}, {"help"}}) {
        SCOPED_TRACE(arguments.empty() ? "(no arguments)" : arguments.front());
        auto result = velto(arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, rootHelp);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CommandTreeTest, VersionOnStandardOutput) {
    auto result = velto({"--version"});
    EXPECT_EQ(result.exitStatus, 0);
    // The version goes to standard output as a single line, with nothing on standard error.
    EXPECT_EQ(result.out, "0.4.1\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(CommandTreeTest, HelpSubcommandShowsTheSameHelpAsTheFlag) {
    auto viaFlag = velto({"run", "--help"});
    // "help run" must print exactly what "run --help" prints.
    auto viaSubcommand = velto({"help", "run"});
    EXPECT_EQ(viaFlag.exitStatus, 0);
    EXPECT_EQ(viaSubcommand.exitStatus, 0);
    EXPECT_EQ(viaSubcommand.out, viaFlag.out);
    EXPECT_EQ(viaFlag.err, "");
    // rfind with start position 0 returns 0 only when the text begins with the string, so this
    // checks that the help opens with the abstract line followed by the usage line.
    EXPECT_EQ(viaFlag.out.rfind("Run a prompt by id using the configured LLM provider.\n"
                                "Usage: velto run [OPTIONS] id\n",
                                0),
              0u)
        << viaFlag.out;
}

TEST_F(CommandTreeTest, HelpForAnUnknownSubcommandIsAValidationError) {
    auto result = velto({"help", "frobnicate"});
    // Validation errors exit with 64 and leave standard output empty. The usage shown is the help
    // subcommand's own usage, not the root's.
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, validationReport("Unknown subcommand 'frobnicate'",
                                           "Usage: velto help [OPTIONS] [subcommand]", "velto help"));
}

// One row of expected help: the abstract is the first line of the help and the usage line comes
// right after it.
struct SubcommandHelp {
    std::string name;
    std::string abstract;
    std::string usage;
    // Every argument, option and flag with its help text, in help order.
    std::vector<std::string> entries;
};

TEST_F(CommandTreeTest, EverySubcommandDocumentsItsCommandLine) {
    // Entries are compared whole, padding included. Each entry appears after two leading spaces,
    // and its first part is padded to 30 characters, so descriptions start at column 32. For
    // example, "--workspace <workspace>" is 23 characters plus 7 spaces.
    const std::string workspace = "--workspace <workspace>       Workspace root path (defaults to VELTO_WORKSPACE)";
    const std::vector<std::string> provider = {
        "--provider <provider>         Provider (openai|apple|auto) or set VELTO_PROVIDER",
        "--api-key <api-key>           OpenAI API key (or set OPENAI_API_KEY / VELTO_OPENAI_API_KEY)",
        "--model <model>               OpenAI model (or set VELTO_OPENAI_MODEL)",
        "--base-url <base-url>         OpenAI base URL (or set VELTO_OPENAI_BASE_URL)",
    };
    const std::string temperature = "--temperature <temperature>   Sampling temperature";
    const std::string maxTokens = "--max-tokens <max-tokens>     Max output tokens";
    const std::string json = "--json                        Output JSON";
    const std::string pretty = "--pretty                      Pretty print JSON";
    const std::string id = "id TEXT REQUIRED              Prompt id";

    // Rows and entries are listed in the order the help prints them; shared strings are reused so
    // every command shows the same text for the same option.
    const std::vector<SubcommandHelp> table = {
        {"parse", "Parse a Promptfile and output its structure as JSON.", "Usage: velto parse [OPTIONS] file",
         {"file TEXT REQUIRED            Path to the .velto.md file",
          "--pretty                      Pretty print the JSON output"}},
        {"render", "Render a Promptfile with the specified inputs.", "Usage: velto render [OPTIONS] file",
         {"file TEXT REQUIRED            Path to the .velto.md file",
          "-i,--input <input> ...        Input values as key=value pairs",
          "--copy                        Copy the output to clipboard"}},
        {"new", "Create a new Promptfile with a fresh UUID.", "Usage: velto new [OPTIONS] title",
         {"title TEXT REQUIRED           Title for the new prompt",
          "--mode <mode> REQUIRED        Pulse mode (required)",
          "--vibe <vibe>                 Pulse vibe (optional; defaults to a slug of the title)",
          "--author <author>             Optional author attribution for the prompt header",
          "--goal <goal>                 Optional goal/description",
          "--tag <tag> ...               Tags (space-separated)",
          "--file <file>                 File name, not a path (defaults to <slug>.velto.md)",
          "--overwrite                   Overwrite existing file", workspace}},
        {"list", "List prompts from the workspace index.", "Usage: velto list [OPTIONS]",
         {workspace, "--mode <mode>                 Filter by pulse mode", json, pretty}},
        {"show", "Show a single prompt by id.", "Usage: velto show [OPTIONS] id", {id, workspace, json, pretty}},
        {"run", "Run a prompt by id using the configured LLM provider.", "Usage: velto run [OPTIONS] id",
         {id, workspace, provider[0], provider[1], provider[2], provider[3], temperature, maxTokens,
          "--inputs <inputs> ...         Input values as key=value pairs",
          "--copy                        Copy the output to clipboard", json, pretty,
          "--save-run                    Save run history even for tribe prompts"}},
        {"test", "Run tests for a prompt by id.", "Usage: velto test [OPTIONS] id",
         {id, workspace, provider[0], provider[1], provider[2], provider[3], temperature, maxTokens, json, pretty}},
        {"install-defaults", "Install bundled default prompts into a workspace.",
         "Usage: velto install-defaults [OPTIONS]",
         {workspace, "--source <source>             Directory containing default .velto.md prompt files",
          "--overwrite                   Overwrite existing prompt files with defaults", json, pretty}},
        {"reindex", "Rebuild the workspace index.", "Usage: velto reindex [OPTIONS]", {workspace}},
        {"doctor", "Run workspace and provider diagnostics without prompt generation.",
         "Usage: velto doctor [OPTIONS]",
         {workspace, provider[0], provider[1], provider[2], provider[3],
          "--probe-provider              Run optional provider probe (GET /v1/models, 5s timeout)",
          "--bundle                      Write a sanitized support pack JSON bundle",
          "--bundle-path <bundle-path>   Optional support pack output path (file path or directory)", json,
          pretty}},
        {"link-cli", "Install or update a stable velto symlink on your PATH.", "Usage: velto link-cli [OPTIONS]",
         {"--target <target>             Target symlink path (default: /usr/local/bin/velto when writable, else "
          "~/bin/velto)",
          "--force                       Replace existing target when it points elsewhere"}},
        {"watch", "Watch the workspace and auto-reindex on changes.", "Usage: velto watch [OPTIONS]", {workspace}},
    };

    for (const auto& command : table) {
        SCOPED_TRACE(command.name);
        auto result = velto({command.name, "--help"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.rfind(command.abstract + "\n" + command.usage + "\n", 0), 0u) << result.out;
        std::size_t position = 0;
        for (const auto& entry : command.entries) {
            // Each entry must be a whole line that starts with two spaces and appears after the
            // previous one, so both missing entries and reordering fail.
            auto found = result.out.find("\n  " + entry + "\n", position);
            // ASSERT returns from the whole test, so the first missing entry also skips the
            // commands after it.
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << entry << "\n" << result.out;
            // Starting just past the leading newline lets this entry's closing newline serve as
            // the opening newline of the next entry.
            position = found + 1;
        }
        // Nothing beyond the table and the help flag.
        std::size_t lines = 0;
        // Counts every line that begins with two spaces; ++at moves past each match so no match is
        // counted twice. Parse, with 2 entries, must show exactly 3 such lines, the extra one
        // being the help flag.
        for (std::size_t at = 0; (at = result.out.find("\n  ", at)) != std::string::npos; ++at) {
            ++lines;
        }
        EXPECT_EQ(lines, command.entries.size() + 1) << result.out;
    }
}

TEST_F(CommandTreeTest, UnknownSubcommand) {
    auto result = velto({"frobnicate"});
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.out, "");
    // An unknown word at the top level is reported by the root parser with the root usage and
    // "velto" as the command.
    EXPECT_EQ(result.err, validationReport("The following argument was not expected: frobnicate",
                                           "Usage: velto [OPTIONS] [SUBCOMMAND]", "velto"));
}

TEST_F(CommandTreeTest, ParserErrorsReportTheSubcommandsUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        std::string usage;
        std::string command;
    };
    // Errors inside a subcommand show that subcommand's usage. A subcommand name after another
    // subcommand is just an unexpected argument, and --version is known only at the root. List
    // options such as --tag and -i take every following word, so the positional is left missing.
    // "--json=false" is refused for a flag.
    const std::vector<Case> cases = {
        {{"list", "--frob"}, "The following argument was not expected: --frob", "Usage: velto list [OPTIONS]",
         "velto list"},
        {{"list", "run"}, "The following argument was not expected: run", "Usage: velto list [OPTIONS]",
         "velto list"},
        {{"--frob"}, "The following argument was not expected: --frob", "Usage: velto [OPTIONS] [SUBCOMMAND]",
         "velto"},
        {{"run", "x", "--version"}, "The following argument was not expected: --version", "Usage: velto run [OPTIONS] id",
         "velto run"},
        {{"show"}, "id is required", "Usage: velto show [OPTIONS] id", "velto show"},
        {{"run"}, "id is required", "Usage: velto run [OPTIONS] id", "velto run"},
        {{"parse"}, "file is required", "Usage: velto parse [OPTIONS] file", "velto parse"},
        {{"new", "Title"}, "--mode is required", "Usage: velto new [OPTIONS] title", "velto new"},
        // A list option swallows the title that follows it.
        {{"new", "--mode", "Shipping", "--tag", "a", "b", "Title"}, "title is required",
         "Usage: velto new [OPTIONS] title", "velto new"},
        {{"render", "-i", "name=Ada", "f.velto.md"}, "file is required", "Usage: velto render [OPTIONS] file",
         "velto render"},
        {{"run", "x", "--inputs"}, "--inputs: 1 required <inputs> missing", "Usage: velto run [OPTIONS] id",
         "velto run"},
        {{"show", "x", "--json=false"}, "json was given a disallowed flag override", "Usage: velto show [OPTIONS] id",
         "velto show"},
    };
    for (const auto& c : cases) {
        // The last argument is enough to tell the cases apart in a failure message.
        SCOPED_TRACE(c.arguments.back());
        auto result = velto(c.arguments);
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport(c.message, c.usage, c.command));
    }
}

TEST_F(CommandTreeTest, AWordThatIsAnOptionIsNeverTheValueOfTheOptionBefore) {
    struct Case {
        std::vector<std::string> arguments;
        std::string option;  // the option missing its value, with its placeholder
        std::string usage;
    };
    // The missing value is reported under the long name even when -i was typed. "-ia=1" counts as
    // an option word, and "--" and an unknown "--no-such-option" are not taken as values either;
    // an option at the very end also lacks its value.
    const std::vector<Case> cases = {
        {{"list", "--workspace", "--json"}, "--workspace: 1 required <workspace>", "list [OPTIONS]"},
        {{"doctor", "--workspace", "--json"}, "--workspace: 1 required <workspace>", "doctor [OPTIONS]"},
        {{"new", "T", "--mode", "creative", "--tag", "--overwrite"}, "--tag: 1 required <tag>", "new [OPTIONS] title"},
        {{"run", "x", "--provider", "--json"}, "--provider: 1 required <provider>", "run [OPTIONS] id"},
        {{"run", "x", "--temperature", "--pretty"}, "--temperature: 1 required <temperature>", "run [OPTIONS] id"},
        {{"new", "T", "--mode", "--help"}, "--mode: 1 required <mode>", "new [OPTIONS] title"},
        {{"render", "f.velto.md", "-i", "-h"}, "--input: 1 required <input>", "render [OPTIONS] file"},
        {{"render", "f.velto.md", "--input", "-ia=1"}, "--input: 1 required <input>", "render [OPTIONS] file"},
        // A "--" followed by a name is an option even where the command has none of that name.
        {{"list", "--workspace", "--no-such-option"}, "--workspace: 1 required <workspace>", "list [OPTIONS]"},
        {{"show", "x", "--workspace", "--"}, "--workspace: 1 required <workspace>", "show [OPTIONS] id"},
        {{"show", "x", "--workspace"}, "--workspace: 1 required <workspace>", "show [OPTIONS] id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        auto result = velto(c.arguments);
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        // The help pointer names the subcommand, which is always the first argument here.
        const std::string command = "velto " + c.arguments.front();
        EXPECT_EQ(result.err, validationReport(c.option + " missing", "Usage: velto " + c.usage, command));
    }
    // Nothing ran: no workspace named after an option, no default workspace.
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "--json"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "home/Documents"));
}

TEST_F(CommandTreeTest, NumbersThatDoNotConvertAreValidationErrorsBeforeAnythingRuns) {
    struct Case {
        std::string command;
        std::string option;
        std::string value;
    };
    // Cases rejected for max tokens: letters, hex, a leading or trailing blank, decimals,
    // exponents, empty, and values outside the 64-bit range. 99999999999999999999 is above the
    // largest value and -9223372036854775809 is one below the smallest. "010x" has trailing junk.
    // For temperature: a leading blank, a decimal comma, empty and two dots.
    const std::vector<Case> cases = {
        {"run", "--max-tokens", "abc"},
        {"run", "--max-tokens", "0x10"},
        {"run", "--max-tokens", " 5"},
        {"run", "--max-tokens", "5 "},
        {"run", "--max-tokens", "1.5"},
        {"run", "--max-tokens", "1e3"},
        {"run", "--max-tokens", ""},
        {"run", "--max-tokens", "99999999999999999999"},
        {"run", "--max-tokens", "-9223372036854775809"},
        {"test", "--max-tokens", "010x"},
        {"run", "--temperature", "abc"},
        {"run", "--temperature", " 1"},
        {"run", "--temperature", "1,5"},
        {"run", "--temperature", ""},
        {"test", "--temperature", "0.5.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.option + " '" + c.value + "'");
        // No workspace or prompt is ever looked at: the id names nothing.
        auto result = velto({c.command, "no-such-prompt", c.option, c.value});
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        // The placeholder is the option name without its dashes, so "--max-tokens" becomes
        // "<max-tokens>".
        std::string placeholder = "<" + c.option.substr(2) + ">";
        EXPECT_EQ(result.err, validationReport("The value '" + c.value + "' is invalid for '" + c.option + " " +
                                                   placeholder + "'",
                                               "Usage: velto " + c.command + " [OPTIONS] id", "velto " + c.command));
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "home/Documents"));
}

TEST_F(CommandTreeTest, AConversionErrorComesBeforeAMissingArgument) {
    // The id is missing as well, but the bad temperature is what gets reported, not "id is
    // required".
    auto result = velto({"run", "--temperature", "warm"});
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.err, validationReport("The value 'warm' is invalid for '--temperature <temperature>'",
                                           "Usage: velto run [OPTIONS] id", "velto run"));
}

}  // namespace
}  // namespace velto::testing
