/*
 * Runs the velto executable's install-defaults command in a sandbox and checks its exit status,
 * standard output and standard error against what the source tree's Resources/Prompts holds. Free
 * helpers list the bundled Promptfiles in sorted order and build the nine-member JSON report the
 * tool should print, so expectations follow the shipped prompts rather than fixed names. The tests
 * cover installing, skipping and overwriting, the JSON layout, how the prompts source is found,
 * how the workspace is chosen, and how damaged or unreadable settings files are reported. The
 * fixture adds per-test environment overrides, a sandbox-relative existence check and a copy of
 * the binary placed away from any bundled prompts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// The default Promptfiles that ship in Resources/Prompts, by name.
std::vector<std::string> defaultPromptNames() {
    // Only entries ending in ".velto.md" are kept, so any other file in Resources/Prompts is left
    // out of the counts the tests compare against.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(sourceDirectory()) / "Resources" / "Prompts")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".velto.md")) names.push_back(name);
    }
    // directory_iterator yields entries in no fixed order; sorting makes defaults.front() a stable
    // choice, and the expected JSON lists assume the tool reports files in this same order.
    std::sort(names.begin(), names.end());
    return names;
}

// Resources/Prompts as the tool finds it from build/velto (no symbolic links).
std::string bundledSource() {
    // canonical resolves symbolic links and ".." so a plain string comparison with the "source"
    // member the tool prints can succeed; it throws if the folder is missing.
    return fs::canonical(fs::path(sourceDirectory()) / "Resources" / "Prompts").string();
}

// An empty list still becomes a JSON array, so a report with nothing in a category compares equal
// to the tool's "[]" and not to null.
json::Json names(const std::vector<std::string>& list) {
    json::Json array = json::Json::array();
    for (const auto& name : list) array.push_back(name);
    return array;
}

// The three counts are taken from the sizes of the lists, so an expected report can never pair,
// say, installed_count 2 with three installed_files; "ok" is fixed to true because only successful
// runs are compared this way.
json::Json cliResult(const std::string& workspace, const std::string& source, const std::vector<std::string>& installed,
                     const std::vector<std::string>& skipped, const std::vector<std::string>& overwritten) {
    return json::Json{{"ok", true},
                      {"workspace", workspace},
                      {"source", source},
                      {"installed_count", installed.size()},
                      {"skipped_count", skipped.size()},
                      {"overwritten_count", overwritten.size()},
                      {"installed_files", names(installed)},
                      {"skipped_files", names(skipped)},
                      {"overwritten_files", names(overwritten)}};
}

class InstallDefaultsCommand : public CliSandbox {
protected:
    // Starts from the isolated options for the sandbox and then overlays each given variable,
    // replacing one of the same name that is already set.
    ProcessOptions options(const std::map<std::string, std::string>& environment = {}) const {
        ProcessOptions result = isolatedOptions(sandbox_.path());
        for (const auto& [name, value] : environment) result.environment[name] = value;
        return result;
    }
    // The path is taken relative to sandbox_.path(), not to the process's working directory.
    bool exists(const std::string& relative) const { return std::filesystem::exists(sandbox_.path() / relative); }

    // A copy of the tool in <sandbox>/bin, where no Resources/Prompts lies beside it.
    std::string copiedBinary() const {
        // copy_file with default options fails if the destination already exists, so this can run
        // only once per test.
        const fs::path copy = fs::path(root()) / "bin" / "velto";
        fs::create_directories(copy.parent_path());
        fs::copy_file(veltoBinary(), copy);
        return copy.string();
    }
};

// The three runs share one workspace and show that decisions apply to every file: the second run
// skips all of them, not only the edited one, and --overwrite replaces all. With five defaults the
// lines read "Installed 5, skipped 0, overwritten 0.", then "Installed 0, skipped 5, overwritten
// 0.", then "Installed 0, skipped 0, overwritten 5.".
TEST_F(InstallDefaultsCommand, InstallsIntoAnEmptyWorkspaceThenSkipsThenOverwrites) {
    const auto defaults = defaultPromptNames();
    // The test cannot go on without at least one default, because it edits defaults.front() below.
    ASSERT_FALSE(defaults.empty());
    const std::string count = std::to_string(defaults.size());

    auto first = velto({"install-defaults", "--workspace", "ws"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, "Installed " + count + ", skipped 0, overwritten 0.\n");
    EXPECT_EQ(first.err, "");
    for (const auto& name : defaults) {
        // Each installed file must match the bundled one byte for byte.
        EXPECT_EQ(read("ws/" + name), readFile(fs::path(bundledSource()) / name)) << name;
    }

    // A changed file is kept on the second run...
    write("ws/" + defaults.front(), "mine");
    auto second = velto({"install-defaults", "--workspace", "ws"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.out, "Installed 0, skipped " + count + ", overwritten 0.\n");
    EXPECT_EQ(read("ws/" + defaults.front()), "mine");

    // ... and replaced with --overwrite, like every other default file.
    auto third = velto({"install-defaults", "--workspace", "ws", "--overwrite"});
    EXPECT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.out, "Installed 0, skipped 0, overwritten " + count + ".\n");
    // The file edited to "mine" earlier is back to the bundled contents after --overwrite.
    EXPECT_EQ(read("ws/" + defaults.front()), readFile(fs::path(bundledSource()) / defaults.front()));

    // --pretty alone changes nothing in the text output.
    auto pretty = velto({"install-defaults", "--workspace", "ws", "--pretty"});
    // Without --json the output stays the one-line summary; every file is skipped because the
    // previous run installed them all.
    EXPECT_EQ(pretty.out, "Installed 0, skipped " + count + ", overwritten 0.\n");
}

TEST_F(InstallDefaultsCommand, JsonHoldsAllNineMembersWithEmptyListsAsArrays) {
    const auto defaults = defaultPromptNames();
    // An absolute workspace makes the "workspace" member exactly root() + "/ws", so it can be put
    // straight into the expected report.
    const std::string workspace = root() + "/ws";
    // A workspace with a Promptfile of its own and one default already there.
    write("ws/mine.velto.md", "---\n---\n");
    // One default already present, with other contents, ends up in skipped_files while all the
    // rest are installed.
    write("ws/" + defaults.front(), "kept");

    auto result = velto({"install-defaults", "--workspace", workspace, "--json"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Everything after the first sorted name; for defaults {a, b, c} this gives installed {b, c}
    // and skipped {a}.
    const std::vector<std::string> installed(defaults.begin() + 1, defaults.end());
    const json::Json expected = cliResult(workspace, bundledSource(), installed, {defaults.front()}, {});
    // One line, keys sorted, "/" written as "\/".
    EXPECT_EQ(result.out, json::write(expected) + "\n");
    // The count is directly followed by its list, as it is when keys are sorted alphabetically.
    EXPECT_NE(result.out.find("\"installed_count\":" + std::to_string(installed.size()) + ",\"installed_files\":["),
              std::string::npos);
    // An empty list is written as an empty array, not left out.
    EXPECT_NE(result.out.find("\"overwritten_files\":[]"), std::string::npos);
    // root() is absolute, so the workspace value starts with an escaped slash.
    EXPECT_NE(result.out.find("\"workspace\":\"" + std::string("\\/")), std::string::npos);
    // The workspace's own Promptfile is neither touched nor reported, since only names from the
    // source are considered.
    EXPECT_EQ(read("ws/mine.velto.md"), "---\n---\n");

    // Nothing new: every list but one empty, all members still there, pretty-printed.
    auto again = velto({"install-defaults", "--workspace", workspace, "--json", "--pretty"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    // On the second run every default is already there, so all land in skipped_files and the other
    // two lists are empty.
    EXPECT_EQ(again.out, json::write(cliResult(workspace, bundledSource(), {}, defaults, {}), json::Style::pretty) + "\n");
    // Pretty style puts " : " between key and value, indents by two spaces and keeps an empty
    // array on the key's line.
    EXPECT_NE(again.out.find("\n  \"installed_files\" : [],\n"), std::string::npos);
}

// A source that was explicitly named but is unusable is a runtime error (status 1) with nothing on
// standard output. The cases show that a relative --source is resolved against the working
// directory, that VELTO_DEFAULT_PROMPTS_PATH is used when no option is given, and that the option
// takes precedence, so the third message names file-source and not gone.
TEST_F(InstallDefaultsCommand, ANamedSourceThatIsMissingOrNoFolderFailsWithStatusOne) {
    // A regular file, for the case where the source exists but is not a folder.
    write("file-source", "not a folder");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string message;
    };
    const Case cases[] = {
        {"missing --source, relative", {"--source", "missing"}, {}, "Default prompts source not found at " + root() + "/missing"},
        {"missing variable", {}, {{"VELTO_DEFAULT_PROMPTS_PATH", root() + "/gone"}},
         "Default prompts source not found at " + root() + "/gone"},
        {"--source beats the variable", {"--source", "file-source"}, {{"VELTO_DEFAULT_PROMPTS_PATH", root() + "/gone"}},
         "Default prompts source is not a directory: " + root() + "/file-source"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"install-defaults", "--workspace", "ws"};
        // Each case's arguments are appended after the shared command and workspace.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto result = velto(arguments, c.environment);
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, "Error: " + c.message + "\n") << c.name;
    }
}

TEST_F(InstallDefaultsCommand, WithoutAnySourceFailsWithStatus64AndCreatesNothing) {
    const std::string binary = copiedBinary();
    // Whitespace-only values, which the tool must treat as if the variable were unset.
    ProcessOptions blanks = options({{"VELTO_DEFAULT_PROMPTS_PATH", " \t"}});

    // Blank --source and a blank variable are passed over like absent ones.
    auto result = runProcess(binary, {"install-defaults", "--workspace", "ws", "--source", "  "}, blanks);
    // 64 marks a usage error, reported through the validation report with the command's usage
    // line.
    EXPECT_EQ(result.exitStatus, 64);
    EXPECT_EQ(result.out, "");
    // The message names every folder it looked in.
    EXPECT_EQ(result.err, validationReport("Default prompts source not found (looked in '" + root() +
                                               "/share/velto/Prompts', '" + root() + "/Resources/Prompts' and '" +
                                               root() + "/prompts'). Use --source <path> or set "
                                               "VELTO_DEFAULT_PROMPTS_PATH.",
                                           "install-defaults", "[OPTIONS]"));
    // A failed lookup creates no workspace folder.
    EXPECT_FALSE(exists("ws"));

    // From a checkout's root, elsewhere than the executable, its Resources/Prompts is found.
    write("checkout/Resources/Prompts/zero.velto.md", "zero");
    // The working directory moves to the checkout while the executable stays in <sandbox>/bin, so
    // Resources/Prompts is found relative to the working directory.
    ProcessOptions inCheckout = blanks;
    inCheckout.workingDirectory = root() + "/checkout";
    // An absolute workspace, because a relative one would now be resolved inside the checkout.
    result = runProcess(binary, {"install-defaults", "--workspace", root() + "/ws0", "--json"}, inCheckout);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(read("ws0/zero.velto.md"), "zero");

    // A prompts folder in the current folder is the last resort...
    write("prompts/nested/one.velto.md", "one");
    // From here on the candidates are added from lowest to highest priority; each later run
    // reports the newer folder, which fixes the order share/velto/Prompts, then Resources/Prompts,
    // then prompts.
    result = runProcess(binary, {"install-defaults", "--workspace", "ws", "--json"}, blanks);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The nested file is installed at the top of the workspace under its own name, and "source"
    // names the folder that was searched.
    EXPECT_EQ(json::parse(result.out), cliResult(root() + "/ws", root() + "/prompts", {"one.velto.md"}, {}, {}));
    EXPECT_EQ(read("ws/one.velto.md"), "one");

    // ... after Resources/Prompts one folder above the executable's.
    write("Resources/Prompts/two.velto.md", "two");
    result = runProcess(binary, {"install-defaults", "--workspace", "ws", "--json"}, blanks);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // one.velto.md from the previous run is still in ws but is not reported as skipped, because
    // the lists cover only files in the current source.
    EXPECT_EQ(json::parse(result.out), cliResult(root() + "/ws", root() + "/Resources/Prompts", {"two.velto.md"}, {}, {}));

    // ... after share/velto/Prompts of an installation's prefix.
    write("share/velto/Prompts/three.velto.md", "three");
    result = runProcess(binary, {"install-defaults", "--workspace", "ws", "--json"}, blanks);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(json::parse(result.out),
              cliResult(root() + "/ws", root() + "/share/velto/Prompts", {"three.velto.md"}, {}, {}));
    // Removing share lets Resources/Prompts be the winning candidate for the last check.
    fs::remove_all(fs::path(root()) / "share");

    // Something that is no folder there still counts as found; the installer rejects it.
    fs::remove_all(fs::path(root()) / "Resources");
    // A regular file at the candidate path.
    write("Resources/Prompts", "a file");
    result = runProcess(binary, {"install-defaults", "--workspace", "ws"}, blanks);
    // Because the candidate counts as found, this is the installer's "not a directory" error with
    // status 1, not the status-64 "not found" report.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Error: Default prompts source is not a directory: " + root() + "/Resources/Prompts\n");
}

// The workspace is taken from --workspace, then VELTO_WORKSPACE, then velto.workspacePath in
// com.velto.app.json, then in VeltoApp.json, and otherwise home()/Documents/Velto. Blank values at
// any step are passed over, and a damaged settings file is named in a warning but does not stop
// the install.
TEST_F(InstallDefaultsCommand, WorkspaceComesFromOptionVariableSavedAppPathThenDefault) {
    write("source/a.velto.md", "a");
    const std::string source = root() + "/source";
    // Paths relative to the sandbox; the warnings name the same file through home().
    const std::string appPreferences = "home/.config/velto/com.velto.app.json";
    const std::string executablePreferences = "home/.config/velto/VeltoApp.json";

    const std::string damaged = "Warning: The settings file '" + home() +
                                "/.config/velto/com.velto.app.json' is damaged: parse error at line 1, column 2: ";
    const std::string unused = "; the workspace saved there is not used.\n";
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::optional<std::string> appFile;
        std::optional<std::string> executableFile;
        std::string expected;
        // How standard error starts; nothing is printed there when empty.
        std::string warned = {};
    };
    // In these cases "~/FromApp" with blanks and a newline becomes home() + "/FromApp", and a
    // relative VELTO_WORKSPACE or --workspace is resolved against root(), the working directory.
    const Case cases[] = {
        {"saved path, trimmed, tilde expanded", std::nullopt, std::nullopt,
         R"({"velto.workspacePath": "  ~/FromApp\n"})", std::nullopt, home() + "/FromApp"},
        {"blank in the app domain, set in VeltoApp", std::nullopt, std::nullopt, R"({"velto.workspacePath": " "})",
         R"({"velto.workspacePath": ")" + root() + R"(/FromExecutable"})", root() + "/FromExecutable"},
        {"damaged preferences are named and passed over", std::nullopt, std::nullopt, "{oops", std::nullopt,
         home() + "/Documents/Velto", damaged},
        {"a damaged app domain, set in VeltoApp", std::nullopt, std::nullopt, R"({"velto.workspacePath": "/lost)",
         R"({"velto.workspacePath": ")" + root() + R"(/FromExecutable"})", root() + "/FromExecutable",
         "Warning: The settings file '" + home() + "/.config/velto/com.velto.app.json' is damaged: "},
        {"the variable beats the saved path", std::nullopt, "fromVariable",
         R"({"velto.workspacePath": "~/FromApp"})", std::nullopt, root() + "/fromVariable"},
        {"a blank option is passed over", " \n", root() + "/fromVariable", std::nullopt, std::nullopt,
         root() + "/fromVariable"},
        {"the option beats everything", "rel/ws", "fromVariable", R"({"velto.workspacePath": "~/FromApp"})",
         std::nullopt, root() + "/rel/ws"},
        {"a blank variable is passed over", std::nullopt, "  ", std::nullopt, std::nullopt,
         home() + "/Documents/Velto"},
        {"nothing: the default", std::nullopt, std::nullopt, std::nullopt, std::nullopt, home() + "/Documents/Velto"},
    };
    for (const auto& c : cases) {
        // Settings from the previous case are cleared so each case sees only its own files.
        fs::remove_all(fs::path(root()) / "home" / ".config");
        if (c.appFile) write(appPreferences, *c.appFile);
        if (c.executableFile) write(executablePreferences, *c.executableFile);
        std::map<std::string, std::string> environment;
        if (c.variable) environment["VELTO_WORKSPACE"] = *c.variable;
        std::vector<std::string> arguments = {"install-defaults", "--source", source, "--json", "--overwrite"};
        if (c.option) {
            arguments.push_back("--workspace");
            arguments.push_back(*c.option);
        }

        auto result = velto(arguments, environment);
        // ASSERT ends the test here, because the checks that follow need a completed install.
        ASSERT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(json::parse(result.out).at("workspace"), c.expected) << c.name;
        if (c.warned.empty()) {
            EXPECT_EQ(result.err, "") << c.name;
        } else {
            // The middle of the warning, the parser's message, varies, so only the start and the
            // end are compared.
            EXPECT_TRUE(result.err.starts_with(c.warned) && result.err.ends_with(unused)) << c.name << ": " << result.err;
        }
        // The file really lands in the chosen workspace, not only in the report.
        EXPECT_EQ(readFile(c.expected + "/a.velto.md"), "a") << c.name;
        // The tool reads the application's preferences and never writes them.
        if (c.appFile) {
            EXPECT_EQ(read(appPreferences), *c.appFile) << c.name;
        }
        // Cleared so the next case that expects the same folder starts empty.
        fs::remove_all(c.expected);
    }
}

// A settings file that cannot be read may hold the workspace the person chose, which the
// application then waits for: nothing is installed elsewhere. It is named, read without
// waiting for a writer, and left as it is; a workspace named on the command line or in
// VELTO_WORKSPACE needs no settings file.
TEST_F(InstallDefaultsCommand, ASettingsFileThatCannotBeReadStopsTheInstallAndIsLeftAlone) {
    write("source/a.velto.md", "a");
    const fs::path settings = fs::path(home()) / ".config/velto/com.velto.app.json";
    fs::create_directories(settings.parent_path());
    // The settings file is replaced by a named pipe; ASSERT because everything below depends on
    // it.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    // Even beside a folder the older settings file names.
    write("home/.config/velto/VeltoApp.json", R"({"velto.workspacePath": ")" + root() + R"(/FromExecutable"})");

    // Neither --workspace nor VELTO_WORKSPACE is given, so the tool has to consult the settings
    // file.
    auto result = velto({"install-defaults", "--source", root() + "/source"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Cannot read the settings file '" + settings.string() +
                              "': it is a named pipe, not a regular file; the workspace saved there is not known, so "
                              "nothing was installed. Name the workspace with --workspace or VELTO_WORKSPACE.\n");
    // Neither the default folder nor the folder named in VeltoApp.json was created.
    EXPECT_FALSE(fs::exists(home() + "/Documents/Velto"));
    EXPECT_FALSE(fs::exists(root() + "/FromExecutable"));
    struct stat status {};
    // lstat does not follow links; the pipe must still be a FIFO after the run, neither removed
    // nor replaced.
    ASSERT_EQ(::lstat(settings.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));

    // The workspace is named once by option and once by variable; the relative "chosen" resolves
    // against root(), so both runs target the same folder.
    for (const auto& [arguments, environment] :
         std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--workspace", "chosen"}, {}}, {{}, {{"VELTO_WORKSPACE", root() + "/chosen"}}}}) {
        std::vector<std::string> command = {"install-defaults", "--source", root() + "/source", "--overwrite"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto named = velto(command, environment);
        EXPECT_EQ(named.exitStatus, 0) << named.err;
        // Once a workspace is named, the unreadable settings file is not even mentioned.
        EXPECT_EQ(named.err, "");
        EXPECT_EQ(readFile(root() + "/chosen/a.velto.md"), "a");
    }
}

// The warning quotes a path and a parser's message: a control character in either reaches
// the terminal as an escape.
TEST_F(InstallDefaultsCommand, TheSettingsWarningShowsControlCharactersAsEscapes) {
    write("source/a.velto.md", "a");
    // The folder name holds control characters, ESC and BEL, which the tool must not pass to the
    // terminal as they are.
    const std::string config = root() + "/conf\x1b]0;PWNED\x07";
    fs::create_directories(fs::path(config) / "velto");
    // Dropping root() and the "/" after it gives the path relative to the sandbox, the form write
    // takes in these tests.
    write(config.substr(root().size() + 1) + "/velto/com.velto.app.json", "{oops");
    // XDG_CONFIG_HOME points the tool's settings lookup at the folder with the control characters.
    auto result = velto({"install-defaults", "--source", root() + "/source"}, {{"XDG_CONFIG_HOME", config}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // No raw ESC may reach standard error.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    // Control characters appear as \x escapes with uppercase hex digits, while printable
    // characters stay as they are.
    EXPECT_NE(result.err.find("/conf\\x1B]0;PWNED\\x07/velto/com.velto.app.json' is damaged: "), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace velto::testing
