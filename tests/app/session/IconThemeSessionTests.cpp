// The icon themes as velto-app reads them at start, on a real session (inside
// run-in-session): a theme's file that is no regular file (a FIFO, a link to /dev/zero), and
// one on a drive that stops answering.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::TempDir;

// The icon folders Qt looks in below a home: the data home's, and ~/.icons.
TEST(IconThemeSession, AThemeFileThatIsNoRegularFileLeavesItsFolderOutAndTheStartGoesOn) {
    struct Case {
        std::string file;  // below the home
        bool fifo;         // else a link to /dev/zero
    };
    for (const Case& c : {Case{".local/share/icons/hicolor/index.theme", true},
                          Case{".icons/hicolor/index.theme", true},
                          Case{".local/share/icons/hicolor/icon-theme.cache", true},
                          Case{".local/share/icons/hicolor/index.theme", false}}) {
        SCOPED_TRACE(c.file + (c.fifo ? " as a FIFO" : " as a link to /dev/zero"));
        TempDir root;
        const fs::path file = root / "home" / c.file;
        fs::create_directories(file.parent_path());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", file);
        }
        const ProcessOptions options = testing::desktopAppOptions(root);
        BackgroundProcess app(VELTO_APP_BINARY, {}, options);
        ASSERT_TRUE(testing::awaitAppOnBus(app)) << app.err();
        const auto handed = velto::testing::runProcess(VELTO_APP_BINARY, {"--open-palette"}, options);
        EXPECT_EQ(handed.exitStatus, 0) << handed.err;
        EXPECT_TRUE(testing::waitUntil([] { return testing::windowShown(testing::paletteTitle); }, 20s))
            << "no palette: " << app.err();
        app.signal(SIGTERM);
        EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
        EXPECT_NE(app.err().find(" is not a regular file."), std::string::npos) << app.err();
    }
}

// A theme's index on a drive that stops answering holds the start where it reads the icon
// themes: a termination signal still ends velto-app.
TEST(IconThemeSession, ATerminationSignalEndsVeltoWhileTheIconThemesHang) {
    TempDir root;
    const fs::path index = root / "home/.local/share/icons/hicolor/index.theme";
    root.write("home/.local/share/icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=\n");
    const fs::path gate = root / "gate";
    root.write("gate", "");
    ProcessOptions options = testing::desktopAppOptions(root);
    options.environment["LD_PRELOAD"] = VELTO_HANGING_STAT;
    options.environment["HANGING_STAT_PATH"] = index.string();
    options.environment["HANGING_STAT_GATE"] = gate.string();
    // The preloaded library comes before a sanitizer's runtime, which it does not use.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    const bool held = testing::waitUntil([&] { return fs::exists(root / "gate.held"); }, 20s);
    EXPECT_TRUE(held) << "the index was never looked at: " << app.err();
    app.signal(SIGTERM);
    const auto status = app.waitForExit(10s);
    fs::remove(gate);
    EXPECT_EQ(status, 0) << app.err();
}

}  // namespace
}  // namespace velto::app
