// The built velto-app whose workspace folder is moved away while it runs (inside
// run-in-session): nothing makes the folder again, however the prompts are reloaded; the
// intents on the session bus fail saying the folder is missing, where they answered an empty
// list as a success; and once the folder is back, the list and the intents follow it. A
// workspace link pointed elsewhere is followed, a file in the workspace's place is missing,
// and a workspace on a mount that stops answering does not keep Quit from ending Velto. The
// Support window of such an application (in-process) makes the folder no more than it does.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/views/support/SupportWindow.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SupportWindowWorld.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;
using velto::testing::TempDir;

constexpr char goneMemoId[] = "00000000-0000-4000-8000-000000000001";
constexpr char briefId[] = "00000000-0000-4000-8000-000000000002";

std::string promptfileText(const std::string& id, const std::string& title) {
    return "---\nid: " + id + "\ntitle: " + title + "\npulse_mode: Strategy\npulse_vibe: focused\n---\nNames.\n";
}

// What velto-app says of a workspace folder at `path` that is missing, as a D-Bus error.
std::string missingReason(const fs::path& path) {
    return "GDBus.Error:com.velto.app.Error: Failed to load prompts: The workspace folder '" + path.string() +
           "' is missing";
}

// A method of com.velto.app.Intents, with its arguments in GVariant text.
ProcessResult intentCall(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"call",           "--session",      "--dest",   "com.velto.app",
                                     "--object-path",  "/com/velto/app", "--method", "com.velto.app.Intents." + method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::sessionTool("gdbus", command);
}

// Whether the desktop's search lists the prompt `id` for `term`.
bool desktopSearchFinds(const std::string& term, const std::string& id) {
    return testing::sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                          "/com/velto/app/SearchProvider", "--method",
                                          "org.gnome.Shell.SearchProvider2.GetInitialResultSet", "['" + term + "']"})
               .out.find(id) != std::string::npos;
}

// The last load's report: "prompts loaded: <count>".
std::string lastLoadReport(const std::string& err) {
    const auto at = err.rfind("prompts loaded: ");
    if (at == std::string::npos) return {};
    return err.substr(at, err.find('\n', at) - at);
}

TEST(WorkspaceGoneSession, AWorkspaceMovedAwayIsNotMadeAgainTheIntentsSaySoAndItIsFollowedBack) {
    TempDir root;
    const fs::path workspace = root / "workspace";
    const fs::path moved = root / "workspace.moved";
    root.write("workspace/memo.velto.md", std::string("---\nid: ") + goneMemoId +
                                                "\ntitle: Memo names\npulse_mode: Strategy\npulse_vibe: focused\n"
                                                "---\nNames for a memo.\n");
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["QT_LOGGING_RULES"] = "velto.app.timing.info=true";
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + workspace.string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    const auto listed = [] { return intentCall("FindPrompts", {"''"}).out.find(goneMemoId) != std::string::npos; };
    ASSERT_TRUE(waitUntil(listed, 60s)) << app.err();

    fs::rename(workspace, moved);
    // The application's own reload, after the change it saw, finds the folder missing.
    ASSERT_TRUE(waitUntil([&] {
        app.collectFor(100ms);
        return lastLoadReport(app.err()) == "prompts loaded: 0";
    })) << app.err();
    const std::string reason = "GDBus.Error:com.velto.app.Error: Failed to load prompts: The workspace folder '" +
                               workspace.string() + "' is missing";
    const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
        {"FindPrompts", {"''"}},
        {"PromptInputKeys", {std::string("'") + goneMemoId + "'"}},
        {"RunPrompt", {std::string("'") + goneMemoId + "'", "@a(ss) []", "''", "false"}},
    };
    for (const auto& [method, arguments] : calls) {
        const ProcessResult answer = intentCall(method, arguments);
        EXPECT_NE(answer.exitStatus, 0) << method << ": " << answer.out;
        EXPECT_EQ(answer.out, "") << method;
        EXPECT_NE(answer.err.find(reason), std::string::npos) << method << ": " << answer.err;
    }
    EXPECT_FALSE(desktopSearchFinds("memo", goneMemoId));

    // Reloads asked for on the bus and by a second velto-app make nothing either; watched
    // for a few seconds, in which a reload would long have made it.
    EXPECT_EQ(intentCall("ReloadPrompts", {}).exitStatus, 0);
    TempDir other;
    EXPECT_EQ(velto::testing::runProcess(VELTO_APP_BINARY, {"--reload-prompts"}, testing::desktopAppOptions(other))
                  .exitStatus,
              0);
    for (int look = 0; look < 30; ++look) {
        ASSERT_FALSE(fs::exists(fs::symlink_status(workspace))) << "made again after " << look * 100 << " ms";
        std::this_thread::sleep_for(100ms);
    }

    // Back where it was, as the person moves it: listed and answered again, without a reload.
    fs::rename(moved, workspace);
    EXPECT_TRUE(waitUntil(listed)) << app.err();
    EXPECT_TRUE(waitUntil([] { return desktopSearchFinds("memo", goneMemoId); })) << app.err();
    EXPECT_FALSE(fs::exists(workspace / "workspace.moved"));
    EXPECT_TRUE(fs::exists(workspace / "memo.velto.md"));

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(30s), 0) << app.err();
}

