#pragma once

// For the tests that run inside run-in-session: the session's own programs (gdbus, xdotool,
// xclip), waiting for what the application does meanwhile, and the environment of a
// velto-app that a test starts.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/VeltoProcess.hpp"

namespace velto::app::testing {

// Runs a program found on PATH with the session's environment (display, bus), for at most
// 20 seconds.
velto::testing::ProcessResult sessionTool(const std::string& program, const std::vector<std::string>& arguments);

// Checks `condition` every 50 ms until it holds; false when it still does not after `timeout`.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A home and XDG folders of its own below `root` (with a private runtime folder), and the
// session's display and bus.
velto::testing::ProcessOptions sessionAppOptions(const std::filesystem::path& root);

}  // namespace velto::app::testing
