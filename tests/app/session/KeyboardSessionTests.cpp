// The keyboard and a screen reader in the built velto-app, on a screen of its own with openbox
// as the window manager (with its default settings): which window has the keyboard after
// another closes and after the hot key, the palette's menu as a tray comes and goes, and what
// a screen reader hears over AT-SPI.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::activeWindow;
using testing::press;
using testing::sessionTool;
using testing::shownWindows;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

const std::string atspiTree = VELTO_SOURCE_DIR "/tests/app/tools/atspi-tree";

// One accessible as a screen reader finds it.
struct Accessible {
    std::string window;
    std::string role;
    std::string name;
    std::string parent;
    bool focused = false;
    bool selected = false;
    bool focusable = false;
    std::optional<std::string> text;
};

// Everything shown of velto-app's windows over AT-SPI.
std::vector<Accessible> accessibles(int pid) {
    const auto listed = sessionTool("/usr/bin/python3", {atspiTree, std::to_string(pid)});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    std::vector<Accessible> found;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_discarded()) continue;
        Accessible one{parsed.value("window", ""), parsed.value("role", ""),    parsed.value("name", ""),
                       parsed.value("parent", ""), parsed.value("focused", false), parsed.value("selected", false),
                       parsed.value("focusable", false), std::nullopt};
        if (parsed.contains("text")) one.text = parsed["text"].get<std::string>();
        found.push_back(std::move(one));
    }
    return found;
}

// The first accessible named `name`, of `role` unless that is empty.
std::optional<Accessible> find(int pid, const std::string& role, const std::string& name) {
    for (const Accessible& each : accessibles(pid)) {
        if ((role.empty() || each.role == role) && each.name == name) return each;
    }
    return std::nullopt;
}

std::optional<Accessible> focused(int pid) {
    for (const Accessible& each : accessibles(pid)) {
        if (each.focused) return each;
    }
    return std::nullopt;
}

bool isActive(const std::string& title) {
    const auto ids = shownWindows(title);
    return !ids.empty() && activeWindow() == ids.front();
}

// The window titled `title` made active as a click on it would.
bool activate(const std::string& title) {
    return waitUntil([&] {
        if (isActive(title)) return true;
        const auto ids = shownWindows(title);
        if (!ids.empty()) sessionTool("xdotool", {"windowactivate", ids.front()});
        return waitUntil([&] { return isActive(title); }, 2s);
    });
}

void type(const std::string& text) {
    EXPECT_EQ(sessionTool("xdotool", {"type", "--clearmodifiers", "--delay", "30", text}).exitStatus, 0);
}

// A 1280×800 screen of its own, openbox framing its windows; a tray when a test docks one.
class KeyboardOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<testing::PrivateScreen>(1280, 800);
        ASSERT_FALSE(screen_->display().empty()) << screen_->serverOutput();
        // xdotool, the AT-SPI reader and velto-app go to this screen.
        environment_.set("DISPLAY", screen_->display());
    }

    void startWindowManager() {
        ASSERT_TRUE(screen_->startWindowManager())
            << "openbox did not take the screen; " << screen_->windowManagerOutput();
    }

    ProcessOptions appOptions() {
        ProcessOptions options = testing::desktopAppOptions(root_);
        // Qt speaks to the accessibility bus whether or not a screen reader said it listens.
        options.environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        return options;
    }

    void startApp() {
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, appOptions());
    }

    // The palette shown and active, the keyboard in its search field; clicked, as a person
    // would, where the window manager did not give it the keyboard as it opened.
    void awaitActivePalette() {
        ASSERT_TRUE(waitUntil([] { return testing::windowShown(testing::paletteTitle); })) << app_->err();
        ASSERT_TRUE(activate(testing::paletteTitle)) << "the palette is not active";
    }

    void TearDown() override {
        if (app_) {
            app_->signal(SIGTERM);
            EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        }
    }

    velto::testing::ScopedEnvironment environment_;
    std::unique_ptr<testing::PrivateScreen> screen_;
    TempDir root_;
    std::unique_ptr<BackgroundProcess> app_;
};

