/*
 * Helpers for desktop tests: they drive the real X session through external tools found on PATH
 * (xdotool for windows and keys, gdbus for the session bus, xclip for the clipboard, gdb for
 * stacks) and poll with waitUntil until the desktop has caught up. Key helpers focus a window by
 * title before sending input, so keys land where a person's would. PrivateScreen starts its own
 * Xvfb, learns the display number from the server's output, and can then start openbox or trayer
 * on that display; each of those methods returns false while the display is empty. trayIconWindow
 * reads the session's DISPLAY, not a PrivateScreen's.
 */
#include "support/DesktopSession.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/XConnection.hpp"

namespace velto::app::testing {

using namespace std::chrono_literals;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;

std::string sessionToolPath(const std::string& program) {
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // PATH folders are tried in their order and empty entries skipped; the first executable
        // wins, so with PATH "/usr/local/bin:/usr/bin" and both holding xdotool,
        // "/usr/local/bin/xdotool" is returned.
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    }
    return program;
}

ProcessResult sessionTool(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string path = sessionToolPath(program);
    ProcessOptions options;
    options.inheritEnvironment = true;
    // Every tool run is bounded, so a hung xdotool or gdb fails one step instead of stalling the
    // whole test.
    options.timeout = 20s;
    return velto::testing::runProcess(path, arguments, options);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks every 50 ms; the check after the loop gives a condition that turned true during the
    // last sleep one more chance, and with a zero timeout it is the only check.
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::vector<std::string> shownWindows(const std::string& pattern) {
    std::istringstream lines(sessionTool("xdotool", {"search", "--onlyvisible", "--name", pattern}).out);
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
        // xdotool prints one decimal window id per line; blank lines are dropped so an empty
        // answer gives an empty list.
        if (!line.empty()) ids.push_back(line);
    }
    return ids;
}

bool windowShown(const std::string& pattern) { return !shownWindows(pattern).empty(); }

std::string activeWindow() {
    std::string id = sessionTool("xdotool", {"getactivewindow"}).out;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

namespace {

// Focuses the first window whose title matches `pattern`, then runs xdotool with
// `arguments` (which go to the focused window, as a person's keys do). False when no such
// window is shown.
bool inWindow(const std::string& pattern, const std::vector<std::string>& arguments) {
    const auto ids = shownWindows(pattern);
    if (ids.empty()) return false;
    // --sync makes xdotool wait until the focus has moved, so the keys sent next cannot reach the
    // previous window.
    const ProcessResult focus = sessionTool("xdotool", {"windowfocus", "--sync", ids.front()});
    EXPECT_EQ(focus.exitStatus, 0) << focus.err;
    const ProcessResult keys = sessionTool("xdotool", arguments);
    EXPECT_EQ(keys.exitStatus, 0) << keys.err;
    return true;
}

std::vector<std::string> keyArguments(const std::string& keys) {
    // For "ctrl+Return Escape" the arguments become key, --clearmodifiers, --delay, 40,
    // ctrl+Return, Escape: one xdotool run presses every combination 40 ms apart, with modifiers
    // still held released first.
    std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "40"};
    std::istringstream stream(keys);
    for (std::string word; stream >> word;) arguments.push_back(word);
    return arguments;
}

}  // namespace

void press(const std::string& keys) { EXPECT_EQ(sessionTool("xdotool", keyArguments(keys)).exitStatus, 0); }

void pressIn(const std::string& pattern, const std::string& keys) {
    EXPECT_TRUE(inWindow(pattern, keyArguments(keys))) << "no window " << pattern;
}

void typeIn(const std::string& pattern, const std::string& text) {
    EXPECT_TRUE(inWindow(pattern, {"type", "--clearmodifiers", "--delay", "20", text})) << "no window " << pattern;
}

bool openPaletteWithHotKey(std::chrono::milliseconds timeout) {
    return waitUntil(
        [] {
            // Each try looks before pressing, so a palette already shown is not hit by another
            // press; after a press it waits up to a second before the outer loop presses again.
            if (windowShown(paletteTitle)) return true;
            sessionTool("xdotool", {"key", "--clearmodifiers", "ctrl+alt+shift+s"});
            return waitUntil([] { return windowShown(paletteTitle); }, 1s);
        },
        timeout);
}

