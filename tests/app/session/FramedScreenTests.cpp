// The application's windows on a small HiDPI screen with a window manager that frames them
// and a panel's tray docked at its bottom edge: an X server of its own at 1366×768, openbox on
// it (a 20-pixel title bar, a 5-pixel bottom edge), trayer, Qt at 150 %. Every window, frame
// and title bar included, must lie wholly on the screen, at no less than its own width, and
// want no more than the screen leaves it; the frame is read from the window manager's
// _NET_FRAME_EXTENTS, the window's place and its minimum from the X server itself. The built
// velto-app shows its windows; the sharing sheets, which need a GitHub connection, and a
// first window under a frame larger than the one guessed before it is shown, are shown by
// this program in a process of its own on that screen.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/X11FrameExtents.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/WindowPlacement.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SharingWorld.hpp"
#include "support/TempDir.hpp"
#include "support/XConnection.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::closeWindow;
using testing::firstShownWindow;
using testing::pressIn;
using testing::ReplyPointer;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;

const std::string tenInputsId = "0A1B2C3D-0000-4000-8000-000000000010";

// A prompt whose run sheet is as tall as a run sheet gets: ten inputs of every kind.
const std::string tenInputsPromptfile = R"(---
id: )" + tenInputsId + R"(
title: Ten Inputs
pulse_mode: Testing
pulse_vibe: wide
goal: A prompt with ten inputs of every kind
inputs:
  subject: {type: string, description: What it is about}
  details: {type: text, description: "The details, one per line"}
  notes: {type: text, description: Notes for the reader}
  count: {type: number, description: How many}
  audience: {type: enum, enum: [users, developers, partners], description: Who reads it}
  tone: {type: enum, enum: [plain, warm], description: The tone}
  links: {type: boolean, required: false, description: Include links}
  payload: {type: json, description: Extra data}
  author: {type: string, description: Who writes it}
  deadline: {type: string, description: When it is due}
---
{{subject}} {{details}} {{notes}} {{count}} {{audience}} {{tone}} {{links}} {{payload}} {{author}} {{deadline}}
)";

const std::string shortNoteId = "0A1B2C3D-0000-4000-8000-000000000002";

// A prompt whose run sheet is about the palette's size.
const std::string shortNotePromptfile = R"(---
id: )" + shortNoteId + R"(
title: Short Note
pulse_mode: Testing
pulse_vibe: brief
goal: A prompt with two inputs
inputs:
  subject: {type: string, description: What it is about}
  tone: {type: enum, enum: [plain, warm], description: The tone}
---
A note on {{subject}}, {{tone}}.
)";

// A window's inside on the screen and the frame around it.
using Place = std::optional<std::pair<QRect, QMargins>>;

// What the test asks the X server itself, on a connection of its own.
class XServer : public testing::XConnection {
public:
    using XConnection::XConnection;

    // The smallest size the window lets itself be made (WM_NORMAL_HINTS' minimum); nothing
    // when it names none.
    std::optional<QSize> minimumOf(xcb_window_t window) {
        const std::vector<std::uint32_t> hints = values(window, "WM_NORMAL_HINTS");
        constexpr std::uint32_t minimumGiven = 1u << 4;
        if (hints.size() < 7 || !(hints[0] & minimumGiven)) return std::nullopt;
        return QSize(static_cast<int>(hints[5]), static_cast<int>(hints[6]));
    }