// Settings and Support are tool windows that skip the taskbar, tied to no shown window. Each
// closed from the keyboard gives the keyboard back to the palette it was opened from.
TEST_F(KeyboardOnADesktop, EveryClosedWindowAndTheHotKeyGiveTheKeyboardBack) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    startApp();
    awaitActivePalette();
    const auto expectBackTo = [](const std::string& title, const std::string& after) {
        EXPECT_TRUE(waitUntil([&] { return isActive(title); }, 20s))
            << "after " << after << " the active window is " << activeWindow() << ", not " << title;
    };
    for (const std::string closing : {"Escape", "ctrl+w", "alt+F4"}) {
        press("ctrl+comma");
        ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Settings$"); })) << "Settings did not open";
        ASSERT_TRUE(activate("^Settings$"));
        press(closing);
        ASSERT_TRUE(waitUntil([] { return !testing::windowShown("^Settings$"); }));
        expectBackTo(testing::paletteTitle, "Settings closed with " + closing);
    }
    press("ctrl+question");
    ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Support$"); })) << "Support did not open";
    ASSERT_TRUE(activate("^Support$"));
    press("Escape");
    expectBackTo(testing::paletteTitle, "Support closed");

    // The keyboard really is there: typing reaches the search field.
    type("memo");
    EXPECT_TRUE(waitUntil([&] {
        const auto field = find(app_->pid(), "text", "Search prompts");
        return field && field->text == "memo";
    }, 20s));

    // The hot key on a palette already shown, with the keyboard on one of its toolbar's buttons:
    // the search field has the keyboard again with its text selected, and typing replaces it.
    press("ctrl+a");
    type("old");
    ASSERT_TRUE(waitUntil([&] {
        const auto field = find(app_->pid(), "text", "Search prompts");
        return field && field->text == "old";
    }, 20s));
    // The toolbar's buttons come before the field.
    press("shift+Tab");
    ASSERT_TRUE(waitUntil([&] {
        const auto now = focused(app_->pid());
        return now && now->role != "text";
    }, 20s)) << "the keyboard did not leave the search field";
    press("ctrl+alt+shift+s");
    ASSERT_TRUE(waitUntil([&] {
        const auto now = focused(app_->pid());
        return now && now->name == "Search prompts";
    }, 20s)) << "the hot key left the keyboard where it was";
    type("memo");
    EXPECT_TRUE(waitUntil([&] {
        const auto field = find(app_->pid(), "text", "Search prompts");
        return field && field->text == "memo";
    }, 20s)) << "the search text was not typed over";
}

// Started with a tray, the palette holds no menu of its own; the tray ends (a panel
// restarting) and the palette gains it; a tray comes back and it goes again.
TEST_F(KeyboardOnADesktop, ThePaletteHoldsTheMenuWhileNoTrayDoes) {
    ASSERT_TRUE(screen_->dockTray());
    startApp();
    ASSERT_TRUE(waitUntil([&] { return testing::iconDockedInTray(app_->pid()); })) << app_->err();
    ASSERT_TRUE(testing::awaitAppOnBus(*app_));
    const auto handed = velto::testing::runProcess(VELTO_APP_BINARY, {"--open-palette"}, appOptions());
    ASSERT_EQ(handed.exitStatus, 0) << handed.err;
    ASSERT_TRUE(waitUntil([] { return testing::windowShown(testing::paletteTitle); })) << app_->err();
    const auto hasMenu = [&] { return find(app_->pid(), "", "Velto Menu").has_value(); };
    ASSERT_TRUE(waitUntil([&] { return find(app_->pid(), "text", "Search prompts").has_value(); }, 20s));
    EXPECT_FALSE(hasMenu()) << "a menu button beside the tray's";

    ASSERT_TRUE(screen_->endTray());
    EXPECT_TRUE(waitUntil(hasMenu, 20s)) << "the palette has no menu once the tray is gone";

    ASSERT_TRUE(screen_->dockTray());
    EXPECT_TRUE(waitUntil([&] { return !hasMenu(); }, 20s)) << "the menu button stayed beside the tray's";
    EXPECT_TRUE(waitUntil([&] { return testing::iconDockedInTray(app_->pid()); }, 20s));
}

