#pragma once

// A window the person asked for, brought to them under an X11 window manager that follows
// the EWMH: moved to the desktop in use (_NET_WM_DESKTOP to _NET_CURRENT_DESKTOP) and
// activated as a pager or launcher asks (_NET_ACTIVE_WINDOW with source indication 2 and the
// X server's time of the request), which a window manager that prevents focus stealing
// grants. Qt asks as an application (source 1, the time of the last event it saw), which such
// a window manager may refuse, and for a window on another desktop only marks it urgent or
// takes the person away to that desktop.

class QWidget;

namespace velto::app {

// Nothing off X11, before the window has a native window, while the window manager has not
// placed it on a desktop, for a window on every desktop, and without a window manager that
// keeps desktops.
void x11BringToCurrentDesktop(const QWidget* window);

// False off X11, before the window manager has taken the window (Qt activates a window as it
// is mapped), and without a window manager that offers _NET_ACTIVE_WINDOW.
bool x11ActivateWindow(const QWidget* window);

}  // namespace velto::app
