// The palette's keyboard and its list on a real X server and session bus (inside
// run-in-session), through the built velto-app: keys typed with xdotool, the list read from
// velto-app's own report of each load (its timing log) and from the clipboard.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::clipboardText;
using testing::closeWindow;
using testing::paletteTitle;
using testing::pressIn;
using testing::sessionTool;
using testing::typeIn;
using testing::waitUntil;
using testing::windowShown;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

std::string promptfile(int number, const std::string& title, const std::string& body) {
    const std::string digits = std::to_string(number);
    return "---\nid: 00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits + "\ntitle: \"" +
           title + "\"\npulse_mode: Strategy\npulse_vibe: focused\n---\n" + body + "\n";
}

std::size_t promptfilesIn(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().string().ends_with(".velto.md")) ++count;
    }
    return count;
}

void stop(BackgroundProcess& app) {
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(30s), 0) << app.err();
}

// While the search field offers suggestions, Down and Return still belong to the list: the
// second row's run sheet opens and the query stays as typed.
TEST(PaletteSession, DownThenReturnRunsTheNextRowWhileSuggestionsAreOffered) {
    TempDir root;
    root.write("workspace/a.velto.md", promptfile(1, "Brainstorm names", "Names for a launch."));
    root.write("workspace/b.velto.md", promptfile(2, "Brainstorm slogans", "Slogans for a launch."));
    root.write("workspace/c.velto.md", promptfile(3, "Brainstorm taglines", "Taglines for a launch."));
    root.write("workspace/d.velto.md", promptfile(4, "Release notes", "Notes for a launch."));
    ProcessOptions options = testing::desktopAppOptions(root);
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + (root / "workspace").string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    // A tray is docked on this desktop: nothing opens at start, the hot key opens the palette.
    ASSERT_TRUE(testing::openPaletteWithHotKey()) << app.err();
    // The list is there once Ctrl+C copies its first row's template.
    ASSERT_TRUE(waitUntil([&] {
        pressIn(paletteTitle, "ctrl+c");
        return clipboardText().starts_with("Names for a launch.");
    })) << "the clipboard holds: " << clipboardText();

    // Each title holds the query: each is offered as a suggestion as the query is typed.
    typeIn(paletteTitle, "brainstorm");
    pressIn(paletteTitle, "Down Return");
    const std::string sheet = "^Brainstorm slogans$";
    EXPECT_TRUE(waitUntil([&] { return windowShown(sheet); })) << "no run sheet of the second row";
    EXPECT_FALSE(windowShown("^Brainstorm names$"));
    if (windowShown(sheet)) closeWindow(sheet);

    // Back in the palette, the field holds what was typed.
    ASSERT_TRUE(waitUntil([] { return windowShown(paletteTitle); }));
    EXPECT_TRUE(waitUntil([&] {
        pressIn(paletteTitle, "ctrl+a ctrl+c");
        return clipboardText() == "brainstorm";
    })) << "the clipboard holds: " << clipboardText();

    // Up then Return runs the first row.
    pressIn(paletteTitle, "Up Return");
    EXPECT_TRUE(waitUntil([&] { return windowShown("^Brainstorm names$"); }));
    if (windowShown("^Brainstorm names$")) closeWindow("^Brainstorm names$");
    stop(app);
}

// A Reload over D-Bus while the first start copies the default prompts into the new
// workspace: the list ends with every default prompt, not with the part copied so far.
TEST(PaletteSession, AReloadWhileTheDefaultPromptsAreCopiedEndsWithAllOfThem) {
    TempDir root;
    // velto-app takes its default prompts from Resources/Prompts one level above its folder:
    // a copy of it beside a default folder large enough that the copy takes a while.
    const fs::path executable = root / "app/bin/velto-app";
    fs::create_directories(executable.parent_path());
    fs::copy_file(VELTO_APP_BINARY, executable);
    constexpr int defaults = 2500;
    const std::string body = "Write about a launch.\n" + std::string(4000, 'x');
    for (int i = 1; i <= defaults; ++i) {
        root.write("app/Resources/Prompts/p" + std::to_string(i) + ".velto.md",
                   promptfile(i, "Default " + std::to_string(i), body));
    }
    const fs::path workspace = root / "workspace";
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["VELTO_WORKSPACE"] = workspace.string();
    options.environment["QT_LOGGING_RULES"] = "velto.app.timing.info=true";
    BackgroundProcess app(executable.string(), {}, options);

    // The copy has begun once the first file is there.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (promptfilesIn(workspace) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(promptfilesIn(workspace), 0u) << app.err();
    const auto reload = sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                              "/com/velto/app", "--method", "com.velto.app.Intents.ReloadPrompts"});
    ASSERT_EQ(reload.exitStatus, 0) << reload.err;
    // The reload was asked for before the copy was done (else this run proves nothing).
    ASSERT_LT(promptfilesIn(workspace), static_cast<std::size_t>(defaults)) << "the copy ended before the reload";

    EXPECT_TRUE(app.waitForError("prompts loaded: " + std::to_string(defaults) + "\n", 120s)) << app.err();
    EXPECT_EQ(promptfilesIn(workspace), static_cast<std::size_t>(defaults));
    // No load listed part of the folder.
    app.collectFor(500ms);
    EXPECT_EQ(velto::testing::countOf(app.err(), "prompts loaded: "),
              velto::testing::countOf(app.err(), "prompts loaded: " + std::to_string(defaults) + "\n"))
        << app.err();
    stop(app);
}

}  // namespace
}  // namespace velto::app