    // The free area of the screen that the window manager gives windows (_NET_WORKAREA: the
    // screen less the tray's panel); nothing before it says.
    std::optional<QRect> workArea() {
        const std::vector<std::uint32_t> area = values(root(), "_NET_WORKAREA");
        if (area.size() < 4) return std::nullopt;
        return QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                     static_cast<int>(area[3]));
    }

    // The window's inside on the screen, and the frame the window manager says it drew
    // around it (_NET_FRAME_EXTENTS: left, right, top, bottom); nothing while it has not
    // framed it.
    Place placeOf(xcb_window_t window) {
        const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(get(), xcb_get_geometry(get(), window), nullptr), &std::free);
        const ReplyPointer<xcb_translate_coordinates_reply_t> corner(
            xcb_translate_coordinates_reply(get(), xcb_translate_coordinates(get(), window, root(), 0, 0), nullptr),
            &std::free);
        const std::vector<std::uint32_t> extents = values(window, "_NET_FRAME_EXTENTS");
        if (!geometry || !corner || extents.size() != 4) return std::nullopt;
        return std::pair{QRect(corner->dst_x, corner->dst_y, geometry->width, geometry->height),
                         QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]), static_cast<int>(extents[1]),
                                  static_cast<int>(extents[3]))};
    }
};

std::string describe(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// Waits, with `wait` (which may run the event loop), for `look` to find a window framed,
// wholly on the screen frame included, and in the same place twice in a row (the window
// manager and the application are done with it). A window first framed off the screen may
// still be put right once the application has seen its frame, which on a loaded machine
// takes a while.
void expectFramedOnScreen(const std::string& what, const std::function<Place()>& look,
                          const std::function<bool(const std::function<bool()>&)>& wait) {
    const QRect screen(0, 0, screenWidth, screenHeight);
    Place place;
    const bool settled = wait([&] {
        const Place now = look();
        const bool same = now && place && *now == *place;
        place = now;
        return same && screen.contains(now->first.marginsAdded(now->second));
    });
    ASSERT_TRUE(place) << what << " was never framed";
    const auto& [inside, frame] = *place;
    const QRect framed = inside.marginsAdded(frame);
    EXPECT_TRUE(settled) << what << ": its frame lies at " << describe(framed) << " (inside " << describe(inside)
                         << "), off the " << screenWidth << "x" << screenHeight << " screen";
}

// An openbox configuration whose title bar is taller than the two lines of text the
// application guesses for a frame it does not know yet.
constexpr const char* tallTitleConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme>
    <font place="ActiveWindow"><name>sans</name><size>36</size></font>
    <font place="InactiveWindow"><name>sans</name><size>36</size></font>
  </theme>
</openbox_config>
)";