// What a screen reader hears of each window's controls: every one that takes the keyboard
// has a name, no two in a window the same, and a drop-down is named by its label, not by the
// item it shows.
TEST_F(KeyboardOnADesktop, AScreenReaderHearsEachControlByItsLabel) {
    std::filesystem::create_directories(root_ / "home/Documents/Velto");
    std::filesystem::copy_file(VELTO_SOURCE_DIR "/Resources/Prompts/decision-memo.velto.md",
                               root_ / "home/Documents/Velto/decision-memo.velto.md");
    startApp();
    ASSERT_TRUE(waitUntil([] { return testing::windowShown(testing::paletteTitle); })) << app_->err();
    const int pid = app_->pid();
    // Every control of `window` that takes the keyboard, as a screen reader lists them.
    const auto controlsOf = [pid](const std::string& window) {
        std::vector<Accessible> controls;
        for (Accessible& each : accessibles(pid)) {
            if (each.window == window && each.focusable) controls.push_back(std::move(each));
        }
        return controls;
    };
    const auto expectNamed = [&](const std::string& window) {
        const auto controls = controlsOf(window);
        EXPECT_FALSE(controls.empty()) << window << " shows no control";
        std::set<std::pair<std::string, std::string>> seen;
        for (const Accessible& control : controls) {
            // A row of a list is named by what it shows; the tabs' frame passes the keyboard on
            // to its tabs.
            if (control.role == "list item" || control.role == "table cell" || control.role == "filler") continue;
            EXPECT_FALSE(control.name.empty()) << "a nameless " << control.role << " in " << window;
            EXPECT_TRUE(seen.insert({control.role, control.name}).second)
                << "two controls in " << window << " are both \"" << control.name << "\" (" << control.role << ")";
        }
    };
    const auto expectControl = [&](const std::string& window, const std::string& role, const std::string& name) {
        EXPECT_TRUE(waitUntil([&] {
            for (const Accessible& control : controlsOf(window)) {
                if (control.role == role && control.name == name) return true;
            }
            return false;
        }, 20s)) << "no " << role << " \"" << name << "\" in " << window;
    };

    // Settings: the drop-downs and the two providers' fields.
    testing::pressIn(testing::paletteTitle, "ctrl+comma");
    ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Settings$"); }));
    expectControl("Settings", "combo box", "Provider");
    expectNamed("Settings");
    testing::closeWindow("^Settings$");

    testing::pressIn(testing::paletteTitle, "ctrl+question");
    ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Support$"); }));
    expectControl("Support", "combo box", "Category");
    expectControl("Support", "combo box", "Surface");
    testing::closeWindow("^Support$");

    // New Prompt's choice of confidentiality is one named group.
    ASSERT_EQ(velto::testing::runProcess(VELTO_APP_BINARY, {"--new-prompt"}, appOptions()).exitStatus, 0);
    ASSERT_TRUE(waitUntil([] { return testing::windowShown("^New Prompt$"); }));
    for (const std::string level : {"Low", "High"}) {
        EXPECT_TRUE(waitUntil([&] {
            const auto button = find(pid, "radio button", level);
            return button && button->parent == "Confidentiality";
        }, 20s)) << level << " is in no group named Confidentiality";
    }
    testing::closeWindow("^New Prompt$");

    // The run sheet's first input is a drop-down here: named by its label.
    ASSERT_EQ(velto::testing::runProcess(VELTO_APP_BINARY, {"--open-prompt", "E0FCBA7D-4208-42B4-8836-6B97203901BC"},
                                         appOptions()).exitStatus, 0);
    ASSERT_TRUE(waitUntil([] { return testing::windowShown("^Decision memo$"); }));
    expectControl("Decision memo", "combo box", "Audience");
    testing::closeWindow("^Decision memo$");
}

}  // namespace
}  // namespace velto::app
