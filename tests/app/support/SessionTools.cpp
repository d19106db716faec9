/*
 * Helpers for session tests: sessionTool finds a program on PATH and runs it with the inherited
 * environment and a time limit. waitFor polls a condition. sessionAppOptions makes isolated
 * process options plus the session's display, bus and X authority variables.
 */
#include "support/SessionTools.hpp"

#include <cstdlib>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace velto::app::testing {

velto::testing::ProcessResult sessionTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string path = program;
    // Without PATH the stream is empty, so the bare program name is used as given.
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty PATH entries are skipped. The first folder holding an executable file of that name
        // wins.
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) {
            path = folder + "/" + program;
            break;
        }
    }
    velto::testing::ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = std::chrono::seconds(20);
    return velto::testing::runProcess(path, arguments, options);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

velto::testing::ProcessOptions sessionAppOptions(const std::filesystem::path& root) {
    velto::testing::ProcessOptions options = velto::testing::isolatedOptions(root);
    std::filesystem::create_directories(root / "runtime");
    // The runtime folder is owner-only (0700), as an XDG runtime directory must be.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"}) {
        // Only variables set in this environment are copied; absent ones stay unset for the child.
        if (const char* value = std::getenv(name)) options.environment[name] = value;
    }
    return options;
}

}  // namespace velto::app::testing