// A workspace that is a link (a synced or switched folder): pointed at another folder, the
// list and the intents follow it without a reload; a file put in its place is no workspace,
// however the prompts are reloaded (as Ctrl+R does, through the command table).
TEST(WorkspaceGoneSession, ALinkPointedElsewhereIsFollowedAndAFileInItsPlaceIsMissing) {
    TempDir root;
    const fs::path link = root / "workspace";
    root.write("ws/memo.velto.md", promptfileText(goneMemoId, "Memo names"));
    root.write("ws2/brief.velto.md", promptfileText(briefId, "Brief names"));
    // Made already, so that no load's first index makes a change the watch hears of.
    fs::create_directories(root / "ws/cache");
    fs::create_directories(root / "ws2/cache");
    fs::create_symlink(root / "ws", link);
    root.write("home/.config/velto/com.velto.app.json", R"({"velto.workspacePath": ")" + link.string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    const auto lists = [](const char* id) {
        return intentCall("FindPrompts", {"''"}).out.find(id) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return lists(goneMemoId); }, 60s)) << app.err();

    // As `ln -s ws2 link.new && mv -T link.new link` does it.
    fs::create_symlink(root / "ws2", root / "link.new");
    fs::rename(root / "link.new", link);
    EXPECT_TRUE(waitUntil([&] { return lists(briefId) && !lists(goneMemoId); })) << app.err();
    EXPECT_EQ(intentCall("PromptInputKeys", {std::string("'") + briefId + "'"}).exitStatus, 0);

    fs::rename(link, root / "workspace.away");
    root.write("workspace", "x\n");
    EXPECT_EQ(intentCall("ReloadPrompts", {}).exitStatus, 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> calls = {
        {"FindPrompts", {"''"}},
        {"RunPrompt", {std::string("'") + briefId + "'", "@a(ss) []", "''", "false"}},
    };
    for (const auto& [method, arguments] : calls) {
        ProcessResult answer;
        EXPECT_TRUE(waitUntil([&] {
            answer = intentCall(method, arguments);
            return answer.err.find(missingReason(link)) != std::string::npos;
        })) << method << ": " << answer.out << answer.err;
        EXPECT_EQ(answer.out, "") << method;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(30s), 0) << app.err();
}

// A workspace on a mount that stops answering (an NFS server gone, a FUSE server stuck): the
// watch's look at the folder after a burst of changes does not come back. Quit (a
// termination signal here) still ends Velto, waiting for that thread as long as for its
// workers and no longer.
TEST(WorkspaceGoneSession, QuittingEndsVeltoWhileALookAtItsWorkspaceHangs) {
    TempDir root;
    const fs::path workspace = root / "workspace";
    const fs::path gate = root / "gate";
    root.write("workspace/memo.velto.md", promptfileText(goneMemoId, "Memo names"));
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + workspace.string() + R"("})");
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["LD_PRELOAD"] = VELTO_HANGING_STAT;
    options.environment["HANGING_STAT_PATH"] = workspace.string();
    options.environment["HANGING_STAT_GATE"] = gate.string();
    // The preloaded library comes before a sanitizer's runtime, which it does not use.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    ASSERT_TRUE(waitUntil([] { return intentCall("FindPrompts", {"''"}).out.find(goneMemoId) != std::string::npos; },
                          60s))
        << app.err();

    root.write("gate", "");
    root.write("workspace/brief.velto.md", promptfileText(briefId, "Brief names"));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(root / "gate.held"); })) << app.err();
    app.signal(SIGTERM);
    const auto status = app.waitForExit(20s);
    fs::remove(gate);
    EXPECT_EQ(status, 0) << app.err();
}

// The Support window of an application whose workspace has gone, on the session's display:
// its quick fix's reindex and its support pack say the folder is missing and make nothing.
TEST(WorkspaceGoneSession, SupportNeitherReindexesNorPacksAWorkspaceThatHasGone) {
    testing::ManualScheduler scheduler;
    testing::SupportWindowWorld world(scheduler);
    SupportWindow window(world.context, world.harness.options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    fs::rename(world.workspace, world.harness.dir / "moved");
    QPushButton* primary = window.findChild<QToolBar*>()->findChild<QPushButton*>();
    ASSERT_NE(primary, nullptr);
    const std::string missing = "The workspace folder '" + world.workspace.string() +
                                "' is missing (moved, deleted or not mounted). Velto lists its prompts again once it "
                                "is back.";

    // Core / CLI Runtime: the reindex.
    window.model().setSurface(SupportSurface::cli);
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_TRUE(testing::spinUntil([&] { return window.model().supportStatus() == "Quick fix failed: " + missing; }))
        << window.model().supportStatus().value_or("");

    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(primary->text(), "Generate Support Pack");
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_TRUE(testing::spinUntil([&] { return window.model().supportStatus() == "Support pack failed: " + missing; }))
        << window.model().supportStatus().value_or("");
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_FALSE(fs::exists(fs::symlink_status(world.workspace)));
    EXPECT_FALSE(fs::exists(world.harness.dir / "moved/cache"));
}

}  // namespace
}  // namespace velto::app
