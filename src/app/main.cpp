#include <QApplication>
#include <QSystemTrayIcon>

#include "app/platform/TerminationSignals.hpp"
#include "app/views/TrayIcon.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setDesktopFileName(QStringLiteral("com.velto.app"));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    velto::app::quitOnTerminationSignals();

    QSystemTrayIcon* tray = velto::app::makeTrayIcon(&application, [] { QApplication::quit(); });
    tray->show();
    return QApplication::exec();
}
