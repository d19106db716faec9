#include "app/platform/WindowTaskbar.hpp"

#include <algorithm>

namespace velto::app {

void setShownInTaskbar(QWidget* window, bool shown) {
    const Qt::WindowType type = shown ? Qt::Window : Qt::Tool;
    if (window->windowType() == type) return;
    const bool wasVisible = window->isVisible();
    const QPoint position = window->pos();
    // Changing the type hides a shown window: show it again in the same place.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | type);
    if (wasVisible) {
        window->move(position);
        window->show();
    }
}

bool WindowTaskbar::apply(bool visible) {
    visible_ = visible;
    forgetClosedWindows();
    for (const QPointer<QWidget>& window : windows_) setShownInTaskbar(window, visible);
    if (visible) {
        const auto active = std::find_if(windows_.begin(), windows_.end(),
                                         [](const QPointer<QWidget>& window) { return window->isVisible(); });
        if (active != windows_.end()) {
            (*active)->raise();
            (*active)->activateWindow();
        }
    }
    return true;
}

void WindowTaskbar::forgetClosedWindows() {
    std::erase_if(windows_, [](const QPointer<QWidget>& window) { return window.isNull(); });
}

void WindowTaskbar::adopt(QWidget* window) {
    if (!window) return;
    forgetClosedWindows();
    windows_.emplace_back(window);
    setShownInTaskbar(window, visible_);
}

}  // namespace velto::app
