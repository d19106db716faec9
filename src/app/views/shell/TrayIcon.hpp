#pragma once

// The tray: Velto's icon with the application's menu (populateAppMenu), and the three
// answers that open the palette and support windows and reload the prompts. Those answers
// are what every other part reaches the windows through, so they live from launch to quit,
// whether the desktop has a tray or not.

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
    // activated), "velto.requestReloadPrompts" reloads the prompts.
    AppTray(AppCommands& commands, WindowHosting& windows, const QIcon& icon, QObject* parent = nullptr);
    ~AppTray() override;

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }

    // Shows the icon when the desktop has a tray; returns whether it did.
    bool showIfAvailable();

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
};

}  // namespace velto::app
