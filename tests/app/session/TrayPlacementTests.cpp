// Window placement beside a docked tray icon, in this process on the session's X server
// (inside run-in-session, whose trayer holds the icon). Qt reports the panel that holds the
// icon as the icon window's frame; no window may take that for a window manager's frame.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "app/views/DesktopConventions.hpp"

namespace velto::app {
namespace {

// A shown top-level window that Qt gives a frame, as it does the docked icon's.
bool aWindowHasAFrame() {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->frameGeometry() != window->geometry()) return true;
    }
    return false;
}

TEST(TrayPlacement, AWindowOpensAtItsOwnSizeBesideADockedTrayIcon) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "run inside run-in-session";
    DesktopConventions conventions;
    qApp->installEventFilter(&conventions);
    QPixmap image(22, 22);
    image.fill(Qt::darkCyan);
    QSystemTrayIcon icon{QIcon(image)};
    icon.show();
    ASSERT_TRUE(QTest::qWaitFor(aWindowHasAFrame, 10000)) << "the icon was never docked";

    // No window manager frames this window: it opens as it asked, and keeps its minimum.
    QWidget window;
    window.setMinimumSize(500, 300);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.width(), 600);
    EXPECT_EQ(window.height(), 400);
    EXPECT_EQ(window.minimumWidth(), 500);
    EXPECT_EQ(window.minimumHeight(), 300);
    qApp->removeEventFilter(&conventions);
}

}  // namespace
}  // namespace velto::app
