// The shell on a real X server and session bus (inside run-in-session): the global hot key,
// the D-Bus service, the hand-over from a second velto-app and D-Bus activation, through the
// built velto-app; the hot-key update in-process with the real X11 grab.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/platform/X11GlobalHotKey.hpp"
#include "app/views/shell/AppDelegate.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/CapturedOutput.hpp"
#include "support/DesktopSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ShellFakes.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;
using velto::testing::runProcess;
using velto::testing::TempDir;
using testing::closeWindow;
using testing::sessionTool;
using testing::shownWindows;
using testing::waitUntil;
using testing::windowShown;

bool paletteShown() { return windowShown("^Velto$"); }

// velto-app's environment, on a workspace of its own.
ProcessOptions appOptions(const TempDir& root) {
    ProcessOptions options = testing::desktopAppOptions(root);
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.workspacePath": ")" + (root / "workspace").string() + R"("})");
    return options;
}

const std::vector<std::string> openPaletteCall{
    "call", "--session", "--dest", "com.velto.app", "--object-path", "/com/velto/app", "--method",
    "com.velto.app.Intents.OpenPalette"};

// One running velto-app shared by the cases, in their order.
class ShellSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>();
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, appOptions(*root_));
    }
    static void TearDownTestSuite() {
        app_->signal(SIGTERM);
        EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        app_.reset();
        root_.reset();
    }
    void TearDown() override {
        app_->collectFor(0ms);
        ASSERT_FALSE(app_->waitForExit(0ms).has_value()) << "velto-app ended: " << app_->err();
    }

    static int secondInstance(const std::vector<std::string>& arguments) {
        TempDir other;
        const ProcessResult result = runProcess(VELTO_APP_BINARY, arguments, appOptions(other));
        EXPECT_EQ(result.err, "");
        return result.exitStatus;
    }

    static std::unique_ptr<TempDir> root_;
    static std::unique_ptr<BackgroundProcess> app_;
};

std::unique_ptr<TempDir> ShellSession::root_;
std::unique_ptr<BackgroundProcess> ShellSession::app_;

// The session's desktop has a tray docked: Velto's icon shows there, and nothing else.
TEST_F(ShellSession, WithATrayNothingOpensAtStart) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && testing::trayDocked(display)) << "run inside run-in-session";
    ASSERT_TRUE(testing::awaitAppOnBus(*app_)) << app_->err();
    EXPECT_TRUE(waitUntil([] { return testing::iconDockedInTray(app_->pid()); })) << app_->err();
    // Well past the moment a palette would open at start.
    EXPECT_FALSE(waitUntil(paletteShown, 2s));
}

TEST_F(ShellSession, TheHotKeyOpensThePaletteAlsoWithNumLockOn) {
    ASSERT_FALSE(paletteShown());
    ASSERT_EQ(sessionTool("xdotool", {"key", "ctrl+alt+shift+s"}).exitStatus, 0);
    ASSERT_TRUE(waitUntil(paletteShown));
    closeWindow("^Velto$");

    ASSERT_EQ(sessionTool("xdotool", {"key", "Num_Lock"}).exitStatus, 0);
    ASSERT_EQ(sessionTool("xdotool", {"key", "ctrl+alt+shift+s"}).exitStatus, 0);
    const bool shown = waitUntil(paletteShown);
    ASSERT_EQ(sessionTool("xdotool", {"key", "Num_Lock"}).exitStatus, 0);
    ASSERT_TRUE(shown);
    closeWindow("^Velto$");
}

TEST_F(ShellSession, OpenPaletteOverDBusShowsThePalette) {
    const ProcessResult call = sessionTool("gdbus", openPaletteCall);
    ASSERT_EQ(call.exitStatus, 0) << call.err;
    ASSERT_TRUE(waitUntil(paletteShown));
    closeWindow("^Velto$");
}

