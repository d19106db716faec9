/*
 * Builds the tray icon, owned by `parent`, whose context menu has a single action that calls
 * `quit`.
 */
#include "app/views/TrayIcon.hpp"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velto::app {

QSystemTrayIcon* makeTrayIcon(QObject* parent, std::function<void()> quit) {
    auto* tray = new QSystemTrayIcon(parent);
    tray->setIcon(QIcon::fromTheme(QStringLiteral("accessories-text-editor")));
    tray->setToolTip(QStringLiteral("Velto"));
    auto* menu = new QMenu();
    // The menu has no parent, so it is deleted with the tray icon.
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    QAction* quitAction = menu->addAction(QStringLiteral("Quit Velto"));
    QObject::connect(quitAction, &QAction::triggered, tray, [quit = std::move(quit)] { quit(); });
    tray->setContextMenu(menu);
    return tray;
}

}  // namespace velto::app
