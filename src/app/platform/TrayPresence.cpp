#include "app/platform/TrayPresence.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <xcb/xcb.h>

namespace velto::app {

TrayPresence::TrayPresence(bool present, QObject* parent) : QObject(parent), present_(present) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayPresence::~TrayPresence() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
}

bool TrayPresence::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    // A tray's MANAGER message on the root, or the tray's window destroyed: both kinds come
    // for other reasons too, and cost one look each.
    const auto type = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE || type == XCB_DESTROY_NOTIFY) lookAgain();
    return false;
}

void TrayPresence::lookAgain() {
    // Once, after this turn's events, which Qt reads too (it forgets a destroyed tray then).
    if (lookQueued_) return;
    lookQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        lookQueued_ = false;
        const bool present = QSystemTrayIcon::isSystemTrayAvailable();
        if (present == present_) return;
        present_ = present;
        emit changed(present);
    });
}

}  // namespace velto::app
