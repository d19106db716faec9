/*
 * Checks two details of the settings window, each in a world driven by a manual scheduler. The
 * first removes every icon theme for the length of the test and then checks that each tab icon is
 * its own symbol, drawn only in the tab bar's text colour. NoIconTheme saves the theme name and
 * search paths when it is built and puts them back when it is destroyed. The second checks that
 * the workspace tab's Choose button opens the folder selector at the current workspace.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <vector>
#include <string>

#include "app/model/state/AppState.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SettingsWorld.hpp"

namespace velto::app {
namespace {

// No icon theme at all, as on a desktop that installs none.
class NoIconTheme {
public:
    // The name and the paths are saved before they are overwritten, so the destructor can give
    // later tests the theme the process had.
    NoIconTheme() : name_(QIcon::themeName()), paths_(QIcon::themeSearchPaths()) {
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QStringLiteral("velto-no-theme"));
    }
    ~NoIconTheme() {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setThemeName(name_);
    }

private:
    QString name_;
    QStringList paths_;
};

// Each tab icon is rendered at 16 by 16, and every pixel that is not fully transparent must be the
// active WindowText colour of the tab widget's palette.
TEST(SettingsTabIcons, WithoutAnIconThemeEachTabHasItsOwnSymbolInTheTextColour) {
    const NoIconTheme noTheme;
    testing::ManualScheduler scheduler;
    testing::SettingsWorld world(scheduler);
    SettingsWindow window(*world.context);
    const QColor ink = window.tabs()->palette().color(QPalette::Active, QPalette::WindowText);
    std::vector<QImage> drawings;
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        const QImage image = window.tabs()->tabIcon(tab).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull()) << tab;
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0) continue;
                ++painted;
                // A style's stand-in pixmap has colours of its own.
                EXPECT_EQ(pixel.rgb(), ink.rgb()) << "tab " << tab << " at " << x << "," << y;
                // Stops at the first wrong pixel, so one wrong icon gives one failure instead of
                // one for each of its pixels.
                if (pixel.rgb() != ink.rgb()) return;
            }
        }
        // More than 10 painted pixels, so an icon that is almost empty still fails.
        EXPECT_GT(painted, 10) << tab;
        // Whole images are compared, each one against every earlier tab's.
        for (const QImage& other : drawings) EXPECT_NE(image, other) << "tab " << tab << " repeats a symbol";
        drawings.push_back(image);
    }
    EXPECT_EQ(drawings.size(), 4u);
}

TEST(SettingsWorkspaceChoose, OpensTheFolderDialogAtTheCurrentWorkspace) {
    testing::ManualScheduler scheduler;
    testing::SettingsWorld world(scheduler);
    // The tab is chosen in the state before the window is built, so the window opens on the
    // workspace tab.
    world.state->setSettingsTabSelection(SettingsTab::workspace);
    SettingsWindow window(*world.context);
    window.show();
    QPushButton* choose = nullptr;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "Choose...") choose = button;
    }
    ASSERT_NE(choose, nullptr);
    // Without a stored workspace path, the startedAt check below would hold nothing to compare.
    ASSERT_TRUE(world.state->workspacePath().has_value());

    choose->click();
    EXPECT_EQ(world.services.workspaceSelector->asked, 1);
    EXPECT_EQ(world.services.workspaceSelector->startedAt, world.state->workspacePath());
}

}  // namespace
}  // namespace velto::app
