#pragma once

// "Show App in Taskbar" on Linux: the application's windows are normal windows, which the
// taskbar lists, or tool windows (Qt::Tool), which it leaves out. Windows built later follow
// the setting of that moment.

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

// Makes `window` a normal window (in the taskbar) or a tool window (not in it), keeping it
// shown where it was.
void setShownInTaskbar(QWidget* window, bool shown);

}  // namespace velto::app
