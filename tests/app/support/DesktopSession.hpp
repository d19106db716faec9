#pragma once

// What tests of the built velto-app need inside run-in-session: the session's tools (xdotool,
// gdbus, xclip, secret-tool), waiting for windows and state, keys typed as a person types
// them, and an environment that keeps velto-app away from the real home.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::app::testing {

// The path of `program` on the session's PATH; `program` itself when it is not there.
std::string sessionToolPath(const std::string& program);

// Runs `program`, found on the session's PATH, with the session's environment.
velto::testing::ProcessResult sessionTool(const std::string& program, const std::vector<std::string>& arguments);

// Polls `condition` until it holds; false when it still does not after `timeout`. The
// default is generous: CI shares two cores between the X server, the bus and velto-app.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Ids of the mapped windows whose title matches the regular expression `pattern`.
std::vector<std::string> shownWindows(const std::string& pattern);
bool windowShown(const std::string& pattern);
// The palette's title as such a pattern.
inline const std::string paletteTitle = "^Velto$";

// The window the window manager says is active (_NET_ACTIVE_WINDOW); empty for none.
std::string activeWindow();

// Presses `keys` (xdotool's names, one combination per word) in whichever window has the
// keyboard, as a person types them.
void press(const std::string& keys);

// Gives the first window whose title matches `pattern` the keyboard focus, then presses
// `keys` (xdotool's names, one combination per word: "shift+Tab ctrl+Return").
void pressIn(const std::string& pattern, const std::string& keys);
// The same, typing `text` character by character.
void typeIn(const std::string& pattern, const std::string& text);

// Opens the palette with the hot key (ctrl+alt+shift+s), pressed again until the palette
// shows: velto-app grabs the key a moment after it starts. False when it never shows.
bool openPaletteWithHotKey(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Escape in the window, as a person would close it (again when the first closed a popup);
// waits until it is gone.
void closeWindow(const std::string& pattern);

// The text on the desktop's clipboard; empty when it holds none.
std::string clipboardText();

// velto-app's environment: HOME, the XDG folders and TMPDIR below `root`, with the
// session's display and bus.
velto::testing::ProcessOptions desktopAppOptions(const velto::testing::TempDir& root);

// Waits until velto-app owns its name on the session bus; false when it ended first or never
// did. A second velto-app hands its request over only from then on.
bool awaitAppOnBus(velto::testing::BackgroundProcess& app);

// The session bus's own calls ("org.freedesktop.DBus" at its path), through gdbus.
velto::testing::ProcessResult busCall(const std::string& method, const std::vector<std::string>& arguments = {});
// The process that owns `name` on the session bus; 0 when nobody does.
int busNameOwnerProcess(const std::string& name);

// What every thread of process `pid` is doing (gdb's backtraces), and the processor time it
// has used, for the message of a test that waited for it in vain: a process that waits on
// something has used little, one that a loaded machine starves keeps using more.
std::string threadStacks(int pid);

// Whether a system tray is docked on `display`: something owns screen 0's tray selection,
// which is what an application asks before it shows an icon.
bool trayDocked(const std::string& display);

// The icon that the process `pid` has docked in the tray of the session's display: a window
// of its (by _NET_WM_PID) shown inside another one, the tray's, rather than on the root. The
// session has no window manager that would frame its other windows so; under one, ask while
// the process shows no other window.
std::optional<std::string> trayIconWindow(int pid);
bool iconDockedInTray(int pid);

// An X server of its own (Xvfb at `width`×`height`) beside the session's, for a screen a test
// shapes itself: with a window manager, a docked tray, or bare. Ended with the object. It does
// not reset as its last client leaves: that would drop a client still connecting, as an
// application starting on a loaded machine is while a test's xdotool comes and goes.
class PrivateScreen {
public:
    PrivateScreen(int width, int height);
    ~PrivateScreen();
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

    // ":<number>"; empty when the server did not start.
    const std::string& display() const noexcept { return display_; }
    // What the server said, for a failure's message.
    std::string serverOutput() const;

    // openbox on the screen with `arguments` (its default settings without): true once it
    // names itself on the root window, which it does when it manages the screen.
    bool startWindowManager(const std::vector<std::string>& arguments = {});
    // What openbox said and whether it still runs, for a failure's message.
    std::string windowManagerOutput() const;

    // trayer on the screen, as a panel's tray: true once it owns the tray selection.
    bool dockTray();
    // Ends that tray, as a panel that ends or restarts: true once the selection is free.
    bool endTray();

private:
    std::unique_ptr<velto::testing::BackgroundProcess> server_;
    std::unique_ptr<velto::testing::BackgroundProcess> tray_;
    std::unique_ptr<velto::testing::BackgroundProcess> windowManager_;
    std::string display_;
};

}  // namespace velto::app::testing
