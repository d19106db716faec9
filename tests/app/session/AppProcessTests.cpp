#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
}  // namespace velto::app