void closeWindow(const std::string& pattern) {
    if (!windowShown(pattern)) {
        ADD_FAILURE() << "no window " << pattern;
        return;
    }
    // Again when the first Escape only stepped back inside the window (from a suggestion
    // chip to the search field, or out of an open list).
    for (int press = 0; press < 3; ++press) {
        // The window may vanish between the check above and this focus; that counts as closed, not
        // as a failure.
        if (!inWindow(pattern, keyArguments("Escape"))) return;
        if (waitUntil([&] { return !windowShown(pattern); }, 2s)) return;
    }
    // After three Escapes each followed by a two-second wait, the default 30-second wait decides
    // whether the test fails.
    EXPECT_TRUE(waitUntil([&] { return !windowShown(pattern); })) << pattern << " still shown";
}

std::string clipboardText() { return sessionTool("xclip", {"-selection", "clipboard", "-o"}).out; }

ProcessOptions desktopAppOptions(const velto::testing::TempDir& root) {
    ProcessOptions options = velto::testing::isolatedOptions(root.path());
    std::filesystem::create_directories(root / "runtime");
    // Replaces the folder's permissions with owner read, write and execute only (0700), the mode
    // an XDG runtime folder must have.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "tmp");
    options.environment["TMPDIR"] = (root / "tmp").string();
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"}) {
        // Only variables the test process actually has are copied; an unset one stays absent
        // rather than empty.
        if (const char* value = std::getenv(name)) options.environment[name] = value;
    }
    return options;
}

ProcessResult busCall(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> call{"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus." + method};
    call.insert(call.end(), arguments.begin(), arguments.end());
    return sessionTool("gdbus", call);
}

bool awaitAppOnBus(velto::testing::BackgroundProcess& app) {
    return waitUntil([&app] {
               app.collectFor(100ms);
               // The poll ends either when the app exits or when gdbus prints true; the final exit
               // check turns an app that ended, even after taking the name, into false.
               return app.waitForExit(0ms).has_value() ||
                      busCall("NameHasOwner", {"com.velto.app"}).out.find("true") != std::string::npos;
           }) &&
           !app.waitForExit(0ms).has_value();
}

int busNameOwnerProcess(const std::string& name) {
    const ProcessResult owner = busCall("GetConnectionUnixProcessID", {name});
    // "(uint32 12345,)"
    const auto number = owner.out.find("uint32 ");
    if (owner.exitStatus != 0 || number == std::string::npos) return 0;
    // For "(uint32 12345,)" the marker is found at index 1, seven characters later the text reads
    // "12345,)", and stoi stops at the comma, giving 12345.
    return std::stoi(owner.out.substr(number + 7));
}

bool trayDocked(const std::string& display) {
    XConnection x(display);
    if (!x.connected()) return false;
    const xcb_atom_t tray = x.atom("_NET_SYSTEM_TRAY_S0");
    // Without the atom nobody can own the selection, so no tray can be docked.
    if (tray == XCB_ATOM_NONE) return false;
    const ReplyPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), tray), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

std::optional<std::string> trayIconWindow(int pid) {
    std::istringstream lines(sessionTool("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
    const char* display = std::getenv("DISPLAY");
    XConnection x(display ? display : "");
    for (std::string line; x.connected() && std::getline(lines, line);) {
        if (line.empty()) continue;
        // xdotool prints ids in decimal, and stoul reads them so.
        const auto window = static_cast<xcb_window_t>(std::stoul(line));
        const ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr), &std::free);
        // A window whose parent is not the root has been embedded in another window, which on a
        // screen with no reparenting window manager is the tray's.
        if (tree && tree->parent != tree->root) return line;
    }
    return std::nullopt;
}

bool iconDockedInTray(int pid) { return trayIconWindow(pid).has_value(); }

