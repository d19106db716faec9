/*
 * Tests the command lines that Support copies for the velto CLI: which workspace path they name,
 * which executable they call, how both are quoted for a POSIX shell, and the status each copy
 * sets. Free functions are checked with tables of cases, while model tests go through
 * SupportHarness and read the fake clipboard. One test runs every copied line through /bin/sh and
 * through an interactive bash to show the quoting holds up in real shells.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/support/SupportCommands.hpp"
#include "app/model/support/SupportModel.hpp"
#include "support/SupportHarness.hpp"
#include "support/VeltoProcess.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::SupportHarness;

// A typed path is trimmed and "~" is expanded from HOME. If it is blank, the application's path is
// trimmed but not expanded. If both are blank, the placeholder is used.
TEST(SupportCommands, WorkspacePathForCommandsPrefersTheTypedPathThenTheApplicationsThenThePlaceholder) {
    velto::testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/tester");
    struct Case {
        std::string typed;
        std::optional<std::string> application;
        std::string expected;
    };
    const Case cases[] = {
        {"  /srv/ws \n", "/app/ws", "/srv/ws"},
        {"~/Velto", "/app/ws", "/home/tester/Velto"},
        {"~", std::nullopt, "/home/tester"},
        {" \t\n", " /app/ws ", "/app/ws"},
        // The application's path is used as stored: no "~" expansion.
        {"", "~/Documents/Velto", "~/Documents/Velto"},
        {"", "   ", "<workspace-path>"},
        {"", std::nullopt, "<workspace-path>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workspacePathForCommands(c.typed, c.application), c.expected) << "typed '" << c.typed << "'";
    }
}

// Only an executable regular file named velto counts. Unset, empty and separator-only PATH values,
// a folder named velto and a non-executable file all leave the fallback. Empty PATH entries are
// skipped, and a match gives the bare name, not its full path.
TEST(SupportCommands, PreferredCommandIsVeltoOnlyWhenAnExecutableFileOfThatNameIsOnThePath) {
    SupportHarness world;
    const std::string fallback = "/opt/velto/velto";
    const fs::path bin = world.dir / "bin";
    SupportHarness::writeExecutable(bin / "velto");
    fs::create_directories(world.dir / "folder/velto");  // a folder named velto does not count
    velto::testing::writeFile(world.dir / "plain/velto", "not executable");

    struct Case {
        std::optional<std::string> path;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {":::", fallback},
        {(world.dir / "folder").string() + ":" + (world.dir / "plain").string(), fallback},
        {"::" + (world.dir / "folder").string() + "::" + bin.string() + ":", "velto"},
    };
    for (const Case& c : cases) {
        // assign takes an optional, so the first row runs with PATH unset.
        world.environment.assign("PATH", c.path);
        EXPECT_EQ(preferredCommand(fallback), c.expected) << c.path.value_or("(unset)");
    }
}

TEST(SupportCommands, TheFallbackIsTheVeltoBesideTheRunningProgram) {
    const fs::path path = bundledCLIPath();
    EXPECT_EQ(path.filename(), "velto");
    // The expected folder is the one holding the running test program, read from /proc/self/exe.
    EXPECT_EQ(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

// With velto on PATH, each line starts with the bare name and single-quotes the settings
// workspace. "<id>" is left in for the user to replace.
TEST(SupportCommands, EachDiagnosticsButtonCopiesItsLineAndSetsItsStatus) {
    SupportHarness world;
    SupportHarness::writeExecutable(world.dir / "bin/velto");
    world.environment.set("PATH", (world.dir / "bin").string());
    world.settings.workspacePath = "/Volumes/Work/Prompts";
    auto model = world.makeModel();

    struct Case {
        DiagnosticsCommand kind;
        std::string line;
        std::string status;
    };
    const Case cases[] = {
        {DiagnosticsCommand::doctor, R"(velto doctor --workspace '/Volumes/Work/Prompts' --json)",
         "Doctor command copied."},
        {DiagnosticsCommand::reindex, R"(velto reindex --workspace '/Volumes/Work/Prompts')",
         "Reindex command copied."},
        {DiagnosticsCommand::advancedShow, R"(velto show <id> --json --workspace '/Volumes/Work/Prompts')",
         "Advanced show command copied."},
        {DiagnosticsCommand::advancedRun,
         R"(velto run <id> --json --workspace '/Volumes/Work/Prompts' --provider openai --inputs key=value)",
         "Advanced run command copied."},
    };
    for (const Case& c : cases) {
        model->copyDiagnosticsCommand(c.kind);
        EXPECT_EQ(world.fakes.clipboard->copies.back(), c.line);
        EXPECT_EQ(model->supportStatus(), c.status);
    }
}

TEST(SupportCommands, WithoutVeltoOnThePathOrAnyWorkspaceTheLineNamesTheFallbackAndThePlaceholder) {
    SupportHarness world;
    auto model = world.makeModel();
    // The harness world has no velto on PATH, so the line starts with the bundled path.
    model->copyDiagnosticsCommand(DiagnosticsCommand::reindex);
    EXPECT_EQ(world.fakes.clipboard->copies.back(),
              world.options.bundledCLIPath + R"( reindex --workspace '<workspace-path>')");

    // The path is copied as it stands here; it needs quoting only when a shell would split or
    // expand it, as in the shell test below.
    model->copyFallbackCLIPath();
    EXPECT_EQ(world.fakes.clipboard->copies.back(), world.options.bundledCLIPath);
    EXPECT_EQ(model->supportStatus(), "Fallback CLI path copied.");
}

// Inside single quotes, double quotes, "$", backticks, "!" and a trailing backslash are all
// literal. Only a single quote must close the quoting, be escaped and reopen, so "it's" becomes
// 'it'\''s'.
TEST(SupportCommands, EveryCopiedLineSingleQuotesThePathAndWritesItsQuotesAsCloseEscapeReopen) {
    SupportHarness world;
    world.options.bundledCLIPath = "/opt/velto/velto";
    auto model = world.makeModel();
    model->setCaseWorkspacePath(R"(/w/it's "hi" $HOME `id` !x back\)");
    const std::string quoted = R"('/w/it'\''s "hi" $HOME `id` !x back\')";
    for (const auto kind : {DiagnosticsCommand::doctor, DiagnosticsCommand::reindex, DiagnosticsCommand::advancedShow,
                            DiagnosticsCommand::advancedRun}) {
        model->copyDiagnosticsCommand(kind);
        EXPECT_NE(world.fakes.clipboard->copies.back().find(" --workspace " + quoted), std::string::npos)
            << world.fakes.clipboard->copies.back();
    }
}

// The workspace path holds command substitutions, quotes, history bangs and a trailing backslash.
// Each copied line must hand it back unchanged, and the "touch" commands inside it must never run.
TEST(SupportCommands, AShellRunningTheCopiedCommandGetsTheWorkspacePathBackAndRunsNothingInIt) {
    SupportHarness world;
    world.options.bundledCLIPath = (world.dir / "My Apps/Bob's velto").string();
    // A stand-in for the command line that prints what it was given after --workspace.
    SupportHarness::writeExecutable(world.options.bundledCLIPath,
                                    "while [ $# -gt 0 ]; do\n"
                                    "  if [ \"$1\" = --workspace ]; then printf %s \"$2\"; fi\n"
                                    "  shift\n"
                                    "done\n");
    auto model = world.makeModel();
    const std::string path =
        (world.dir / "my ws/$(touch pwned) `touch pwned2` \"q\" it's !x !! $HOME end\\").string();
    model->setCaseWorkspacePath(path);

    velto::testing::ProcessOptions options;
    options.workingDirectory = world.dir.path().string();
    options.environment = {{"HOME", world.dir.path().string()},
                           {"HISTFILE", (world.dir / "bash-history").string()}};
    for (const auto kind : {DiagnosticsCommand::doctor, DiagnosticsCommand::reindex, DiagnosticsCommand::advancedShow,
                            DiagnosticsCommand::advancedRun}) {
        model->copyDiagnosticsCommand(kind);
        // "<id>" is for the user to replace before running.
        const std::string line = text::replacingAll(world.fakes.clipboard->copies.back(), "<id>", "release-notes");
        // Cleared so the sh run reads no leftover input from the interactive run before it.
        options.standardInput.clear();
        const auto result = velto::testing::runProcess("/bin/sh", {"-c", line}, options);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, path);

        // Pasted into a terminal: an interactive bash reads the line with history expansion
        // on, after an earlier command a "!!" could bring back.
        options.standardInput = "echo earlier\n" + line + "\n";
        const auto interactive = velto::testing::runProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, options);
        // stdout holds only the echo's line and the path printed without a newline.
        EXPECT_EQ(interactive.out, "earlier\n" + path) << interactive.err;
    }
    EXPECT_FALSE(fs::exists(world.dir / "pwned"));
    EXPECT_FALSE(fs::exists(world.dir / "pwned2"));

    // The fallback path, pasted and followed by arguments, runs that program.
    model->copyFallbackCLIPath();
    const std::string copied = world.fakes.clipboard->copies.back();
    // The fallback copy is one quoted word; its apostrophe is written as '\''.
    EXPECT_EQ(copied, "'" + (world.dir / "My Apps/Bob'\\''s velto").string() + "'");
    options.standardInput.clear();
    // The arguments appended after the pasted path reach the program, which prints "a b".
    const auto fallback = velto::testing::runProcess("/bin/sh", {"-c", copied + " --workspace 'a b'"}, options);
    EXPECT_EQ(fallback.exitStatus, 0) << fallback.err;
    EXPECT_EQ(fallback.out, "a b");
}

// Slashes, hyphens, dots and digits stay unquoted; a space, "$" or an apostrophe makes the whole
// word single-quoted.
TEST(SupportCommands, ACommandPathAShellWouldSplitOrExpandIsQuoted) {
    EXPECT_EQ(commandWord("velto"), "velto");
    EXPECT_EQ(commandWord("/usr/lib/velto-1.0/bin/velto"), "/usr/lib/velto-1.0/bin/velto");
    EXPECT_EQ(commandWord("/opt/My Apps/velto"), "'/opt/My Apps/velto'");
    EXPECT_EQ(commandWord("/opt/$x/velto"), "'/opt/$x/velto'");
    EXPECT_EQ(commandWord("/opt/Bob's/velto"), R"('/opt/Bob'\''s/velto')");
    EXPECT_EQ(diagnosticsCommandLine(DiagnosticsCommand::reindex, "/opt/My Apps/velto", "/w"),
              R"('/opt/My Apps/velto' reindex --workspace '/w')");
}

// Only apple and auto keep their own names; openai, anthropic and ollama all map to "openai".
TEST(SupportCommands, TheDoctorHearsOfOpenAIForEveryProviderItDoesNotKnow) {
    EXPECT_EQ(doctorProviderName(LLMProviderSelection::openai), "openai");
    EXPECT_EQ(doctorProviderName(LLMProviderSelection::anthropic), "openai");
    EXPECT_EQ(doctorProviderName(LLMProviderSelection::ollama), "openai");
    EXPECT_EQ(doctorProviderName(LLMProviderSelection::apple), "apple");
    EXPECT_EQ(doctorProviderName(LLMProviderSelection::auto_), "auto");
}

}  // namespace
}  // namespace velto::app
