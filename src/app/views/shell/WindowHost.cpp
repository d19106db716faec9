#include "app/views/shell/WindowHost.hpp"

#include <QWidget>

#include "app/views/WindowActivation.hpp"

namespace velto::app {

WindowHost::WindowHost(AppContext& context, QObject* parent) : QObject(parent), context_(context) {}

WindowHost::~WindowHost() {
    // The windows have no parent: they go with the host, before the state they show.
    for (auto& [id, window] : windows_) delete window.data();
}

void WindowHost::setFactory(std::string_view id, WindowFactory factory) {
    factories_[std::string(id)] = std::move(factory);
}

void WindowHost::setWindowPreparer(std::function<void(QWidget*)> prepare) { prepare_ = std::move(prepare); }

void WindowHost::prepareWindow(std::string_view id) {
    if (window(id)) return;
    const auto factory = factories_.find(id);
    if (factory == factories_.end() || !factory->second) return;
    QWidget* built = factory->second(context_);
    if (!built) return;
    built->setObjectName(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
    built->setAttribute(Qt::WA_DeleteOnClose);
    if (prepare_) prepare_(built);
    windows_[std::string(id)] = built;
}

void WindowHost::openWindow(std::string_view id) {
    prepareWindow(id);
    QWidget* shown = window(id);
    if (!shown) return;
    shown->show();
    raiseAndActivate(shown);
    deliverPending(std::string(id));
}

QWidget* WindowHost::window(std::string_view id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

void WindowHost::postToWindow(std::string_view id, std::string_view name, UserInfo info) {
    const QWidget* target = window(id);
    if (target && target->isVisible()) {
        context_.notifications.post(name, info);
        return;
    }
    pending_[std::string(id)].push_back({std::string(name), std::move(info)});
}

void WindowHost::deliverPending(const std::string& id) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    // A handler may open windows or post again: take the list first.
    const std::vector<Pending> requests = std::move(found->second);
    pending_.erase(found);
    for (const Pending& request : requests) context_.notifications.post(request.name, request.info);
}

namespace {

// The shown sheet (a modal window) over `window`, or nullptr.
QWidget* sheetOver(QWidget* window) {
    for (QObject* child : window->children()) {
        auto* sheet = qobject_cast<QWidget*>(child);
        if (sheet && sheet->isWindow() && sheet->isVisible() && sheet->windowType() != Qt::Popup &&
            sheet->windowModality() != Qt::NonModal) {
            return sheet;
        }
    }
    return nullptr;
}

}  // namespace

QWidget* frontSheet(QWidget* window) {
    QWidget* sheet = sheetOver(window);
    return sheet ? frontSheet(sheet) : window;
}

void raiseAndActivate(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    const WindowActivation& platform = windowActivation();
    // Left on another desktop, the window comes to the one the person is on, with every
    // sheet over it: asked for, it would otherwise stay out of sight, or take the person
    // away from their work.
    if (platform.bringToCurrentDesktop) {
        for (QWidget* each = window; each; each = sheetOver(each)) platform.bringToCurrentDesktop(each);
    }
    // A window that a sheet blocks takes no keys: the keyboard goes to the sheet.
    QWidget* front = frontSheet(window);
    // Qt takes a window's loss of the keyboard for real only a while after it (a desktop
    // switch a moment ago may have taken it): the platform asks the window manager, which
    // knows. Without one, a window that has the keyboard is in front already, and activating
    // it again would wait on a round trip to the display server.
    if (!platform.activate && front->isActiveWindow()) return;
    window->raise();
    if (front != window) front->raise();
    if (platform.activate && platform.activate(front)) return;
    if (!front->isActiveWindow()) front->activateWindow();
}

}  // namespace velto::app