PrivateScreen::PrivateScreen(int width, int height) {
    ProcessOptions options;
    options.inheritEnvironment = true;
    server_ = std::make_unique<velto::testing::BackgroundProcess>(
        sessionToolPath("Xvfb"),
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                                 "-noreset"},
        options);
    // The server writes its display's number once it takes clients.
    if (waitUntil(
            [this] {
                server_->collectFor(50ms);
                // Polling also stops when the server exits, so a server that fails to start
                // returns after its exit rather than after 20 seconds.
                return server_->out().find('\n') != std::string::npos || server_->waitForExit(0ms).has_value();
            },
            20s) &&
        server_->out().find('\n') != std::string::npos) {
        // Output "99\n" gives ":99"; without a newline display_ stays empty, which the other
        // methods take as no server.
        display_ = ":" + server_->out().substr(0, server_->out().find('\n'));
    }
}

PrivateScreen::~PrivateScreen() {
    // The tray and the window manager first: they would complain of the server going.
    tray_.reset();
    windowManager_.reset();
    server_.reset();
}

std::string PrivateScreen::serverOutput() const { return server_->out() + server_->err(); }

namespace {

bool windowManagerRuns(const std::string& display) {
    XConnection x(display);
    // openbox announces itself by setting _NET_SUPPORTING_WM_CHECK on the root window, so a
    // non-empty value means it manages the screen.
    return x.connected() && !x.values(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty();
}

}  // namespace

bool PrivateScreen::startWindowManager(const std::vector<std::string>& arguments) {
    if (display_.empty()) return false;
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.environment["DISPLAY"] = display_;
    // --sm-disable keeps openbox from connecting to a session manager; the caller's arguments
    // follow it.
    std::vector<std::string> all{"--sm-disable"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    windowManager_ = std::make_unique<velto::testing::BackgroundProcess>(sessionToolPath("openbox"), all, options);
    return waitUntil(
               [this] { return windowManagerRuns(display_) || windowManager_->waitForExit(0ms).has_value(); }, 30s) &&
           windowManagerRuns(display_);
}

std::string PrivateScreen::windowManagerOutput() const {
    if (!windowManager_) return "openbox was not started";
    const auto ended = windowManager_->waitForExit(0ms);
    // Reads, for example, "openbox ended with status 1: " followed by its standard error.
    return "openbox " + (ended ? "ended with status " + std::to_string(*ended) : std::string("still runs")) + ": " +
           windowManager_->err();
}

bool PrivateScreen::dockTray() {
    if (display_.empty()) return false;
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.environment["DISPLAY"] = display_;
    tray_ = std::make_unique<velto::testing::BackgroundProcess>(sessionToolPath("trayer"), std::vector<std::string>{},
                                                               options);
    // Same pattern as the window manager: success or trayer's exit ends the wait, and the final
    // check decides.
    return waitUntil([this] { return trayDocked(display_) || tray_->waitForExit(0ms).has_value(); }, 30s) &&
           trayDocked(display_);
}

namespace {

// User and system time from /proc/<pid>/stat, which follow the name in parentheses.
std::string processorTimeOf(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The last ')' is used because the process name inside the parentheses may itself hold ')' or
    // spaces.
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return "unknown processor time";
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    double ticks = 0;
    // State is the first field after the name; utime and stime are the 12th and 13th.
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12) ticks += std::stod(field);
    }
    // Ticks become seconds through the kernel's clock rate: 250 ticks at 100 per second read
    // "2.500000 s of processor time".
    return std::to_string(ticks / static_cast<double>(::sysconf(_SC_CLK_TCK))) + " s of processor time";
}

}  // namespace

std::string threadStacks(int pid) {
    const std::string used = processorTimeOf(pid);
    const ProcessResult stacks =
        sessionTool("gdb", {"-p", std::to_string(pid), "-batch", "-nx", "-ex", "thread apply all bt"});
    return "threads of " + std::to_string(pid) + ", which has used " + used + ":\n" + stacks.out + stacks.err;
}

bool PrivateScreen::endTray() {
    // Without a tray of its own, true only when no other program owns the selection either.
    if (!tray_) return !trayDocked(display_);
    tray_->signal(SIGTERM);
    // Waits up to ten seconds for trayer to exit, then still polls, since the selection may be
    // freed only after the process has gone.
    tray_->waitForExit(10s);
    tray_.reset();
    return waitUntil([this] { return !trayDocked(display_); }, 10s);
}

}  // namespace velto::app::testing
