#pragma once

// How a window a person asks for (the hot key, the tray, a launcher or script through D-Bus)
// comes to them: onto the virtual desktop they are on, in front, with the keyboard. Qt's own
// activation asks the window manager as an application would, which a window manager that
// prevents focus stealing may refuse, and leaves a window on the desktop it was left on; the
// platform asks instead on the person's behalf (x11BringToCurrentDesktop and x11ActivateWindow
// on X11), set once at start, before any window is shown. Without them, Qt's own activation.

#include <functional>

class QWidget;

namespace velto::app {

struct WindowActivation {
    // Moves the shown `window` to the desktop in use when the window manager keeps it on
    // another one; nothing when it is there or on every desktop, or the desktop has none.
    std::function<void(const QWidget* window)> bringToCurrentDesktop;
    // Asks the window manager to raise `window` and give it the keyboard, as the person's own
    // request; false when it cannot be asked (no such window manager, the window not yet
    // mapped), and Qt's activation then stands in.
    std::function<bool(const QWidget* window)> activate;
};

void setWindowActivation(WindowActivation activation);
const WindowActivation& windowActivation();

}  // namespace velto::app
