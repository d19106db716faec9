// Virtual desktops: a window left open on one desktop while the person works on another. On a
// screen of its own with openbox (four desktops) and a tray docked, the built velto-app is
// asked for a window that is open elsewhere, by the hot key, a second velto-app (D-Bus) and
// the tray's menu: the window comes to the desktop the person is on and has the keyboard,
// and the desktop stays the one in use.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/XConnection.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::sessionTool;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

constexpr int desktopCount = 4;
const std::string memoId = "E0FCBA7D-4208-42B4-8836-6B97203901BC";
const std::string memoTitle = "^Decision memo$";

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A number xdotool printed; nothing when it printed none.
std::optional<long> numberFrom(const std::vector<std::string>& arguments) {
    const auto result = sessionTool("xdotool", arguments);
    const std::string text = trimmed(result.out);
    if (result.exitStatus != 0 || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stol(text);
}

std::optional<long> currentDesktop() { return numberFrom({"get_desktop"}); }

// The id of the window titled `pattern` that the window manager keeps on a desktop, shown there
// or not; the tray's icon and Qt's hidden windows may bear the same title.
std::optional<std::string> windowNamed(const std::string& pattern) {
    std::istringstream lines(sessionTool("xdotool", {"search", "--name", pattern}).out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && numberFrom({"get_desktop_for_window", line})) return line;
    }
    return std::nullopt;
}

// Where a window is, as the window manager and the X server tell it.
struct WindowWhere {
    std::optional<long> desktop;
    bool active = false;
    bool shown = false;
};

WindowWhere whereIs(const std::string& id) {
    WindowWhere where;
    where.desktop = numberFrom({"get_desktop_for_window", id});
    where.active = testing::activeWindow() == id;
    const auto shown = testing::shownWindows(".*");
    where.shown = std::find(shown.begin(), shown.end(), id) != shown.end();
    return where;
}

std::string describe(const WindowWhere& where) {
    return "on desktop " + (where.desktop ? std::to_string(*where.desktop) : std::string("none")) +
           (where.active ? ", active" : ", not active") + (where.shown ? ", shown" : ", not shown") +
           "; the active window is " + testing::activeWindow() +
           ", the current desktop " + std::to_string(currentDesktop().value_or(-1));
}

// Whether the window `id` is one no window manager frames: a menu, a tool tip.
bool overridesRedirect(const std::string& id) {
    const char* display = std::getenv("DISPLAY");
    testing::XConnection x(display ? display : "");
    if (!x.connected()) return false;
    const auto window = static_cast<xcb_window_t>(std::stoul(id));
    const testing::ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr), &std::free);
    return attributes && attributes->override_redirect;
}

