#include <QApplication>
#include <QSystemTrayIcon>

#include <memory>

#include "app/platform/LibsecretStore.hpp"
#include "app/platform/LinuxServices.hpp"
#include "app/platform/TerminationSignals.hpp"
#include "app/views/TrayIcon.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setDesktopFileName(QStringLiteral("com.velto.app"));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    velto::app::quitOnTerminationSignals();

    // The Settings window is not built yet: opening it does nothing for now.
    [[maybe_unused]] const velto::app::AppServices services = velto::app::makeLinuxServices({});
    [[maybe_unused]] const auto secrets = std::make_shared<velto::app::LibsecretStore>();

    QSystemTrayIcon* tray = velto::app::makeTrayIcon(&application, [] { QApplication::quit(); });
    tray->show();
    return QApplication::exec();
}
