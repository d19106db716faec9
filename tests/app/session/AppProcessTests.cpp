#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;

TEST(AppProcess, RunsWithoutAWindowAndEndsCleanlyOnSigterm) {
    velto::testing::TempDir root;
    velto::testing::ProcessOptions options = velto::testing::isolatedOptions(root.path());
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"}) {
        if (const char* value = std::getenv(name)) options.environment[name] = value;
    }
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    // The name is claimed after the signal handlers are in place; a sanitized build takes
    // seconds to get there.
    ASSERT_TRUE(testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() ||
               testing::busCall("NameHasOwner", {"com.velto.app"}).out.find("true") != std::string::npos;
    }));
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

// velto-app holds API keys and a token: no other process of the person may attach to it or
// read its memory. The files in /proc/<pid> of a process that is not dumpable belong to root;
// as that is so for every process of root, velto-app runs as an unprivileged user here.
TEST(AppProcess, IsNotDumpable) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root to run velto-app as another user";
    namespace fs = std::filesystem;
    velto::testing::TempDir root;
    velto::testing::ProcessOptions options = velto::testing::isolatedOptions(root.path());
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(root.path().c_str(), 65534, 65534), 0);
    // No display and no bus of root's are open to that user.
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root.path() / "no-bus").string();
    BackgroundProcess app("/usr/bin/setpriv",
                          {"--reuid=65534", "--regid=65534", "--clear-groups", VELTO_APP_BINARY}, options);
    const fs::path proc = "/proc/" + std::to_string(app.pid());
    const fs::path binary = fs::canonical(VELTO_APP_BINARY);
    const auto owner = [&proc] {
        struct stat status {};
        return ::stat((proc / "status").c_str(), &status) == 0 ? static_cast<long>(status.st_uid) : -1L;
    };
    // setpriv runs as root until it starts velto-app as the other user.
    ASSERT_TRUE(testing::waitUntil([&] {
        std::error_code error;
        return fs::read_symlink(proc / "exe", error) == binary;
    })) << app.err();
    EXPECT_TRUE(testing::waitUntil([&] { return owner() == 0; }, 10s)) << "owner " << owner() << "\n" << app.err();
    // Without a bus, the line that says so comes after the signal handlers are in place; a
    // sanitized build takes seconds to get there.
    ASSERT_TRUE(testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() || app.err().find("no D-Bus session service") != std::string::npos;
    })) << app.err();
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
