#include "app/platform/WindowTaskbar.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/platform/X11Requests.hpp"

namespace velto::app {

namespace {

// The window manager's hint that keeps a window out of the taskbar, on the X window of
// `window`. While the window is not mapped the client writes _NET_WM_STATE itself, which the
// window manager reads as it maps the window; once it is mapped the window manager owns the
// property and is asked by a message to the root window (EWMH).
void hintSkipTaskbar(QWidget* window, bool skip, bool mapped) {
    xcb_connection_t* connection = x11::qtConnection();
    if (!connection || !window->internalWinId()) return;
    const xcb_atom_t state = x11::internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x11::internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());

    if (mapped) {
        // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE; from an application.
        x11::askWindowManager(connection, id, state, {skip ? 1u : 0u, skipTaskbar, 0, 1});
        return;
    }

    // The other states (Qt's own among them) stay as they are.
    std::vector<xcb_atom_t> atoms = x11::values32(connection, id, state, XCB_ATOM_ATOM, 1024);
    const bool has = std::find(atoms.begin(), atoms.end(), skipTaskbar) != atoms.end();
    if (has == skip) return;
    if (skip) {
        atoms.push_back(skipTaskbar);
    } else {
        std::erase(atoms, skipTaskbar);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

// Sets the hint on the window each time it is about to be mapped: a window manager forgets a
// window's states when it is hidden.
class SkipTaskbarHint final : public QObject {
public:
    static constexpr const char* name = "veltoSkipTaskbarHint";

    explicit SkipTaskbarHint(QWidget* window) : QObject(window) {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before the window is mapped; a spontaneous one comes from the window system,
        // once it is.
        if (event->type() == QEvent::Show && !event->spontaneous() && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            hintSkipTaskbar(window, window->windowType() == Qt::Tool, false);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A taskbar that reads whether a window skips it only as the window manager's list of
// windows changes (tint2 watches the windows it lists, not the others) leaves a shown window
// that stops skipping it out until it is shown again. A window of nothing, shown out of the
// way and hidden again as soon as the window manager has it, changes that list twice without
// touching the person's windows.
class TaskbarNudge final : public QWidget {
public:
    TaskbarNudge()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowStaysOnBottomHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_QuitOnClose, false);
        setGeometry(0, 0, 1, 1);
        winId();
        // It is no window of the taskbar's itself.
        hintSkipTaskbar(this, true, false);
        show();
        // Until the window manager has it, or for a while where none comes.
        look_.setInterval(std::chrono::milliseconds(20));
        connect(&look_, &QTimer::timeout, this, [this] {
            if ((windowHandle() && windowHandle()->isExposed()) || ++looks_ >= mostLooks) close();
        });
        look_.start();
    }

private:
    static constexpr int mostLooks = 100;
    QTimer look_;
    int looks_ = 0;
};

}  // namespace

void nudgeTaskbars() {
    if (!x11::qtConnection()) return;
    new TaskbarNudge;
}

void setShownInTaskbar(QWidget* window, bool shown) {
    if (!window->findChild<QObject*>(QLatin1String(SkipTaskbarHint::name), Qt::FindDirectChildrenOnly)) {
        new SkipTaskbarHint(window);
    }
    const Qt::WindowType type = shown ? Qt::Window : Qt::Tool;
    if (window->windowType() == type) return;
    const Qt::WindowFlags flags = (window->windowFlags() & ~Qt::WindowType_Mask) | type;
    QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle) {
        // A shown window changes in place. QWidget::setWindowFlags() would hide it and show it
        // again at once, and a window manager still letting go of the hidden window (openbox)
        // then leaves it unframed, or forgets its states.
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
        hintSkipTaskbar(window, !shown, true);
        return;
    }
    window->setWindowFlags(flags);
}

bool isTaskbarWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool && type != Qt::Sheet) return false;
    return !(widget->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
}

WindowTaskbar::WindowTaskbar() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

bool WindowTaskbar::eventFilter(QObject* watched, QEvent* event) {
    // Sent before the window is mapped, as its state is written; a spontaneous one comes from
    // the window system once it is.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (isTaskbarWindow(window) && !adopted(window)) hintSkipTaskbar(window, !visible_, false);
    }
    return QObject::eventFilter(watched, event);
}

bool WindowTaskbar::adopted(const QWidget* window) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [window](const QPointer<QWidget>& known) { return known.data() == window; });
}

bool WindowTaskbar::apply(bool visible) {
    visible_ = visible;
    forgetClosedWindows();
    for (const QPointer<QWidget>& window : windows_) setShownInTaskbar(window, visible);
    // The sheets and dialogs shown now; hidden ones say it as they are shown again.
    bool anyShown = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !isTaskbarWindow(window)) continue;
        anyShown = true;
        if (!adopted(window)) hintSkipTaskbar(window, !visible, true);
    }
    if (visible && anyShown) nudgeTaskbars();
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
