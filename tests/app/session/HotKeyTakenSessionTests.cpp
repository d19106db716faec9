// A hot key another program holds, on the session's X server (inside run-in-session): another X
// client grabs the combination first, as a window manager's key binding does, and the key is
// then chosen in Settings. The real X11 grab, the delegate and the Settings window in-process.

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/model/state/SettingsContent.hpp"
#include "app/platform/X11GlobalHotKey.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/shell/AppDelegate.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/CapturedOutput.hpp"
#include "support/DesktopSession.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SettingsWorld.hpp"
#include "support/ShellFakes.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::sessionTool;
using velto::testing::countOf;

// Another program's passive grab of Ctrl+Alt+Shift with one key on the root window, with
// and without Caps Lock and Num Lock, on a connection of its own; released as it ends.
class OtherProgramsGrab {
public:
    explicit OtherProgramsGrab(std::uint32_t keysym) : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            keycode_ = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        for (std::uint16_t lock : lockVariants) {
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_grab_key_checked(connection_, 1, root_, static_cast<std::uint16_t>(modifiers | lock),
                                                  keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            held_ = held_ && keycode_ != 0 && !error;
            std::free(error);
        }
    }
    ~OtherProgramsGrab() { xcb_disconnect(connection_); }
    OtherProgramsGrab(const OtherProgramsGrab&) = delete;
    OtherProgramsGrab& operator=(const OtherProgramsGrab&) = delete;

    bool held() const { return xcb_connection_has_error(connection_) == 0 && held_; }

private:
    static constexpr std::uint16_t modifiers = x11mask::control | x11mask::mod1 | x11mask::shift;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_keycode_t keycode_ = 0;
    bool held_ = true;
};

TEST(HotKeyTaken, SettingsAndStandardErrorSayItOnceAndAFreeKeyClearsIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const OtherProgramsGrab grab(0x66);  // f
    ASSERT_TRUE(grab.held());

    testing::ManualScheduler scheduler;
    testing::SettingsWorld world(scheduler);
    world.state->setSettingsTabSelection(SettingsTab::aboutAdvanced);
    testing::FakeWindowHost windows;
    const std::unique_ptr<GlobalHotKey> hotKey = makeGlobalHotKey();
    AppDelegate delegate(*world.context, windows, *hotKey);
    testing::NotificationLog log(world.notifications, {notification::openPaletteWindow});
    delegate.finishLaunching();
    ASSERT_EQ(world.state->hotKeyStatus(), HotKeyStatus::held);

    SettingsWindow settings(*world.context);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    settings.findChild<DisclosureGroup*>(QStringLiteral("shortcutsGroup"))->setExpanded(true);
    auto* keys = settings.findChild<QButtonGroup*>(QStringLiteral("shortcutKey"));
    auto* taken = settings.findChild<ErrorText*>(QStringLiteral("shortcutTaken"));
    ASSERT_TRUE(keys && taken);
    EXPECT_FALSE(taken->isVisible());

    // F, which the other program holds: the registration that follows the choice says so.
    const auto choose = [&](int keyCode) {
        return velto::testing::captureOutput([&] {
            QTest::mouseClick(keys->button(keyCode), Qt::LeftButton);
            scheduler.runDue();
            QCoreApplication::processEvents();
        });
    };
    const auto chosenF = choose(3);
    EXPECT_EQ(world.state->hotKeyStatus(), HotKeyStatus::takenByAnotherProgram);
    EXPECT_TRUE(taken->isVisible());
    EXPECT_EQ(taken->text(), QStringLiteral("This shortcut is taken by another program. Choose another key."));
    EXPECT_EQ(countOf(chosenF.err, "\n"), 1u) << chosenF.err;
    EXPECT_EQ(countOf(chosenF.err, "Ctrl+Alt+Shift+F is taken by another program"), 1u) << chosenF.err;

    // P is free: Velto holds it, and Settings says nothing more.
    const auto chosenP = choose(35);
    EXPECT_EQ(world.state->hotKeyStatus(), HotKeyStatus::held);
    EXPECT_FALSE(taken->isVisible());
    EXPECT_EQ(chosenP.err, "");
    ASSERT_EQ(sessionTool("xdotool", {"key", "ctrl+alt+shift+p"}).exitStatus, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scheduler.runDue();
            return log.seen.size() == 1;
        },
        5000));
    delegate.willTerminate();
}

}  // namespace
}  // namespace velto::app
