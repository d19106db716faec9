// The clipboard layer with fake tools: which tool is chosen, what it receives, and how its
// failures are reported.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/Clipboard.hpp"
#include "support/CapturedOutput.hpp"
#include "support/TempDir.hpp"

namespace velto::cli {
namespace {

using velto::testing::captureOutput;
using velto::testing::TempDir;

// Writes `body` below a "#!/bin/sh" line into the temp folder, sets `mode` (0755 by default, so
// the script can be run) and returns the full path as a string.
std::string writeScript(const TempDir& dir, const std::string& relative, const std::string& body,
                        mode_t mode = 0755) {
    auto path = dir.write(relative, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), mode);
    return path.string();
}

// Builds folders to use as search paths: "full" holds all three Linux tools, "xsel-only" just
// xsel, "folder-named-xclip" a directory called xclip, and "mac-only" only pbcopy.
class ClipboardToolLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripts are empty because lookup only checks that a program is there, not what it
        // does.
        writeScript(dir_, "full/wl-copy", "");
        writeScript(dir_, "full/xclip", "");
        writeScript(dir_, "full/xsel", "");
        writeScript(dir_, "xsel-only/xsel", "");
        // A directory named xclip, not a file, so lookup has to skip entries that are folders even
        // when the name matches.
        std::filesystem::create_directories(dir_ / "folder-named-xclip/xclip");
        writeScript(dir_, "mac-only/pbcopy", "");
    }

    // Absolute paths below the temp folder, suitable as search path entries.
    std::string at(const std::string& relative) const { return (dir_ / relative).string(); }

    TempDir dir_;
};