// Runs this test program's disabled `suite` on this screen, under the given scale, and
// expects its one test to pass.
void expectPassesOnThisScreen(const std::string& suite, const std::string& scale) {
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = 2min;
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    options.environment["QT_SCALE_FACTOR"] = scale;
    const auto run = velto::testing::runThisTestProgram(suite + ".*", options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

class FramedSmallScreen : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<testing::PrivateScreen>(screenWidth, screenHeight);
        display_ = screen_->display();
        ASSERT_FALSE(display_.empty()) << "no X server: " << screen_->serverOutput();
        // xdotool and velto-app go to this screen.
        environment_.set("DISPLAY", display_);
        x_ = std::make_unique<XServer>(display_);
        ASSERT_TRUE(x_->connected()) << display_;
        // The tray's icon is a window of the application's too: its frame is the panel's.
        ASSERT_TRUE(screen_->dockTray());
    }

    // openbox on the screen, with `arguments`.
    void startWindowManager(const std::vector<std::string>& arguments = {}) {
        ASSERT_TRUE(screen_->startWindowManager(arguments))
            << "openbox did not start; " << screen_->windowManagerOutput();
    }

    void TearDown() override {
        if (app_ && !app_->waitForExit(0ms)) {
            app_->signal(SIGTERM);
            EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        }
    }

    ProcessOptions appOptions() {
        ProcessOptions options = testing::desktopAppOptions(root_);
        options.environment["QT_QPA_PLATFORM"] = "xcb";
        options.environment["QT_SCALE_FACTOR"] = scale_;
        return options;
    }

    void startApp() {
        root_.write("home/Documents/Velto/ten-inputs.velto.md", tenInputsPromptfile);
        root_.write("home/Documents/Velto/short-note.velto.md", shortNotePromptfile);
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, appOptions());
    }

    void stopApp() {
        app_->signal(SIGTERM);
        EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        app_.reset();
    }

    // Where the window titled `title` lies, frame included, once it is framed and has stayed
    // in the same place for a moment; nothing when it never settles.
    std::optional<QRect> settledFrame(const std::string& title) {
        Place place;
        const bool settled = waitUntil([&] {
            std::this_thread::sleep_for(250ms);
            const auto id = firstShownWindow(title);
            const Place now = id ? x_->placeOf(*id) : std::nullopt;
            const bool same = now && place && *now == *place;
            place = now;
            return same;
        });
        if (!settled) return std::nullopt;
        return place->first.marginsAdded(place->second);
    }

    // Whether `framed` (a window with its frame) is centred on the free area the window
    // manager gives windows, less a pixel of rounding at 150 %.
    bool centredOnWorkArea(const QRect& framed) {
        const std::optional<QRect> area = x_->workArea();
        if (!area) return false;
        const QPoint offCentre = framed.center() - area->center();
        return std::abs(offCentre.x()) <= 1 && std::abs(offCentre.y()) <= 1;
    }

    // Asks the running velto-app for something, as a second velto-app does.
    void request(const std::vector<std::string>& arguments) {
        const auto handed = velto::testing::runProcess(VELTO_APP_BINARY, arguments, appOptions());
        EXPECT_EQ(handed.exitStatus, 0) << handed.err;
    }

    // The window titled `title` (a pattern), as expectFramedOnScreen() checks it; it is also
    // at least `width` wide and its minimum at least `minimumWidth` (in the application's
    // pixels, at 150 %): the screen has room for both.
    void expectWhollyOnScreen(const std::string& title, int width, int minimumWidth) {
        expectFramedOnScreen(
            title,
            [&]() -> Place {
                const auto id = firstShownWindow(title);
                return id ? x_->placeOf(*id) : std::nullopt;
            },
            [](const std::function<bool()>& settled) {
                return waitUntil([&] {
                    std::this_thread::sleep_for(250ms);
                    return settled();
                });
            });
        const auto id = firstShownWindow(title);
        ASSERT_TRUE(id) << title << " is gone";
        // In device pixels, less one of rounding.
        const auto scaled = [](int logical) { return logical * 3 / 2 - 1; };
        const Place place = x_->placeOf(*id);
        ASSERT_TRUE(place) << title;
        EXPECT_GE(place->first.width(), scaled(width)) << title << " is " << describe(place->first);
        const std::optional<QSize> minimum = x_->minimumOf(*id);
        ASSERT_TRUE(minimum) << title << " names no minimum";
        EXPECT_GE(minimum->width(), scaled(minimumWidth)) << title << "'s minimum is " << minimum->width() << " wide";
        // Nor is the least it lets itself be made more than the screen leaves it: the free area
        // inside its frame, as the window manager gives it (at 150 % in steps of two pixels,
        // which it held a minimum of 741 pixels to 740).
        const std::optional<QRect> area = x_->workArea();
        ASSERT_TRUE(area);
        const QMargins& frame = place->second;
        EXPECT_LE(minimum->height(), area->height() - frame.top() - frame.bottom())
            << title << "'s minimum is " << minimum->height() << " high in a free area " << area->height()
            << " high, in a frame " << frame.top() << " + " << frame.bottom();
        EXPECT_LE(minimum->width(), area->width() - frame.left() - frame.right())
            << title << "'s minimum is " << minimum->width() << " wide";
        EXPECT_GE(place->first.height(), minimum->height())
            << title << " was given " << place->first.height() << " of the " << minimum->height() << " it needs";
        EXPECT_GE(place->first.width(), minimum->width())
            << title << " was given " << place->first.width() << " of the " << minimum->width() << " it needs";
    }

    TempDir root_;
    velto::testing::ScopedEnvironment environment_;
    std::unique_ptr<testing::PrivateScreen> screen_;
    std::string display_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<BackgroundProcess> app_;
    std::string scale_ = "1.5";
};

