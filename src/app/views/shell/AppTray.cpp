#include "app/views/shell/AppTray.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/model/Notifications.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "app/views/shell/WindowHost.hpp"

namespace velto::app {

AppTray::AppTray(AppCommands& commands, WindowHosting& windows, QObject* parent)
    : QObject(parent), commands_(commands), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("Velto"));
    menu_->setAccessibleName(QStringLiteral("Velto"));
    // The items come when first needed, never on the start's way to its first window.
    connect(menu_.get(), &QMenu::aboutToShow, this, &AppTray::fillMenu);

    AppContext& context = commands.context();
    context.notifications.observe(notification::openPaletteWindow, this,
                                  [&windows](const UserInfo&) { windows.openWindow(windowid::palette); });
    context.notifications.observe(notification::requestOpenSupportWindow, this,
                                  [&windows](const UserInfo&) { windows.openWindow(windowid::support); });
}

AppTray::~AppTray() {
    if (icon_) icon_->setContextMenu(nullptr);
}

void AppTray::fillMenu() {
    if (menuFilled_) return;
    menuFilled_ = true;
    populateAppMenu(menu_.get(), commands_);
}

bool AppTray::showInTray(const QIcon& image) {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // Qt's X11 icon, once shown, watches for a tray to take the system tray selection and
    // docks then; elsewhere an icon without a host would only complain.
    if (available || QGuiApplication::platformName() == QLatin1String("xcb")) showIcon(image);
    return available;
}

void AppTray::showIcon(const QIcon& image) {
    if (!icon_) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setToolTip(QStringLiteral("Velto"));
        icon_->setContextMenu(menu_.get());
        // A click shows the menu too, as a menu-bar item would.
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
        });
    }
    icon_->setIcon(image);
    icon_->show();
}

}  // namespace velto::app