TEST_F(ShellSession, ASecondVeltoAppHandsItsRequestToTheFirstAndEnds) {
    // No option: the running Velto reopens, which opens the palette.
    EXPECT_EQ(secondInstance({}), 0);
    ASSERT_TRUE(waitUntil(paletteShown));
    closeWindow("^Velto$");

    EXPECT_EQ(secondInstance({"--open-palette"}), 0);
    ASSERT_TRUE(waitUntil(paletteShown));
    closeWindow("^Velto$");

    // The palette opens, and 0.1 s later answers the request with its new-prompt sheet.
    EXPECT_EQ(secondInstance({"--new-prompt"}), 0);
    ASSERT_TRUE(waitUntil([] { return !shownWindows("^New Prompt$").empty(); }));
    EXPECT_TRUE(waitUntil(paletteShown));
    closeWindow("^New Prompt$");
    closeWindow("^Velto$");
}

// Without a tray nothing else would show that Velto runs: the palette opens at start, centred.
// On a screen of its own, with no tray docked.
TEST(ShellWithoutTray, ThePaletteOpensAtStartCentredOnTheScreen) {
    testing::PrivateScreen screen(1280, 800);
    ASSERT_FALSE(screen.display().empty()) << screen.serverOutput();
    velto::testing::ScopedEnvironment environment;
    // xdotool and velto-app go to this screen.
    environment.set("DISPLAY", screen.display());
    TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, appOptions(root));
    ASSERT_TRUE(waitUntil(paletteShown)) << app.err();
    // No panel: (1280 - 600) / 2, (800 - 400) / 2.
    const auto id = shownWindows("^Velto$").front();
    EXPECT_TRUE(waitUntil([&] {
        return sessionTool("xdotool", {"getwindowgeometry", id}).out.find("Position: 340,200") != std::string::npos;
    })) << sessionTool("xdotool", {"getwindowgeometry", id}).out;
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

// The run sheet that --open-prompt opens has the keyboard: the palette, placed a moment
// after it opens, does not take it back from the sheet over it.
TEST(ShellOpenPrompt, TheRunSheetItOpensHasTheKeyboard) {
    TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    ASSERT_TRUE(testing::awaitAppOnBus(app)) << app.err();

    const std::string runSheet = "^Name brainstorm$";
    TempDir other;
    EXPECT_EQ(runProcess(VELTO_APP_BINARY, {"--open-prompt", "C36969DA-F226-4D40-9884-36BA37CBF67D"},
                         testing::desktopAppOptions(other))
                  .exitStatus,
              0);
    ASSERT_TRUE(waitUntil([&] { return windowShown(runSheet); })) << app.err();
    // Well past the palette's placement.
    std::this_thread::sleep_for(1s);
    const ProcessResult focus = sessionTool("xdotool", {"getwindowfocus", "-f", "getwindowname"});
    EXPECT_EQ(focus.out, "Name brainstorm\n") << focus.err;
    // Keys typed now, to whatever has the keyboard, reach the sheet: Escape closes it.
    ASSERT_EQ(sessionTool("xdotool", {"key", "--clearmodifiers", "Escape"}).exitStatus, 0);
    EXPECT_TRUE(waitUntil([&] { return !windowShown(runSheet); }));

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

TEST(ShellCommandLine, HelpListsTheOptionsAndABadOptionIsRefused) {
    const ProcessResult help = runProcess(VELTO_APP_BINARY, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option : {"--open-palette", "--new-prompt", "--reload-prompts", "--open-prompt ID"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    TempDir root;
    const ProcessResult bad = runProcess(VELTO_APP_BINARY, {"--open-prompt"}, appOptions(root));
    EXPECT_EQ(bad.exitStatus, 64);
    EXPECT_NE(bad.err.find("--open-prompt needs the id of a prompt."), std::string::npos) << bad.err;
}

TEST(ShellWithoutBus, RunsAndSaysOnceThatTheEntryPointsAreOff) {
    TempDir root;
    ProcessOptions options = appOptions(root);
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root / "no-bus").string();
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    EXPECT_TRUE(app.waitForError("--open-palette", 30s)) << app.err();
    // The hot key still opens the palette; and nothing more was said meanwhile.
    EXPECT_TRUE(testing::openPaletteWithHotKey()) << app.err();
    app.collectFor(200ms);
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << app.err();
    EXPECT_EQ(velto::testing::countOf(app.err(), "\n"), 1u) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
    EXPECT_TRUE(waitUntil([] { return !paletteShown(); }));
}

// The bus starts Velto for a call when none runs, through the session service file.
TEST(ShellActivation, ACallStartsVeltoThroughItsServiceFile) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr) << "run inside run-in-session";
    const std::filesystem::path services = std::filesystem::path(dataHome) / "dbus-1" / "services";
    std::filesystem::create_directories(services);
    velto::testing::writeFile(services / "com.velto.app.service",
                              std::string("[D-BUS Service]\nName=com.velto.app\nExec=") + VELTO_APP_BINARY + "\n");
    ASSERT_EQ(testing::busCall("ReloadConfig").exitStatus, 0);

    const ProcessResult call = sessionTool("gdbus", openPaletteCall);
    std::filesystem::remove(services / "com.velto.app.service");
    ASSERT_EQ(call.exitStatus, 0) << call.err;
    EXPECT_TRUE(waitUntil(paletteShown));

    // The bus started it: end it by the process id the bus gives.
    const int pid = testing::busNameOwnerProcess("com.velto.app");
    ASSERT_GT(pid, 1);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([] { return !paletteShown(); }));
    EXPECT_TRUE(waitUntil([] {
        return testing::busCall("NameHasOwner", {"com.velto.app"}).out.find("false") != std::string::npos;
    }));
}