TEST_F(FramedSmallScreen, EveryWindowLiesWhollyOnTheScreenTitleBarIncluded) {
    startWindowManager();
    startApp();
    // With the tray docked nothing opens at start; a second velto-app asks for the palette.
    ASSERT_TRUE(testing::awaitAppOnBus(*app_)) << app_->err();
    request({"--open-palette"});
    // Each window's own width and least width: the 911 pixels the screen has at 150 % hold
    // them all.
    expectWhollyOnScreen(testing::paletteTitle, 600, 500);
    pressIn(testing::paletteTitle, "ctrl+comma");
    expectWhollyOnScreen("^Settings$", 480, 420);
    closeWindow("^Settings$");
    pressIn(testing::paletteTitle, "ctrl+question");
    expectWhollyOnScreen("^Support$", 600, 500);
    closeWindow("^Support$");

    request({"--open-prompt", tenInputsId});
    expectWhollyOnScreen("^Ten Inputs$", 860, 700);
    closeWindow("^Ten Inputs$");
    request({"--new-prompt"});
    expectWhollyOnScreen("^New Prompt$", 560, 560);
    closeWindow("^New Prompt$");
}

// A prompt opened from outside while the palette is open somewhere else: the palette is
// brought up centred again, and the run sheet opens over it there.
TEST_F(FramedSmallScreen, ThePromptsRunSheetOpensOverThePaletteWhereThePaletteIs) {
    startWindowManager();
    for (const char* scale : {"1.5", "1"}) {
        SCOPED_TRACE(std::string("at a scale of ") + scale);
        scale_ = scale;
        startApp();
        ASSERT_TRUE(testing::awaitAppOnBus(*app_)) << app_->err();
        request({"--open-palette"});
        // Centred on the free area with the frame it has: velto-app may see the frame only
        // after it first placed the palette, and places it again then.
        std::optional<QRect> centred;
        EXPECT_TRUE(waitUntil([&] {
            centred = settledFrame(testing::paletteTitle);
            return centred && centredOnWorkArea(*centred);
        })) << "the palette lies at " << (centred ? describe(*centred) : "no place") << app_->err();
        ASSERT_TRUE(centred) << app_->err();
        // A person drags it to the top left corner.
        const auto palette = firstShownWindow(testing::paletteTitle);
        ASSERT_TRUE(palette);
        ASSERT_EQ(testing::sessionTool("xdotool", {"windowmove", std::to_string(*palette), "100", "100"}).exitStatus, 0);
        ASSERT_TRUE(waitUntil([&] { return settledFrame(testing::paletteTitle) != centred; }));

        request({"--open-prompt", shortNoteId});
        ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Short Note$"); })) << app_->err();
        const std::optional<QRect> sheet = settledFrame("^Short Note$");
        // Placed before the sheet opened over it, where it was first centred: on the same
        // pixel at 100 %, within a pixel of rounding at 150 % (Qt works out a window's
        // place in logical pixels, the window manager in the screen's).
        const int rounding = scale_ == "1" ? 0 : 1;
        std::optional<QRect> under;
        EXPECT_TRUE(waitUntil([&] {
            const Place palettePlace = x_->placeOf(*palette);
            if (palettePlace) under = palettePlace->first.marginsAdded(palettePlace->second);
            return under && under->size() == centred->size() && std::abs(under->x() - centred->x()) <= rounding &&
                   std::abs(under->y() - centred->y()) <= rounding;
        })) << "the palette lies at " << (under ? describe(*under) : "no place") << ", first at " << describe(*centred);
        ASSERT_TRUE(sheet && under);
        // Centred across the palette (a pixel or two of rounding at 150 %), and over its middle.
        EXPECT_LE(std::abs(sheet->center().x() - under->center().x()), 2)
            << "the sheet lies at " << describe(*sheet) << ", the palette at " << describe(*under);
        EXPECT_TRUE(sheet->contains(under->center()))
            << "the sheet lies at " << describe(*sheet) << ", the palette at " << describe(*under);
        stopApp();
    }
}

