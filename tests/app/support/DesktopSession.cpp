#include "support/DesktopSession.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace velto::app::testing {

using namespace std::chrono_literals;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;

std::string sessionToolPath(const std::string& program) {
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    }
    return program;
}

ProcessResult sessionTool(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string path = sessionToolPath(program);
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.timeout = 20s;
    return velto::testing::runProcess(path, arguments, options);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::vector<std::string> shownWindows(const std::string& pattern) {
    std::istringstream lines(sessionTool("xdotool", {"search", "--onlyvisible", "--name", pattern}).out);
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) ids.push_back(line);
    }
    return ids;
}

bool windowShown(const std::string& pattern) { return !shownWindows(pattern).empty(); }

namespace {

// Focuses the first window whose title matches `pattern`, then runs xdotool with
// `arguments` (which go to the focused window, as a person's keys do). False when no such
// window is shown.
bool inWindow(const std::string& pattern, const std::vector<std::string>& arguments) {
    const auto ids = shownWindows(pattern);
    if (ids.empty()) return false;
    const ProcessResult focus = sessionTool("xdotool", {"windowfocus", "--sync", ids.front()});
    EXPECT_EQ(focus.exitStatus, 0) << focus.err;
    const ProcessResult keys = sessionTool("xdotool", arguments);
    EXPECT_EQ(keys.exitStatus, 0) << keys.err;
    return true;
}

std::vector<std::string> keyArguments(const std::string& keys) {
    std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "40"};
    std::istringstream stream(keys);
    for (std::string word; stream >> word;) arguments.push_back(word);
    return arguments;
}

}  // namespace

void pressIn(const std::string& pattern, const std::string& keys) {
    EXPECT_TRUE(inWindow(pattern, keyArguments(keys))) << "no window " << pattern;
}

void typeIn(const std::string& pattern, const std::string& text) {
    EXPECT_TRUE(inWindow(pattern, {"type", "--clearmodifiers", "--delay", "20", text})) << "no window " << pattern;
}

void closeWindow(const std::string& pattern) {
    if (!windowShown(pattern)) {
        ADD_FAILURE() << "no window " << pattern;
        return;
    }
    // Again when the first Escape only stepped back inside the window (from a suggestion
    // chip to the search field, or out of an open list).
    for (int press = 0; press < 3; ++press) {
        if (!inWindow(pattern, keyArguments("Escape"))) return;
        if (waitUntil([&] { return !windowShown(pattern); }, 2s)) return;
    }
    EXPECT_TRUE(waitUntil([&] { return !windowShown(pattern); })) << pattern << " still shown";
}

std::string clipboardText() { return sessionTool("xclip", {"-selection", "clipboard", "-o"}).out; }

ProcessOptions desktopAppOptions(const velto::testing::TempDir& root) {
    ProcessOptions options = velto::testing::isolatedOptions(root.path());
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root / "tmp");
    options.environment["TMPDIR"] = (root / "tmp").string();
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"}) {
        if (const char* value = std::getenv(name)) options.environment[name] = value;
    }
    return options;
}

ProcessResult busCall(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> call{"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus." + method};
    call.insert(call.end(), arguments.begin(), arguments.end());
    return sessionTool("gdbus", call);
}

int busNameOwnerProcess(const std::string& name) {
    const ProcessResult owner = busCall("GetConnectionUnixProcessID", {name});
    // "(uint32 12345,)"
    const auto number = owner.out.find("uint32 ");
    if (owner.exitStatus != 0 || number == std::string::npos) return 0;
    return std::stoi(owner.out.substr(number + 7));
}

}  // namespace velto::app::testing