// Settings writes the key code and posts "velto.updateGlobalHotKey": here in-process, with
// the real grab on the session's X server.
TEST(HotKeyUpdate, TheNewCombinationOpensThePaletteAndTheOldOneNoLonger) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    testing::ShellState shell;
    AppContext context = shell.context();
    testing::FakeWindowHost windows;
    const std::unique_ptr<GlobalHotKey> hotKey = makeGlobalHotKey();
    ASSERT_NE(dynamic_cast<X11GlobalHotKey*>(hotKey.get()), nullptr);
    AppDelegate delegate(context, windows, *hotKey);
    testing::NotificationLog log(shell.notifications, {notification::openPaletteWindow});
    const auto opens = [&](std::size_t count, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline && log.seen.size() < count) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            shell.scheduler.runDue();
        }
        return log.seen.size();
    };
    const auto press = [](const char* keys) { ASSERT_EQ(sessionTool("xdotool", {"key", keys}).exitStatus, 0); };

    delegate.finishLaunching();
    press("ctrl+alt+shift+s");
    ASSERT_EQ(opens(1, 5s), 1u);

    shell.writePreferences(R"({"velto.openPaletteKeyCode": 3})");
    shell.notifications.post(notification::updateGlobalHotKey);
    shell.scheduler.runDue();
    press("ctrl+alt+shift+s");
    EXPECT_EQ(opens(2, 500ms), 1u);
    press("ctrl+alt+shift+f");
    EXPECT_EQ(opens(2, 5s), 2u);

    // A stored mask of 0 would make the bare F the hot key: refused, nothing grabbed.
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 3, "velto.openPaletteModifiers": 0})");
    shell.notifications.post(notification::updateGlobalHotKey);
    const auto refused = velto::testing::captureOutput([&] { shell.scheduler.runDue(); });
    EXPECT_NE(refused.err.find("velto.openPaletteModifiers"), std::string::npos);
    press("f");
    press("ctrl+alt+shift+f");
    EXPECT_EQ(opens(3, 500ms), 2u);
    delegate.willTerminate();
}

}  // namespace
}  // namespace velto::app