TEST_F(ClipboardToolLookup, ChoosesByPlatformAndDisplay) {
    // Each environment is built from a search path, a Wayland display and an X display, in the
    // order the case names read them; `expected` is absent where no tool may be chosen.
    struct Case {
        std::string name;
        ClipboardEnvironment environment;
        std::optional<ClipboardTool> expected;
    };
    const std::string full = at("full");
    // In every expected tool the third field is true. Per the case names, wl-copy takes no
    // arguments, xclip gets "-selection clipboard" and xsel "--clipboard --input". The folder case
    // also checks that an entry ending in "/" ("full/") still yields "full/xclip" with a single
    // slash.
    const std::vector<Case> cases = {
        {"Wayland first when both displays are set", {full, "wayland-0", ":0"}, ClipboardTool{full + "/wl-copy", {}, true}},
        {"pbcopy is no Linux clipboard tool", {at("mac-only"), "wayland-0", ":0"}, std::nullopt},
        {"Wayland", {full, "wayland-0", std::nullopt}, ClipboardTool{full + "/wl-copy", {}, true}},
        {"X11 prefers xclip",
         {full, std::nullopt, ":0"},
         ClipboardTool{full + "/xclip", {"-selection", "clipboard"}, true}},
        {"an empty WAYLAND_DISPLAY is no Wayland",
         {full, "", ":0"},
         ClipboardTool{full + "/xclip", {"-selection", "clipboard"}, true}},
        {"X11 with xsel only",
         {at("xsel-only"), std::nullopt, ":0"},
         ClipboardTool{at("xsel-only/xsel"), {"--clipboard", "--input"}, true}},
        {"Wayland without wl-copy falls back to X11",
         {at("xsel-only"), "wayland-0", ":0"},
         ClipboardTool{at("xsel-only/xsel"), {"--clipboard", "--input"}, true}},
        {"a folder is no program",
         {at("folder-named-xclip") + ":" + full + "/", std::nullopt, ":0"},
         ClipboardTool{full + "/xclip", {"-selection", "clipboard"}, true}},
        {"no display at all", {full, std::nullopt, std::nullopt}, std::nullopt},
        {"an empty DISPLAY", {full, std::nullopt, ""}, std::nullopt},
        {"no tool on PATH", {at("nothing-here"), "wayland-0", ":0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison needs the whole tool to match: path, argument list and output flag.
        EXPECT_EQ(findClipboardTool(c.environment), c.expected);
    }
}

// "full::." holds only relative entries (a relative folder, an empty entry and "."), and the
// current folder is set to the temp folder, where full/xclip exists. So xclip would be found if
// any of them were searched.
TEST_F(ClipboardToolLookup, RelativePathEntriesAreNeverSearched) {
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    auto found = findClipboardTool({"full::.", std::nullopt, ":0"});
    // Puts the old current folder back so later tests do not run inside the temp folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
}

class ClipboardToolRun : public ::testing::Test {
protected:
    // A tool that stores its input, its arguments and where its standard output goes.
    ClipboardTool recordingTool(bool discardOutput) {
        std::string folder = dir_.path().string();
        // The script copies its standard input to "received", writes each argument on its own line
        // to "arguments", and prints one line to standard output and one to standard error.
        auto program = writeScript(dir_, "tool",
                                   "cat > '" + folder + "/received'\n"
                                   "printf '%s\\n' \"$@\" > '" + folder + "/arguments'\n"
                                   "echo 'tool output'\n"
                                   "echo 'tool complaint' >&2\n");
        // The third field is the flag that decides whether the tool's output is discarded.
        return {program, {"-selection", "clipboard"}, discardOutput};
    }

    TempDir dir_;
};

TEST_F(ClipboardToolRun, TheToolReceivesExactlyTheText) {
    // UTF-8 text with no final newline checks that the bytes arrive unchanged and that nothing is
    // added.
    const std::string text = "Grüße ✓\nzweite Zeile";  // no newline at the end
    auto tool = recordingTool(true);
    runClipboardTool(tool, text);
    EXPECT_EQ(dir_.read("received"), text);
    // Because printf '%s\n' writes one argument per line, the two arguments give
    // "-selection\nclipboard\n".
    EXPECT_EQ(dir_.read("arguments"), "-selection\nclipboard\n");

    // 1 << 20 is 1048576 bytes. The tool has to be fed while it reads, and the whole text must
    // still arrive.
    std::string large(1 << 20, 'x');  // far more than a pipe holds
    runClipboardTool(tool, large);
    EXPECT_EQ(dir_.read("received"), large);
}

TEST_F(ClipboardToolRun, SelectionHoldersWriteToDevNullOthersInherit) {
    // With discarding on, neither the tool's standard output line nor its standard error line
    // reaches the test process.
    auto quiet = captureOutput([&] { runClipboardTool(recordingTool(true), "a"); });
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    // With discarding off, both lines appear unchanged on this process's own streams.
    auto inheriting = captureOutput([&] { runClipboardTool(recordingTool(false), "a"); });
    EXPECT_EQ(inheriting.out, "tool output\n");
    EXPECT_EQ(inheriting.err, "tool complaint\n");
}

TEST_F(ClipboardToolRun, FailuresNameTheToolAndItsStatus) {
    // Both scripts read all their input first, so the error comes from the exit status or the
    // signal and not from a closed pipe. `$$` is the shell's own process, so the second script
    // kills itself with SIGKILL.
    auto failing = writeScript(dir_, "failing", "cat > /dev/null\nexit 3\n");
    auto killed = writeScript(dir_, "killed", "cat > /dev/null\nkill -KILL $$\n");
    // This path is never created, so the program cannot be started and the error carries the
    // system's "No such file or directory" text.
    auto missing = (dir_ / "missing").string();
    struct Case {
        std::string program;
        ClipboardErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {failing, ClipboardErrorKind::exitStatus, "Clipboard tool '" + failing + "' failed with exit status 3"},
        {killed, ClipboardErrorKind::signal, "Clipboard tool '" + killed + "' was ended by signal 9 (SIGKILL)"},
        {missing, ClipboardErrorKind::cannotStart,
         "Clipboard tool '" + missing + "' could not be started: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        try {
            runClipboardTool({c.program, {}, true}, "text");
            // Reached only when no ClipboardError was thrown, which makes the case fail.
            ADD_FAILURE() << "no error";
        } catch (const ClipboardError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST_F(ClipboardToolRun, AToolThatStopsReadingCannotKillTheProcess) {
    // Both scripts close their standard input before reading anything. Writing 1 MiB to them
    // therefore fails with a broken pipe, which would end the process by default if SIGPIPE were
    // not handled.
    auto closesEarly = writeScript(dir_, "closes-early", "exec 0<&-\nexit 0\n");
    auto failsEarly = writeScript(dir_, "fails-early", "exec 0<&-\nexit 1\n");
    std::string large(1 << 20, 'x');

    try {
        // The tool exits 0, so the broken pipe is the only failure and is reported as writeFailed.
        runClipboardTool({closesEarly, {}, true}, large);
        ADD_FAILURE() << "no error";
    } catch (const ClipboardError& error) {
        EXPECT_EQ(error.kind(), ClipboardErrorKind::writeFailed);
        EXPECT_EQ(error.message(), "Clipboard tool '" + closesEarly + "' did not take the text: Broken pipe");
    }
    // The tool's own failure is the better explanation than the broken pipe.
    try {
        runClipboardTool({failsEarly, {}, true}, large);
        ADD_FAILURE() << "no error";
    } catch (const ClipboardError& error) {
        EXPECT_EQ(error.kind(), ClipboardErrorKind::exitStatus);
    }

    // Neither a pending SIGPIPE nor a changed signal mask is left behind.
    sigset_t pending;
    // sigismember returns 0 when SIGPIPE is not in the set, so after both runs the signal is
    // neither pending nor blocked.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigset_t mask;
    // A null new set with SIG_BLOCK changes nothing; the call only reads the current thread's mask
    // into `mask`.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST(ClipboardError, NoToolExplainsWhatToInstall) {
    EXPECT_EQ(ClipboardError::noTool().message(),
              "No clipboard tool found: install wl-clipboard (Wayland), xclip or xsel (X11).");
}

}  // namespace
}  // namespace velto::cli
