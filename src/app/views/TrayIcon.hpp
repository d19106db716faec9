#pragma once

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QObject;

namespace velto::app {

// The tray icon with its menu; `quit` ends the application.
QSystemTrayIcon* makeTrayIcon(QObject* parent, std::function<void()> quit);

}  // namespace velto::app
