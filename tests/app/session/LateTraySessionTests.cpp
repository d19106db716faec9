// A tray that appears after velto-app has started, as when Velto starts before the panel at
// login: on a screen of its own, bare at first, where trayer is started once Velto runs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using velto::testing::BackgroundProcess;
using velto::testing::TempDir;

TEST(TrayAfterStart, TheIconDocksInATrayThatAppearsLater) {
    testing::PrivateScreen screen(1280, 800);
    ASSERT_FALSE(screen.display().empty()) << screen.serverOutput();
    velto::testing::ScopedEnvironment environment;
    // xdotool and velto-app go to this screen.
    environment.set("DISPLAY", screen.display());
    TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    // Without a tray at start the palette opens, so that something shows Velto runs. An
    // application that ended instead says so at once, with what it wrote; one still waiting
    // says where.
    const bool shown = waitUntil(
        [&] { return testing::windowShown(testing::paletteTitle) || app.waitForExit(0ms).has_value(); }, 30s);
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << "velto-app ended with status " << *app.waitForExit(0ms) << ": "
                                                    << app.err();
    ASSERT_TRUE(shown) << app.err() << testing::threadStacks(app.pid());
    EXPECT_FALSE(testing::iconDockedInTray(app.pid()));

    ASSERT_TRUE(screen.dockTray());
    EXPECT_TRUE(waitUntil([&] { return testing::iconDockedInTray(app.pid()); }, 20s)) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
