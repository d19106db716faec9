#include <gtest/gtest.h>

#include <csignal>

#include "support/BackgroundProcess.hpp"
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
    app.collectFor(1500ms);
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << app.err();
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
