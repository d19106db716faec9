// Loading a workspace that holds files a reader must not trust, through the built velto-app
// on a real session bus (inside run-in-session): the load names what it left out, lists the
// rest, and the application keeps answering and ends on SIGTERM.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::countOf;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;
using velto::testing::TempDir;

constexpr char goodId[] = "00000000-0000-4000-8000-000000000001";

ProcessResult call(const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"call",          "--session", "--dest",   "com.velto.app",
                                     "--object-path", path,        "--method", method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::sessionTool("gdbus", command);
}

TEST(WorkspaceLoadSession, ANamedPipeAndABrokenPromptfileAreNamedAndTheRestIsListed) {
    TempDir root;
    const fs::path workspace = root / "workspace";
    root.write("workspace/good.velto.md", std::string("---\nid: ") + goodId +
                                              "\ntitle: Launch names\npulse_mode: Strategy\npulse_vibe: focused\n"
                                              "---\nNames for a launch.\n");
    root.write("workspace/notes/broken.velto.md", "Notes without front matter\n");
    ASSERT_EQ(::mkfifo((workspace / "x.velto.md").c_str(), 0600), 0);
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["QT_LOGGING_RULES"] = "velto.app.timing.info=true";
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + workspace.string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);

    const std::string loaded = "prompts loaded: 1\n";
    ASSERT_TRUE(app.waitForError(loaded, 60s)) << app.err();
    // On standard output, a pipe of its own: it may reach us after the line above.
    EXPECT_TRUE(app.waitForOutput("Failed to parse notes/broken.velto.md: No YAML front matter found. Promptfile "
                                  "must start with '---'\n",
                                  30s))
        << app.out();
    EXPECT_TRUE(app.waitForOutput("Failed to parse x.velto.md: Cannot read '" + (workspace / "x.velto.md").string() +
                                      "': it is a named pipe, not a regular file\n",
                                  30s))
        << app.out();
    // Listed, but no index that would list the workspace without the two files.
    EXPECT_TRUE(testing::waitUntil([] {
        return call("/com/velto/app/SearchProvider", "org.gnome.Shell.SearchProvider2.GetInitialResultSet",
                    {"['launch']"})
                   .out.find(goodId) != std::string::npos;
    }));
    EXPECT_FALSE(fs::exists(workspace / "cache/index.v1.json"));

    // Reload after reload, nothing is left waiting on the pipe: each one ends, and the bus
    // is still answered.
    for (int reload = 2; reload <= 6; ++reload) {
        ASSERT_EQ(call("/com/velto/app", "com.velto.app.Intents.ReloadPrompts", {}).exitStatus, 0);
        ASSERT_TRUE(app.waitForError(loaded, 60s, static_cast<std::size_t>(reload))) << app.err();
    }
    const ProcessResult found = call("/com/velto/app", "com.velto.app.Intents.FindPrompts", {"'launch'"});
    EXPECT_EQ(found.err.find("Timeout"), std::string::npos) << found.err;
    EXPECT_NE((found.out + found.err).find("velto.md"), std::string::npos) << found.out << found.err;

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(30s), 0) << app.err();
    EXPECT_EQ(countOf(app.err(), "prompts loaded: "), 6u) << app.err();
}

}  // namespace
}  // namespace velto::app
