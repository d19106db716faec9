#pragma once

// "Show App in Taskbar" on Linux: the application's windows are normal windows, which the
// taskbar lists, or tool windows (Qt::Tool) that also say _NET_WM_STATE_SKIP_TASKBAR, which
// it leaves out: a taskbar that lists windows by the window manager's hints (tint2) lists a
// tool window too unless it says so. Windows built later follow the setting of that moment.

#include <QPointer>
#include <QWidget>

#include <vector>

#include "app/model/state/TaskbarVisibility.hpp"

namespace velto::app {

class WindowTaskbar final : public TaskbarVisibility {
public:
    // Applies to every adopted window that still exists; shown windows stay shown where they
    // were. When they join the taskbar the first shown one comes to the front. Always
    // accepted: the desktop has no say in a window's type.
    bool apply(bool visible) override;

    // `window` (not yet shown) follows the setting from now on.
    void adopt(QWidget* window);

    bool visible() const { return visible_; }

private:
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

}  // namespace velto::app
