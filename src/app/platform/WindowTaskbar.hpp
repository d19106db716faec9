#pragma once

// "Show App in Taskbar" on Linux: the application's main windows are normal windows, which
// the taskbar lists, or tool windows (Qt::Tool) that also say _NET_WM_STATE_SKIP_TASKBAR,
// which it leaves out: a taskbar that lists windows by the window manager's hints (tint2)
// lists a tool window too unless it says so. Every other framed window of the application (a
// sheet, a dialog, the folder chooser) keeps its type and says the same state. Windows shown
// later follow the setting of that moment.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "app/model/state/TaskbarVisibility.hpp"

namespace velto::app {

class WindowTaskbar final : public QObject, public TaskbarVisibility {
public:
    // Watches the application's windows as they are shown (made after the application).
    WindowTaskbar();

    // Applies to every adopted window that still exists and to every other framed window
    // shown now; shown windows stay shown where they were. When they join the taskbar the
    // first shown adopted one comes to the front. Always accepted: the desktop has no say in
    // a window's type.
    bool apply(bool visible) override;

    // `window` (not yet shown) follows the setting from now on, with its type.
    void adopt(QWidget* window);

    bool visible() const { return visible_; }

protected:
    // Every other framed window says the state as it is shown.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool adopted(const QWidget* window) const;
    // Closed windows are deleted: a palette opened many times a day must not leave an entry each.
    void forgetClosedWindows();

    bool visible_ = false;
    std::vector<QPointer<QWidget>> windows_;
};

// Makes `window` a normal window (in the taskbar) or a tool window (not in it); a shown
// window changes in place and stays shown where it is. On X11 the window says
// _NET_WM_STATE_SKIP_TASKBAR whenever it is a tool window: written before each time it is
// mapped, and asked of the window manager while it is shown.
void setShownInTaskbar(QWidget* window, bool shown);

// Has a taskbar that lists windows by the window manager's hints read them again, as one
// that does so only when the window manager's list of windows changes (tint2) would not for
// a shown window that stops skipping it. Nothing off X11.
void nudgeTaskbars();

// Whether `widget` is a window the window manager frames and a taskbar may list: not a menu,
// a tool tip, a frameless overlay or a tray icon.
bool isTaskbarWindow(const QWidget* widget);

}  // namespace velto::app