// A 1280×800 screen of its own with four desktops under openbox, a tray docked, and
// velto-app on it with one prompt in its workspace.
class VirtualDesktops : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<testing::PrivateScreen>(1280, 800);
        ASSERT_FALSE(screen_->display().empty()) << screen_->serverOutput();
        // xdotool, gdbus's callers and velto-app go to this screen.
        environment_.set("DISPLAY", screen_->display());
        ASSERT_TRUE(screen_->startWindowManager())
            << "openbox did not take the screen; " << screen_->windowManagerOutput();
        sessionTool("xdotool", {"set_num_desktops", std::to_string(desktopCount)});
        ASSERT_TRUE(waitUntil([] { return numberFrom({"get_num_desktops"}) == desktopCount; }, 20s))
            << "openbox keeps " << numberFrom({"get_num_desktops"}).value_or(-1) << " desktops";
        ASSERT_TRUE(screen_->dockTray());

        std::filesystem::create_directories(root_ / "home/Documents/Velto");
        std::filesystem::copy_file(VELTO_SOURCE_DIR "/Resources/Prompts/decision-memo.velto.md",
                                   root_ / "home/Documents/Velto/decision-memo.velto.md");
        appOptions_ = testing::desktopAppOptions(root_);
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, appOptions_);
        ASSERT_TRUE(testing::awaitAppOnBus(*app_)) << app_->err();
        ASSERT_TRUE(waitUntil([this] { return testing::iconDockedInTray(app_->pid()); })) << app_->err();
    }

    void TearDown() override {
        if (app_) {
            app_->signal(SIGTERM);
            EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        }
    }

    // The person goes to desktop `number`.
    void goToDesktop(long number) {
        sessionTool("xdotool", {"set_desktop", std::to_string(number)});
        ASSERT_TRUE(waitUntil([number] { return currentDesktop() == number; }, 20s))
            << "openbox stayed on desktop " << currentDesktop().value_or(-1);
    }

    // A second velto-app with `arguments`, which hands them over through D-Bus.
    void handOver(const std::vector<std::string>& arguments) {
        const auto handed = velto::testing::runProcess(VELTO_APP_BINARY, arguments, appOptions_);
        EXPECT_EQ(handed.exitStatus, 0) << handed.err;
    }

    // The item `steps` presses of Down (or, negative, of Up) into the tray's menu, chosen with
    // Return, as a person goes through it from the keyboard.
    void chooseInTrayMenu(int steps) {
        const auto icon = testing::trayIconWindow(app_->pid());
        ASSERT_TRUE(icon) << "no icon in the tray";
        // A menu is a window of velto-app's that no window manager frames (override-redirect),
        // other than the icon.
        const auto menusShown = [this, &icon] {
            std::istringstream lines(
                sessionTool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(app_->pid())}).out);
            return std::count_if(std::istream_iterator<std::string>(lines), std::istream_iterator<std::string>(),
                                 [&](const std::string& id) { return id != *icon && overridesRedirect(id); });
        };
        // The last menu is gone, so that the one to come is told from it.
        ASSERT_TRUE(waitUntil([&] { return menusShown() == 0; }, 20s)) << "a menu stayed open";
        // A click can be lost while the window manager turns desktops (the tray's window is
        // shown again on the new one): as a person would, click again when no menu comes.
        bool opened = false;
        for (int click = 0; click < 4 && !opened; ++click) {
            sessionTool("xdotool", {"mousemove", "--window", *icon, "4", "4", "click", "1"});
            opened = waitUntil([&] { return menusShown() > 0; }, 8s);
        }
        // Once shown, the menu holds the keyboard.
        ASSERT_TRUE(opened) << "the tray's menu did not open";
        std::vector<std::string> keys{"key", "--delay", "60"};
        for (int step = 0; step < std::abs(steps); ++step) keys.emplace_back(steps > 0 ? "Down" : "Up");
        keys.emplace_back("Return");
        EXPECT_EQ(sessionTool("xdotool", keys).exitStatus, 0);
    }

    // Waits until the window titled `title` is shown on the desktop in use, which is
    // `desktop`, and has the keyboard.
    void expectBroughtHere(const std::string& title, long desktop, const std::string& how) {
        std::optional<std::string> id;
        WindowWhere where;
        const bool here = waitUntil([&] {
            id = windowNamed(title);
            if (!id) return false;
            where = whereIs(*id);
            return where.desktop == desktop && where.active && where.shown && currentDesktop() == desktop;
        }, 20s);
        EXPECT_TRUE(here) << title << " asked for by " << how << " on desktop " << desktop << " is "
                          << (id ? describe(where) : std::string("not there")) << "\n"
                          << app_->err();
        if (!here) return;
        // The palette is raised once as it opens and once more a moment later, once it is
        // placed; that raise brings it to the desktop in use then. Done before the person moves
        // on, or it would follow them.
        std::this_thread::sleep_for(1s);
        where = whereIs(*id);
        EXPECT_TRUE(where.desktop == desktop && where.active && where.shown)
            << title << " asked for by " << how << " did not stay: " << describe(where);
    }

    // Opens the window titled `title` with `open` on desktop 0, then asks for it with each way
    // in turn from another desktop, where it must come.
    void openElsewhereThenAsk(const std::string& title, const std::function<void()>& open,
                              const std::vector<std::pair<std::string, std::function<void()>>>& ways) {
        goToDesktop(0);
        open();
        // Settled before the person moves on: Qt asks for the keyboard for a window once it is
        // mapped, and that request, come after a desktop switch, would take the window along.
        expectBroughtHere(title, 0, "the first opening");
        long desktop = 0;
        for (const auto& [how, ask] : ways) {
            desktop = desktop % (desktopCount - 1) + 1;
            goToDesktop(desktop);
            // The window manager hides the other desktop's windows as it goes.
            ASSERT_TRUE(waitUntil([&] { return !testing::windowShown(title); }, 20s))
                << title << " is shown on every desktop: " << [&] {
                       const auto id = windowNamed(title);
                       return id ? *id + " " + describe(whereIs(*id)) : std::string("none kept on a desktop");
                   }() << app_->err();
            ask();
            expectBroughtHere(title, desktop, how);
        }
    }

    velto::testing::ScopedEnvironment environment_;
    std::unique_ptr<testing::PrivateScreen> screen_;
    TempDir root_;
    ProcessOptions appOptions_;
    std::unique_ptr<BackgroundProcess> app_;
};

// The tray menu's items from its first: Open Palette; from its last: Quit Velto, Support...,
// Settings....
constexpr int openPaletteItem = 1;
constexpr int settingsItem = -3;

TEST_F(VirtualDesktops, ThePaletteComesToTheDesktopInUseWithTheKeyboard) {
    openElsewhereThenAsk(testing::paletteTitle, [this] { handOver({"--open-palette"}); },
                         {{"the hot key", [] { sessionTool("xdotool", {"key", "--clearmodifiers", "ctrl+alt+shift+s"}); }},
                          {"velto-app --open-palette", [this] { handOver({"--open-palette"}); }},
                          {"the tray's Open Palette", [this] { chooseInTrayMenu(openPaletteItem); }}});
}

TEST_F(VirtualDesktops, SettingsComesToTheDesktopInUseWithTheKeyboard) {
    openElsewhereThenAsk("^Settings$", [this] { chooseInTrayMenu(settingsItem); },
                         {{"the tray's Settings...", [this] { chooseInTrayMenu(settingsItem); }},
                          {"the tray's Settings... again", [this] { chooseInTrayMenu(settingsItem); }}});
}

// A run sheet open over the palette: the palette comes with it, and the sheet has the keyboard.
TEST_F(VirtualDesktops, ASheetComesWithThePaletteItIsOver) {
    openElsewhereThenAsk(memoTitle, [this] { handOver({"--open-prompt", memoId}); },
                         {{"velto-app --open-prompt", [this] { handOver({"--open-prompt", memoId}); }},
                          {"the hot key", [] { sessionTool("xdotool", {"key", "--clearmodifiers", "ctrl+alt+shift+s"}); }}});
    const auto palette = windowNamed(testing::paletteTitle);
    ASSERT_TRUE(palette);
    EXPECT_EQ(whereIs(*palette).desktop, currentDesktop()) << "the palette stayed behind its sheet";
}

}  // namespace
}  // namespace velto::app
