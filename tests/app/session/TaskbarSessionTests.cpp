// "Show App in Taskbar" under a window manager: an X server of its own with openbox on it,
// whose _NET_WM_STATE of each window is what a taskbar that follows the window manager's
// hints (tint2) reads. The built velto-app shows its windows with the setting off; the
// setting turned on and off while a window is shown is tried by this program in a process of
// its own on that screen, through the taskbar velto-app uses.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/platform/LinuxServices.hpp"
#include "app/platform/WindowTaskbar.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/XConnection.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::ReplyPointer;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

// What the window manager says of a window's states, asked on a connection of its own.
class WindowStates : public testing::XConnection {
public:
    using XConnection::XConnection;

    // Whether the window manager has the window in a frame: a window of its own holds it,
    // and the window says it is shown (WM_STATE, which the window manager writes).
    bool framed(xcb_window_t window) {
        const ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(get(), xcb_query_tree(get(), window), nullptr), &std::free);
        return tree && tree->parent != tree->root && !values(window, "WM_STATE").empty();
    }
    // Whether `window`'s _NET_WM_STATE holds _NET_WM_STATE_SKIP_TASKBAR.
    bool skipsTaskbar(xcb_window_t window) {
        const xcb_atom_t skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
        const std::vector<std::uint32_t> states = values(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return skip != XCB_ATOM_NONE && std::find(states.begin(), states.end(), skip) != states.end();
    }
};

// A taskbar as tint2 keeps its list: it reads the window manager's list of windows again each
// time it changes, and lists those that do not skip the taskbar; of a listed window it
// watches the state, and drops it once it skips the taskbar. A window it left out it does not
// watch: it joins only as the list changes.
class ListingTaskbar {
public:
    explicit ListingTaskbar(const std::string& display) : x_(display), states_(display) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x_.get(), x_.root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_.get());
        relist();
    }

    // Whether `window` is in the list, once the events so far are read.
    bool lists(xcb_window_t window) {
        while (const ReplyPointer<xcb_generic_event_t> event{xcb_poll_for_event(x_.get()), &std::free}) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window == x_.root() && change->atom == x_.atom("_NET_CLIENT_LIST")) {
                relist();
            } else if (change->atom == x_.atom("_NET_WM_STATE") && listed_.count(change->window) &&
                       states_.skipsTaskbar(change->window)) {
                listed_.erase(change->window);
            }
        }
        return listed_.count(window) > 0;
    }

private:
    void relist() {
        const std::vector<std::uint32_t> windows = x_.values(x_.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
        const std::set<xcb_window_t> now(windows.begin(), windows.end());
        std::erase_if(listed_, [&](xcb_window_t window) { return !now.count(window); });
        for (const xcb_window_t window : now) {
            if (listed_.count(window) || states_.skipsTaskbar(window)) continue;
            listed_.insert(window);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(x_.get(), window, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(x_.get());
    }

    testing::XConnection x_;
    WindowStates states_;
    std::set<xcb_window_t> listed_;
};

// A 1280×800 screen of its own with openbox framing its windows; no tray.
class TaskbarUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<testing::PrivateScreen>(1280, 800);
        ASSERT_FALSE(screen_->display().empty()) << screen_->serverOutput();
        // xdotool and velto-app go to this screen.
        environment_.set("DISPLAY", screen_->display());
        states_ = std::make_unique<WindowStates>(screen_->display());
        ASSERT_TRUE(states_->connected());
        ASSERT_TRUE(screen_->startWindowManager()) << "openbox did not start; " << screen_->windowManagerOutput();
    }

    // The first shown window titled `title` (a pattern) once openbox has framed it.
    std::optional<xcb_window_t> framedWindow(const std::string& title) {
        std::optional<xcb_window_t> found;
        waitUntil([&] {
            found = testing::firstShownWindow(title);
            return found && states_->framed(*found);
        });
        return found;
    }

    velto::testing::ScopedEnvironment environment_;
    std::unique_ptr<testing::PrivateScreen> screen_;
    std::unique_ptr<WindowStates> states_;
};

