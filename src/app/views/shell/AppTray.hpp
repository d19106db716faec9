#pragma once

// The tray: Velto's icon with the application's menu (populateAppMenu, filled when first
// needed), and the two answers that open the palette and support windows. Those answers are
// what every other part reaches the windows through, the tray's own items among them, so
// they live from launch to quit, whether the desktop has a tray or not.

#include <QObject>

#include <memory>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace velto::app {

class AppCommands;
class WindowHosting;

class AppTray final : public QObject {
    Q_OBJECT

public:
    // Observes, for as long as it lives: "velto.openPaletteWindow" opens the window
    // "palette", "velto.requestOpenSupportWindow" the window "support" (each raised and
    // activated).
    AppTray(AppCommands& commands, WindowHosting& windows, QObject* parent = nullptr);
    ~AppTray() override;

    // None until shown: a desktop without a tray never gets one.
    QSystemTrayIcon* icon() const { return icon_; }
    // Empty until it is first about to show or fillMenu() runs.
    QMenu* menu() const { return menu_.get(); }
    // Puts the application's items in the menu, once. A desktop that lists the menu
    // before anyone opens it (a status-notifier host) gets them from the event loop.
    void fillMenu();

    // Shows `image` in the desktop's tray; returns whether there is one now. On X11 the icon
    // is shown without a tray too: it docks in a tray that appears later (a panel started
    // after Velto, as at login), and again in a panel that restarts.
    bool showInTray(const QIcon& image);
    // Makes the tray's icon, with its tooltip and menu, the first time, and shows `image`.
    void showIcon(const QIcon& image);

private:
    AppCommands& commands_;
    std::unique_ptr<QMenu> menu_;
    bool menuFilled_ = false;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace velto::app