// The first window of a process is placed before the window manager has framed it, with a
// frame guessed; once the frame is known it is centred with that frame, where it would go
// were it placed again.
TEST_F(FramedSmallScreen, AFirstWindowPlacedBeforeItsFrameIsKnownEndsCentredInItsFrame) {
    startWindowManager();
    expectPassesOnThisScreen("DISABLED_FirstWindowOnAFramedScreen", "1");
}

TEST_F(FramedSmallScreen, AFirstWindowFramedTallerThanGuessedAndTheSharingSheetsLieOnTheScreen) {
    const std::filesystem::path configuration = root_ / "openbox-tall-title.xml";
    std::ofstream(configuration) << tallTitleConfiguration;
    startWindowManager({"--config-file", configuration.string()});
    expectPassesOnThisScreen("DISABLED_OnAFramedScreen", "1.5");
}

// Runs only in the process the case above starts on its screen.
TEST(DISABLED_OnAFramedScreen, TheFirstWindowAndTheSharingSheetsOverItLieOnTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    setFrameExtentsReader(&x11FrameExtents);
    XServer x(qEnvironmentVariable("DISPLAY").toStdString());
    ASSERT_TRUE(x.connected());
    const auto expectOnScreen = [&x](const std::string& what, QWidget* window) {
        expectFramedOnScreen(
            what, [&] { return x.placeOf(static_cast<xcb_window_t>(window->winId())); },
            [](const std::function<bool()>& settled) {
                return QTest::qWaitFor(
                    [&] {
                        QTest::qWait(250);
                        return settled();
                    },
                    30000);
            });
    };

    // Nothing of this process has been framed yet: Settings opens with a guessed frame, smaller
    // than openbox's here, and is put right once its frame is known.
    testing::ManualScheduler scheduler;
    testing::SettingsWorld settingsWorld(scheduler);
    SettingsWindow settings(*settingsWorld.context);
    settings.show();
    expectOnScreen("Settings, the first window", &settings);

    // The sharing sheets over it, as its Sharing tab opens them.
    testing::SharingWorld world;
    world.loadPrompts({{.title = "Daily Standup", .tribe = "launch"}, {.title = "Roadmap", .tribe = "launch"}});
    for (QDialog* sheet : std::initializer_list<QDialog*>{new GistListSheet(world.context, &settings),
                                                          new TribeShareSheet(world.context, &settings)}) {
        const std::unique_ptr<QDialog> owned(sheet);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        expectOnScreen(sheet->windowTitle().toStdString(), sheet);
        sheet->hide();
    }
    qApp->removeEventFilter(&conventions);
}

// Runs only in the process the case above starts on its screen.
TEST(DISABLED_FirstWindowOnAFramedScreen, EndsCentredInItsFrame) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    setFrameExtentsReader(&x11FrameExtents);
    XServer x(qEnvironmentVariable("DISPLAY").toStdString());
    ASSERT_TRUE(x.connected());
    QWidget window;
    window.setWindowTitle(QStringLiteral("First"));
    window.resize(400, 300);
    window.show();
    Place place;
    std::optional<QRect> area;
    const bool centred = QTest::qWaitFor(
        [&] {
            QTest::qWait(100);
            place = x.placeOf(static_cast<xcb_window_t>(window.winId()));
            area = x.workArea();
            if (!place || !area) return false;
            const QPoint offCentre = place->first.marginsAdded(place->second).center() - area->center();
            return std::abs(offCentre.x()) <= 1 && std::abs(offCentre.y()) <= 1;
        },
        20000);
    ASSERT_TRUE(place && area) << "never framed";
    EXPECT_TRUE(centred) << "its frame lies at " << describe(place->first.marginsAdded(place->second)) << " in "
                         << describe(*area);
    qApp->removeEventFilter(&conventions);
}

}  // namespace
}  // namespace velto::app
