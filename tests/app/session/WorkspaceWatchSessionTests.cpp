// The built velto-app following its workspace on disk (inside run-in-session): Promptfiles
// edited, added and deleted by another program reach the desktop's search (over the session
// bus) and the palette (its search, typed with xdotool, and Ctrl+C, read from the clipboard)
// without anyone asking for a reload.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clipboardText;
using testing::paletteTitle;
using testing::pressIn;
using testing::typeIn;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

constexpr char launchId[] = "00000000-0000-4000-8000-000000000001";
constexpr char releaseId[] = "00000000-0000-4000-8000-000000000002";
constexpr char moonId[] = "00000000-0000-4000-8000-000000000003";

std::string promptfile(const std::string& id, const std::string& title, const std::string& body) {
    return "---\nid: " + id + "\ntitle: \"" + title + "\"\npulse_mode: Strategy\npulse_vibe: focused\n---\n" + body +
           "\n";
}

// Whether the desktop's search lists the prompt `id` for `term`.
bool searchFinds(const std::string& term, const std::string& id) {
    return testing::sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                          "/com/velto/app/SearchProvider", "--method",
                                          "org.gnome.Shell.SearchProvider2.GetInitialResultSet", "['" + term + "']"})
               .out.find(id) != std::string::npos;
}

// What the palette's Ctrl+C puts on the clipboard, pressed until it is `expected`.
bool copies(const std::string& expected) {
    return waitUntil([&] {
        pressIn(paletteTitle, "ctrl+c");
        return clipboardText().starts_with(expected);
    });
}

// The last load's report: "prompts loaded: <count>".
std::string lastLoad(const std::string& err) {
    const auto at = err.rfind("prompts loaded: ");
    if (at == std::string::npos) return {};
    return err.substr(at, err.find('\n', at) - at);
}

TEST(WorkspaceWatchSession, EditedNewAndDeletedPromptfilesReachTheSearchAndThePaletteWithoutAReload) {
    TempDir root;
    const fs::path workspace = root / "workspace";
    root.write("workspace/launch.velto.md", promptfile(launchId, "Launch names", "Body A: names for a launch."));
    root.write("workspace/release.velto.md", promptfile(releaseId, "Release notes", "Body B: notes for a release."));
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["QT_LOGGING_RULES"] = "velto.app.timing.info=true";
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + workspace.string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    // The hot key opens the palette; its first row is the first title.
    ASSERT_TRUE(testing::openPaletteWithHotKey()) << app.err();
    ASSERT_TRUE(waitUntil([] { return searchFinds("launch", launchId); })) << app.err();
    ASSERT_TRUE(copies("Body A: names for a launch.")) << "the clipboard holds: " << clipboardText();

    // An editor saves a new title and body.
    root.write("workspace/launch.velto.md", promptfile(launchId, "Sunrise names", "COPY-FRESH body: names at dawn."));
    EXPECT_TRUE(waitUntil([] { return searchFinds("sunrise", launchId) && !searchFinds("launch", launchId); }))
        << app.err();
    // The palette's search finds the new title, and Ctrl+C copies what the file holds now.
    typeIn(paletteTitle, "sunrise");
    EXPECT_TRUE(copies("COPY-FRESH body: names at dawn.")) << "the clipboard holds: " << clipboardText();

    // A Promptfile made in a new folder.
    root.write("workspace/ideas/moon.velto.md", promptfile(moonId, "Moonlight ideas", "Body C: ideas by night."));
    EXPECT_TRUE(waitUntil([] { return searchFinds("moonlight", moonId); })) << app.err();
    pressIn(paletteTitle, "ctrl+a BackSpace");
    typeIn(paletteTitle, "moonlight");
    EXPECT_TRUE(copies("Body C: ideas by night.")) << "the clipboard holds: " << clipboardText();

    // A Promptfile deleted: the desktop's search and the palette's list lose it.
    fs::remove(workspace / "release.velto.md");
    EXPECT_TRUE(waitUntil([] { return !searchFinds("release", releaseId); })) << app.err();
    EXPECT_TRUE(waitUntil([&] {
        app.collectFor(100ms);
        return lastLoad(app.err()) == "prompts loaded: 2";
    })) << app.err();

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(30s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
