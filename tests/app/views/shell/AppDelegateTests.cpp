/*
 * Drives the application delegate against fakes for the window host, the global hot key and the
 * scheduler. Each test builds a DelegateFixture, then calls launch, posts notifications or
 * continues an activity. It then runs or advances the fake clock and checks what was registered,
 * opened, posted or printed. Notifications are answered in a later scheduler turn, so most checks
 * come in pairs: nothing before runDue or advance, the result after. The palette is placed 50 ms
 * after it opens, and a run request reaches it only then.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/palette/PalettePlacement.hpp"
#include "app/model/run/ActivityContinuation.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "app/views/shell/AppDelegate.hpp"
#include "app/views/shell/AppTray.hpp"
#include "app/views/shell/WindowHost.hpp"
#include "support/CapturedOutput.hpp"
#include "support/ShellFakes.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeGlobalHotKey;
using testing::FakeWindowHost;
using testing::NotificationLog;
using testing::ShellState;

// The delegate with the tray's answers in place, over a host that builds empty windows.
struct DelegateFixture {
    explicit DelegateFixture(std::string preferences = {}) : shell(std::move(preferences)) {
        // Runs after every member is built but before any test opens a window, so the palette
        // opened later is a real 600 by 400 QWidget that tests can move and measure.
        windows.buildWindows(QSize(600, 400));
    }
    ShellState shell;
    // Declared after shell and before commands, tray and delegate, because members are built in
    // declaration order and each of those takes the context.
    AppContext context = shell.context();
    FakeWindowHost windows;
    FakeGlobalHotKey hotKey;
    AppCommands commands{context, [] {}};
    // The tray answers openPaletteWindow by opening the palette in the fake host, which is how
    // windows.opened fills in these tests.
    AppTray tray{commands, windows};
    AppDelegate delegate{context, windows, hotKey};
    // Records only openPaletteWindow posts, so a test sees when the delegate has answered a
    // request rather than just that one was made.
    NotificationLog log{shell.notifications, {notification::openPaletteWindow}};
};

// Builds a preferences object holding the fixture's workspace path followed by rest, which must
// start with a comma when not empty; rest `, "x": 3` gives `{"velto.workspacePath": "<path>", "x":
// 3}`.
std::string withWorkspace(const ShellState& shell, std::string_view rest) {
    return R"({"velto.workspacePath": ")" + shell.workspace.path().string() + "\"" + std::string(rest) + "}";
}

TEST(AppDelegate, LaunchRegistersTheStoredHotKeyAndAppliesTheTaskbarSetting) {
    DelegateFixture f;
    f.delegate.finishLaunching();
    // The fake records each call as "register <key code> <modifier mask>"; with nothing stored,
    // launch registers key code 1 with mask 2816.
    EXPECT_EQ(f.hotKey.calls, std::vector<std::string>{"register 1 2816"});
    // With nothing stored, launch asks the taskbar for false.
    EXPECT_EQ(f.shell.taskbar->requests, std::vector<bool>{false});

    // A press answers in a later turn: the palette opens, and is placed 0.05 s later.
    f.hotKey.press();
    // The press only posts a request; nothing opens until the scheduler runs due work.
    EXPECT_TRUE(f.log.seen.empty());
    f.shell.scheduler.runDue();
    EXPECT_EQ(f.log.seen, std::vector<std::string>{"velto.openPaletteWindow"});
    EXPECT_EQ(f.windows.opened, std::vector<std::string>{"palette"});

    DelegateFixture shown;
    // Preferences written before launch are read by finishLaunching, so a stored showDockIcon of
    // true becomes the first taskbar request.
    shown.shell.writePreferences(withWorkspace(shown.shell, R"(, "velto.showDockIcon": true)"));
    shown.delegate.finishLaunching();
    EXPECT_EQ(shown.shell.taskbar->requests, std::vector<bool>{true});
}

TEST(AppDelegate, ThePaletteIsCentredOnTheScreenUnderTheMouse) {
    DelegateFixture f;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Puts the pointer on the primary screen, whose available geometry the expected origin is
    // computed from.
    QCursor::setPos(screen->geometry().center());

    f.delegate.finishLaunching();
    f.shell.notifications.post(notification::requestOpenPaletteWindow);
    EXPECT_TRUE(f.log.seen.empty());  // answered in a later turn
    f.shell.scheduler.runDue();
    ASSERT_EQ(f.windows.opened, std::vector<std::string>{"palette"});
    QWidget* palette = f.windows.window("palette");
    // The static lookup needs no fixture and must land on the same widget the host opened.
    ASSERT_EQ(AppDelegate::findPaletteWindow(), palette);
    // Moved off its spot so the later check shows that placement moved it.
    palette->move(0, 0);

    // Placement is due exactly 50 ms after the open: at 49 ms the window is still at the origin.
    f.shell.scheduler.advance(49ms);
    EXPECT_EQ(palette->pos(), QPoint(0, 0));
    f.shell.scheduler.advance(1ms);
    EXPECT_EQ(palette->pos(), paletteOrigin(screen->availableGeometry(), palette->frameGeometry().size()));

    // With the pointer off every screen the primary screen takes it.
    palette->move(0, 0);
    // A point far from every screen, so no screen is under the pointer.
    QCursor::setPos(-10000, -10000);
    // Called directly, openPaletteWindow still schedules placement 50 ms ahead.
    f.delegate.openPaletteWindow();
    f.shell.scheduler.advance(50ms);
    EXPECT_EQ(palette->pos(), paletteOrigin(screen->availableGeometry(), palette->frameGeometry().size()));
}

// A prompt opened from outside (the command line, the desktop's search) shows its run sheet
// at once; the palette is placed a moment later, and the keyboard must stay in the sheet.
TEST(AppDelegate, PlacingThePaletteLeavesTheKeyboardInItsOpenSheet) {
    DelegateFixture f;
    f.delegate.finishLaunching();
    f.delegate.openPaletteWindow();
    f.shell.scheduler.runDue();
    QWidget* palette = f.windows.window("palette");
    ASSERT_NE(palette, nullptr);
    // A window-modal dialog parented to the palette, deleted on close so the close() at the end
    // frees it.
    auto* sheet = new QDialog(palette);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    QApplication::setActiveWindow(sheet);
    // The sheet must hold the keyboard before placement runs, or the later check could not show
    // that placement left it there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

    f.shell.scheduler.advance(50ms);
    // Lets any activation caused by placement take effect before the check.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), sheet);
    // frontSheet gives the open sheet while one is over the palette, and the palette itself once
    // it closes.
    EXPECT_EQ(frontSheet(palette), sheet);

    // Brought up again from another window, the same.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Activating the palette must hand the keyboard on to its open sheet.
    raiseAndActivate(palette);
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(QApplication::activeWindow(), sheet);
    sheet->close();
    EXPECT_EQ(frontSheet(palette), palette);
}

// The run sheet opens over the palette: the request waits until the palette has been placed,
// which may move it.
TEST(AppDelegate, ARunRequestFromOutsideReachesThePaletteOnceItIsPlaced) {
    DelegateFixture f;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QCursor::setPos(screen->geometry().center());
    f.delegate.finishLaunching();
    f.delegate.openPaletteWindow();
    f.shell.scheduler.advance(50ms);
    QWidget* palette = f.windows.window("palette");
    ASSERT_NE(palette, nullptr);
    palette->move(0, 0);

    std::optional<QPoint> paletteWhenAsked;
    // onPost runs as the host receives a post, so it captures where the palette stood at that
    // moment.
    f.windows.onPost = [&] { paletteWhenAsked = palette->pos(); };
    // The palette is already open; the run request still waits for a fresh placement 50 ms later.
    ASSERT_TRUE(f.delegate.continueActivity(continuation::runPromptActivityType, {{"promptId", std::string("p-1")}}));
    f.shell.scheduler.advance(49ms);
    EXPECT_TRUE(f.windows.posted.empty());
    f.shell.scheduler.advance(1ms);
    ASSERT_EQ(f.windows.posted.size(), 1u);
    EXPECT_EQ(f.windows.posted[0].name, "velto.requestRunPrompt");
    // The request was posted only once the palette stood at its placed origin.
    EXPECT_EQ(paletteWhenAsked, paletteOrigin(screen->availableGeometry(), palette->frameGeometry().size()));
}

// A registration the desktop refuses because another program holds the key is the state's to
// show, and said once on standard error; the next one that holds clears it.
TEST(AppDelegate, AHotKeyAnotherProgramHoldsIsSaidOnceAndKeptInTheState) {
    DelegateFixture f;
    // The fake answers every registration with this status until it is changed.
    f.hotKey.answer = HotKeyStatus::takenByAnotherProgram;
    // Key code 3 with the default modifiers is named Ctrl+Alt+Shift+F in the message checked
    // below.
    f.shell.writePreferences(withWorkspace(f.shell, R"(, "velto.openPaletteKeyCode": 3)"));
    const auto taken = velto::testing::captureOutput([&] { f.delegate.finishLaunching(); });
    EXPECT_EQ(f.shell.state->hotKeyStatus(), HotKeyStatus::takenByAnotherProgram);
    // Exactly one line on standard error, counted by its newlines.
    EXPECT_EQ(std::count(taken.err.begin(), taken.err.end(), '\n'), 1) << taken.err;
    EXPECT_NE(taken.err.find("Ctrl+Alt+Shift+F is taken by another program"), std::string::npos) << taken.err;

    f.hotKey.answer = HotKeyStatus::held;
    // Called directly, updateGlobalHotKey registers at once, unlike the posted notification, which
    // waits for a later turn.
    const auto held = velto::testing::captureOutput([&] { f.delegate.updateGlobalHotKey(); });
    EXPECT_EQ(f.shell.state->hotKeyStatus(), HotKeyStatus::held);
    EXPECT_EQ(held.err, "");

    // Off X11 nothing is held and nothing is said: Settings tells how to bind the key instead.
    f.hotKey.answer = HotKeyStatus::notHeld;
    const auto none = velto::testing::captureOutput([&] { f.delegate.updateGlobalHotKey(); });
    EXPECT_EQ(f.shell.state->hotKeyStatus(), HotKeyStatus::notHeld);
    EXPECT_EQ(none.err, "");
}

TEST(AppDelegate, ThePaletteIsFoundByItsIdElseByItsTitle) {
    QWidget titled;
    titled.setWindowTitle(QStringLiteral("Velto"));
    // Only the titled widget exists here, so the title match finds it.
    EXPECT_EQ(AppDelegate::findPaletteWindow(), &titled);
    QWidget named;
    named.setObjectName(QStringLiteral("palette"));
    // The titled widget is still alive, so the object name wins over the title.
    EXPECT_EQ(AppDelegate::findPaletteWindow(), &named);
}

TEST(AppDelegate, AChangedHotKeyReleasesTheOldOneFirst) {
    DelegateFixture f;
    f.delegate.finishLaunching();
    f.shell.writePreferences(withWorkspace(f.shell, R"(, "velto.openPaletteKeyCode": 3)"));
    f.shell.notifications.post(notification::updateGlobalHotKey);
    // Only the launch registration so far; the posted update has not been answered yet.
    EXPECT_EQ(f.hotKey.calls.size(), 1u);  // answered in a later turn
    f.shell.scheduler.runDue();
    // The held key is unregistered before the new one is registered, so the two are never held
    // together.
    EXPECT_EQ(f.hotKey.calls, (std::vector<std::string>{"register 1 2816", "unregister", "register 3 2816"}));
}

TEST(AppDelegate, AHotKeyWithoutAModifierIsRefusedAndTheStoredValueKept) {
    // Both masks count as having no modifier; each runs in a fresh fixture.
    for (const char* mask : {"0", "1024"}) {
        DelegateFixture f;
        const std::string stored = withWorkspace(f.shell, std::string(R"(, "velto.openPaletteModifiers": )") + mask);
        f.shell.writePreferences(stored);
        const auto output = velto::testing::captureOutput([&] { f.delegate.finishLaunching(); });
        EXPECT_TRUE(f.hotKey.calls.empty()) << mask;
        EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err;
        EXPECT_NE(output.err.find("velto.openPaletteModifiers"), std::string::npos) << output.err;
        // The refused value stays in the stored preferences unchanged.
        EXPECT_EQ(f.shell.config.read("com.velto.app.json"), stored);

        // Nothing is held, so nothing is released; a usable mask registers again.
        f.shell.writePreferences(withWorkspace(f.shell, R"(, "velto.openPaletteModifiers": 512)"));
        f.shell.notifications.post(notification::updateGlobalHotKey);
        f.shell.scheduler.runDue();
        // Nothing was held, so there is no unregister, just a registration of key code 1 with mask
        // 512.
        EXPECT_EQ(f.hotKey.calls, std::vector<std::string>{"register 1 512"}) << mask;
    }
}

TEST(AppDelegate, QuitReleasesTheHotKeyOnceAndOnlyWhenHeld) {
    DelegateFixture f;
    f.delegate.finishLaunching();
    f.delegate.willTerminate();
    // The second call finds nothing held, so only one unregister follows the launch registration.
    f.delegate.willTerminate();
    EXPECT_EQ(f.hotKey.calls, (std::vector<std::string>{"register 1 2816", "unregister"}));

    // A combination another application holds is never released by Velto.
    DelegateFixture refused;
    refused.hotKey.answer = HotKeyStatus::takenByAnotherProgram;
    refused.delegate.finishLaunching();
    // Retrying while another program holds the key registers again with no unregister first.
    refused.delegate.updateGlobalHotKey();
    refused.delegate.willTerminate();
    EXPECT_EQ(refused.hotKey.calls, (std::vector<std::string>{"register 1 2816", "register 1 2816"}));
}

TEST(AppDelegate, ContinuingAnActivityOpensThePaletteThenHandsItTheRunRequest) {
    // Each case gives the activity type, its user info, and the prompt id expected at the palette,
    // or none when the activity is refused.
    struct Case {
        std::string_view type;
        UserInfo info;
        std::optional<std::string> id;
    } cases[] = {
        {continuation::runPromptActivityType, {{"promptId", std::string("p-1")}}, "p-1"},
        {continuation::searchResultActivityType, {{"identifier", std::string("p-2")}}, "p-2"},
        {continuation::runPromptActivityType, {{"promptId", 1.5}}, std::nullopt},
        {"com.velto.somethingElse", {{"promptId", std::string("p-3")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        DelegateFixture f;
        f.delegate.finishLaunching();
        // True only for cases with an id: a promptId that is not a string (1.5) and an unknown
        // type are both refused.
        EXPECT_EQ(f.delegate.continueActivity(c.type, c.info), c.id.has_value()) << c.type;
        // 50 ms covers the palette's placement and the run request that waits for it.
        f.shell.scheduler.advance(50ms);
        if (!c.id) {
            EXPECT_TRUE(f.log.seen.empty());
            EXPECT_TRUE(f.windows.posted.empty());
            continue;
        }
        EXPECT_EQ(f.windows.opened, std::vector<std::string>{"palette"});
        ASSERT_EQ(f.windows.posted.size(), 1u);
        EXPECT_EQ(f.windows.posted[0].window, "palette");
        EXPECT_EQ(f.windows.posted[0].name, "velto.requestRunPrompt");
        // A search result's identifier reaches the palette under the promptId key, as a run
        // prompt's does.
        EXPECT_EQ(f.windows.posted[0].info, (UserInfo{{"promptId", *c.id}}));
    }
}

TEST(AppDelegate, ReopeningOpensThePalette) {
    // A second velto-app with no option reaches the running one as OpenPalette.
    DelegateFixture f;
    f.delegate.finishLaunching();
    DesktopIntents intents(f.context,
                           [&](std::string_view type, const UserInfo& info) { return f.delegate.continueActivity(type, info); });
    intents.openPalette();
    // Opening alone needs only due work, since no request waits on placement.
    f.shell.scheduler.runDue();
    EXPECT_EQ(f.windows.opened, std::vector<std::string>{"palette"});

    intents.openPrompt("p-9");
    // A prompt request needs the full 50 ms, because it is posted after placement.
    f.shell.scheduler.advance(50ms);
    ASSERT_EQ(f.windows.posted.size(), 1u);
    EXPECT_EQ(f.windows.posted[0].info, (UserInfo{{"promptId", std::string("p-9")}}));
}

TEST(AppDelegate, ASearchOpensThePaletteAndHandsItTheText) {
    // The desktop's search hands over what the person typed.
    DelegateFixture f;
    f.delegate.finishLaunching();
    // No continuation callback is given, yet the search below still reaches the palette.
    DesktopIntents intents(f.context, {});
    intents.openPaletteSearching("name brainstorm");
    // Unlike a run request, the search text is posted after only due work, without advancing the
    // clock.
    f.shell.scheduler.runDue();
    EXPECT_EQ(f.windows.opened, std::vector<std::string>{"palette"});
    ASSERT_EQ(f.windows.posted.size(), 1u);
    EXPECT_EQ(f.windows.posted[0].window, "palette");
    EXPECT_EQ(f.windows.posted[0].name, "velto.requestPaletteSearch");
    EXPECT_EQ(f.windows.posted[0].info, (UserInfo{{"searchText", std::string("name brainstorm")}}));

    // Opening it without a search hands it nothing.
    intents.openPalette();
    f.shell.scheduler.runDue();
    // Still one post: a plain open adds no search request.
    EXPECT_EQ(f.windows.posted.size(), 1u);
}

}  // namespace
}  // namespace velto::app
