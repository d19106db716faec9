/*
 * Checks that the tray icon's context menu ends with a "Quit Velto" item that calls the quit
 * callback given to makeTrayIcon once when triggered.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/views/TrayIcon.hpp"

namespace velto::app {
namespace {

TEST(TrayIcon, QuitItemQuits) {
    QObject parent;
    int quits = 0;
    QSystemTrayIcon* tray = makeTrayIcon(&parent, [&] { ++quits; });
    ASSERT_NE(tray->contextMenu(), nullptr);
    const auto actions = tray->contextMenu()->actions();
    // Checked first because QList::last() on an empty list is undefined.
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Quit Velto"));
    actions.last()->trigger();
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace velto::app
