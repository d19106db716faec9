#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::testing {
namespace {

// Launchers start the tool on every keystroke: a start loads only what every command
// needs. The HTTP library and the many libraries behind it (TLS, HTTP/2, name services)
// are loaded by the first request instead.
TEST(Startup, LoadsNoNetworkLibrary) {
    TempDir home;
    ProcessOptions options = isolatedOptions(home.path());
    options.environment["LD_DEBUG"] = "libs";
    const ProcessResult result = runVelto({"--version"}, options);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_NE(result.err.find("libc.so"), std::string::npos) << "the loader reported nothing:\n" << result.err;
    for (const char* library : {"libcurl", "libssl", "libcrypto", "libnghttp2"}) {
        EXPECT_EQ(result.err.find(library), std::string::npos) << library << " is loaded at start:\n" << result.err;
    }
}

}  // namespace
}  // namespace velto::testing