TEST_F(TaskbarUnderOpenbox, WithTheSettingOffVeltosWindowsSayTheySkipTheTaskbar) {
    TempDir root;
    const std::string noteId = "0A1B2C3D-0000-4000-8000-000000000067";
    root.write("home/Documents/Velto/note.velto.md", "---\nid: " + noteId +
                                                         "\ntitle: Taskbar Note\npulse_mode: Testing\npulse_vibe: brief\n"
                                                         "inputs:\n  subject: {type: string}\n---\nA note on {{subject}}.\n");
    const ProcessOptions options = testing::desktopAppOptions(root);
    // No tray: the palette opens at start. The setting is off unless stored on.
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    const auto palette = framedWindow(testing::paletteTitle);
    ASSERT_TRUE(palette) << app.err();
    EXPECT_TRUE(waitUntil([&] { return states_->skipsTaskbar(*palette); })) << "the palette is in the taskbar";
    const auto expectSkips = [&](const std::string& title) {
        const auto window = framedWindow(title);
        ASSERT_TRUE(window) << title << " is not shown: " << app.err();
        EXPECT_TRUE(waitUntil([&] { return states_->skipsTaskbar(*window); })) << title << " is in the taskbar";
        testing::closeWindow(title);
    };
    testing::pressIn(testing::paletteTitle, "ctrl+comma");
    expectSkips("^Settings$");
    testing::pressIn(testing::paletteTitle, "ctrl+question");
    expectSkips("^Support$");
    // The sheets over the palette, as a second velto-app asks for them.
    for (const auto& [arguments, title] : {std::pair{std::vector<std::string>{"--new-prompt"}, "^New Prompt$"},
                                           std::pair{std::vector<std::string>{"--open-prompt", noteId}, "^Taskbar Note$"}}) {
        const auto handed = velto::testing::runProcess(VELTO_APP_BINARY, arguments, options);
        EXPECT_EQ(handed.exitStatus, 0) << handed.err;
        expectSkips(title);
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

TEST_F(TaskbarUnderOpenbox, TheSettingTurnedOnAndOffWhileAWindowIsShown) {
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = 2min;
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    const auto run = velto::testing::runThisTestProgram("DISABLED_TaskbarOnAFramedScreen.*", options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// Runs only in the process the case above starts on its screen.
TEST(DISABLED_TaskbarOnAFramedScreen, AShownWindowLeavesAndJoinsTheTaskbar) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WindowStates states(qEnvironmentVariable("DISPLAY").toStdString());
    ASSERT_TRUE(states.connected());
    const auto settled = [&](const QWidget& window, bool skips) {
        return QTest::qWaitFor(
            [&] {
                const auto id = static_cast<xcb_window_t>(window.winId());
                return window.isVisible() && states.framed(id) && states.skipsTaskbar(id) == skips;
            },
            20000);
    };

    WindowTaskbar taskbar;
    QWidget window;
    window.resize(400, 300);
    taskbar.adopt(&window);
    window.show();
    EXPECT_TRUE(settled(window, true)) << "shown with the setting off";

    // Each time the window stays in the window manager's frame: hidden and shown again at
    // once, openbox could leave it unframed. A taskbar that reads the list of windows again
    // only as it changes lists it too.
    ListingTaskbar listing(qEnvironmentVariable("DISPLAY").toStdString());
    const auto id = static_cast<xcb_window_t>(window.winId());
    EXPECT_FALSE(listing.lists(id));
    for (const bool shown : {true, false, true, false}) {
        taskbar.apply(shown);
        EXPECT_TRUE(settled(window, !shown)) << "turned " << (shown ? "on" : "off") << " while shown";
        EXPECT_TRUE(QTest::qWaitFor([&] { return listing.lists(id) == shown; }, 20000))
            << "the taskbar's list, turned " << (shown ? "on" : "off") << " while shown";
    }

    // A sheet over it, and the folder chooser over that, keep their type and follow the
    // setting too: as they are shown, and while they are.
    QDialog sheet(&window);
    sheet.setWindowTitle(QStringLiteral("Sheet"));
    sheet.resize(300, 200);
    sheet.open();
    EXPECT_TRUE(settled(sheet, true)) << "the sheet shown with the setting off";
    // The chooser opens over the active window. A focus change the window manager makes late
    // (for the window mapped again above) can take it from the sheet after the sheet was
    // active: a chooser opened over another window is closed, and the sheet asked again.
    QPointer<QFileDialog> chooser;
    const bool overTheSheet = QTest::qWaitFor(
        [&] {
            sheet.activateWindow();
            if (QApplication::activeWindow() != &sheet) return false;
            LinuxWorkspaceSelector().selectDirectory(std::nullopt, [](std::optional<std::string>) {});
            chooser = sheet.findChild<QFileDialog*>();
            if (chooser) return true;
            for (QFileDialog* stray : window.findChildren<QFileDialog*>(Qt::FindDirectChildrenOnly)) delete stray;
            return false;
        },
        20000);
    ASSERT_TRUE(overTheSheet && chooser) << "no folder chooser over the sheet";
    EXPECT_TRUE(settled(*chooser, true)) << "the folder chooser shown with the setting off";
    for (const bool shown : {true, false}) {
        taskbar.apply(shown);
        EXPECT_TRUE(settled(sheet, !shown)) << "the sheet, turned " << (shown ? "on" : "off");
        EXPECT_TRUE(settled(*chooser, !shown)) << "the folder chooser, turned " << (shown ? "on" : "off");
        EXPECT_EQ(sheet.windowType(), Qt::Dialog);
    }
    taskbar.apply(true);
    chooser->reject();
    sheet.hide();
    sheet.open();
    EXPECT_TRUE(settled(sheet, false)) << "the sheet shown again with the setting on";
    sheet.hide();

    // A window made while the setting is on is in the taskbar from the start.
    QWidget later;
    later.resize(300, 200);
    taskbar.adopt(&later);
    later.show();
    EXPECT_TRUE(settled(later, false)) << "made with the setting on";
}

}  // namespace
}  // namespace velto::app
