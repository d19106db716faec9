// The settings file as the built velto-app meets it on a real session (inside
// run-in-session): damaged by a hand edit or a cut write, unreadable, or in a folder where
// nothing can be written; and the D-Bus intents over a workspace that holds a bad
// Promptfile and an old index.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::LoopbackServer;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;
using velto::testing::ScriptedReply;
using velto::testing::TempDir;

constexpr char memoId[] = "5B1D7C2E-0A4F-4E6B-9C3D-2F8A1B7E6D40";
constexpr char oldId[] = "5B1D7C2E-0A4F-4E6B-9C3D-2F8A1B7E6D41";

std::string memoPromptfile(const std::string& id, const std::string& title) {
    return "---\nid: " + id + "\ntitle: " + title +
           "\npulse_mode: Strategy\npulse_vibe: calm\ninputs:\n  topic:\n    type: string\n---\nA memo about "
           "{{topic}}.\n";
}

ProcessResult callIntent(const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"call",          "--session",      "--dest",   "com.velto.app",
                                     "--object-path", "/com/velto/app", "--method", "com.velto.app.Intents." + method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::sessionTool("gdbus", command);
}

// Waits until velto-app owns its name; false when it ended or never did.
bool awaitBusName(BackgroundProcess& app) {
    return testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() ||
               testing::busCall("NameHasOwner", {"com.velto.app"}).out.find("true") != std::string::npos;
    }) && !app.waitForExit(0ms).has_value();
}

void stopApp(BackgroundProcess& app) {
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
    if (!app.waitForExit(0ms)) app.signal(SIGKILL);
    app.waitForExit(10s);
}

// The files of a folder but `except`.
std::vector<fs::path> filesBeside(const fs::path& folder, const fs::path& except) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path() != except) found.push_back(entry.path());
    }
    return found;
}

// A hand edit left the file cut mid-value: it is kept, as it was, beside the new one, and
// velto-app says which file went where and why.
TEST(SettingsFileSession, ADamagedSettingsFileIsKeptBesideTheNewOneAndSaid) {
    TempDir root;
    const ProcessOptions options = testing::desktopAppOptions(root);
    const std::string damaged = R"({"velto.provider": "ollama", "velto.ollamaModel": "llama3.1", )"
                                R"("velto.openPaletteKeyCode": 3, "velto.ollamaBaseURL": "http://127.0.0.1:)";
    root.write("home/.config/velto/com.velto.app.json", damaged);
    const fs::path file = root / "home/.config/velto/com.velto.app.json";
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    ASSERT_TRUE(awaitBusName(app)) << app.err();
    // Said before the name is claimed, yet maybe not read by the time the name was seen.
    ASSERT_TRUE(app.waitForError("beside it, and Velto started from its default settings.", 30s)) << app.err();

    const std::vector<fs::path> kept = filesBeside(file.parent_path(), file);
    ASSERT_EQ(kept.size(), 1u) << app.err();
    EXPECT_EQ(velto::testing::readFile(kept[0]), damaged);
    const std::string name = kept[0].filename().string();
    EXPECT_TRUE(name.starts_with("com.velto.app.damaged-")) << name;
    EXPECT_NE(app.err().find("The settings file '" + file.string() + "' is damaged: parse error at line 1, column "),
              std::string::npos)
        << app.err();
    EXPECT_NE(app.err().find("It was kept as '" + name + "' beside it, and Velto started from its default settings."),
              std::string::npos)
        << app.err();
    // The new file is whole.
    EXPECT_TRUE(testing::waitUntil([&] {
        try {
            return velto::json::parse(velto::testing::readFile(file)).is_object();
        } catch (const std::exception&) {
            return false;
        }
    }));
    stopApp(app);
}

// A named pipe where the settings file should be: nothing blocks on it, nothing replaces it,
// and every intent that needs the settings says they cannot be read.
TEST(SettingsFileSession, SettingsThatCannotBeReadAreEveryIntentsError) {
    TempDir root;
    const ProcessOptions options = testing::desktopAppOptions(root);
    root.write("home/Documents/Velto/memo.velto.md", memoPromptfile(memoId, "Memo"));
    const fs::path file = root / "home/.config/velto/com.velto.app.json";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    ASSERT_TRUE(awaitBusName(app)) << app.err();

    const std::string error = "com.velto.app.Error: Cannot read the settings file '" + file.string() +
                              "': it is a named pipe, not a regular file.";
    const ProcessResult found = callIntent("FindPrompts", {"'memo'"});
    EXPECT_NE(found.exitStatus, 0) << found.out;
    EXPECT_NE(found.err.find(error), std::string::npos) << found.err;
    const ProcessResult keys = callIntent("PromptInputKeys", {std::string("'") + memoId + "'"});
    EXPECT_NE(keys.err.find(error), std::string::npos) << keys.err;
    const ProcessResult run = callIntent("RunPrompt", {std::string("'") + memoId + "'", "[('topic', 'x')]", "''", "false"});
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;

    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(filesBeside(file.parent_path(), file), std::vector<fs::path>{});
    stopApp(app);
}

// The intents find prompts in the list the palette shows: a Promptfile without front matter
// is left out of it, not every answer's failure, and an old index is never served.
TEST(SettingsFileSession, TheIntentsAnswerFromTheLoadedListBesideABadPromptfileAndAnOldIndex) {
    TempDir root;
    LoopbackServer ollama;
    velto::json::Json reply = {
        {"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", "A memo."}}}, {"done", true}};
    ollama.setFallback(ScriptedReply::json(200, velto::json::write(reply)));
    const fs::path workspace = root / "workspace";
    root.write("workspace/memo.velto.md", memoPromptfile(memoId, "Memo"));
    root.write("workspace/notes/broken.velto.md", "Just notes, no front matter.\n");
    const velto::json::Json settings = {{"velto.workspacePath", workspace.string()},
                                        {"velto.provider", "ollama"},
                                        {"velto.ollamaBaseURL", ollama.baseUrl()}};
    root.write("home/.config/velto/com.velto.app.json", velto::json::write(settings));
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    ASSERT_TRUE(awaitBusName(app)) << app.err();

    // No index: the load left the bad file out and wrote none.
    const std::string memo = std::string("([('") + memoId + "', 'Memo', '', 'memo.velto.md')],)\n";
    EXPECT_EQ(callIntent("FindPrompts", {"'memo'"}).out, memo);
    const ProcessResult keys = callIntent("PromptInputKeys", {std::string("'") + memoId + "'"});
    EXPECT_EQ(keys.out, "(['topic'],)\n") << keys.err;
    const ProcessResult run =
        callIntent("RunPrompt", {std::string("'") + memoId + "'", "[('topic', 'tea')]", "''", "false"});
    EXPECT_EQ(run.out, "('A memo.',)\n") << run.err;
    ASSERT_GE(ollama.requestCount(), 1u);
    EXPECT_NE(ollama.requests().back().body.find("A memo about tea."), std::string::npos);

    // An index of an earlier day, which lists Old memo, whose file is a named pipe now.
    root.write("earlier/memo.velto.md", memoPromptfile(memoId, "Memo"));
    root.write("earlier/old.velto.md", memoPromptfile(oldId, "Old memo"));
    const ProcessResult reindexed = velto::testing::runProcess(
        VELTO_BINARY, {"reindex", "--workspace", (root / "earlier").string()}, testing::desktopAppOptions(root));
    ASSERT_EQ(reindexed.exitStatus, 0) << reindexed.err;
    fs::create_directories(workspace / "cache");
    fs::copy_file(root / "earlier/cache/index.v1.json", workspace / "cache/index.v1.json");
    ASSERT_EQ(::mkfifo((workspace / "old.velto.md").c_str(), 0600), 0);
    EXPECT_EQ(callIntent("FindPrompts", {"''"}).out, memo);
    const ProcessResult old = callIntent("PromptInputKeys", {std::string("'") + oldId + "'"});
    EXPECT_NE(old.err.find("com.velto.app.Error.NotFound: Prompt not found"), std::string::npos) << old.err;
    stopApp(app);
}

// A save that fails (here the settings folder is not the user's to write in, as a full disk
// would refuse it) must not look saved: once its editing ends, the field shows what the file
// holds. velto-app runs as an unprivileged user, without a bus.
TEST(SettingsFileSession, AFieldWhoseSaveFailedShowsWhatIsStoredOnceItsEditingEnds) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root to run velto-app as another user";
    // Below /tmp: the session's own temporary folder is closed to other users.
    TempDir root{fs::path("/tmp")};
    ProcessOptions options = testing::desktopAppOptions(root);
    root.write("workspace/memo.velto.md", memoPromptfile(memoId, "Memo"));
    const velto::json::Json settings = {{"velto.workspacePath", (root / "workspace").string()},
                                        {"velto.openaiModel", "stored-model"}};
    const fs::path file = root / "home/.config/velto/com.velto.app.json";
    root.write("home/.config/velto/com.velto.app.json", velto::json::write(settings));
    const std::string stored = velto::testing::readFile(file);
    // Everything is the user's but the settings folder and file, which the user may only read.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(root.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.parent_path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    fs::permissions(file.parent_path(), fs::perms(0755));
    fs::permissions(file, fs::perms(0644));
    // The display's cookie, readable by that user; the session's bus is not theirs.
    if (const char* cookie = std::getenv("XAUTHORITY")) {
        fs::copy_file(cookie, root / "xauthority");
        ASSERT_EQ(::chown((root / "xauthority").c_str(), 65534, 65534), 0);
        options.environment["XAUTHORITY"] = (root / "xauthority").string();
    }
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (root / "no-bus").string();
    BackgroundProcess app("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", VELTO_APP_BINARY},
                          options);
    // A tray is docked: nothing opens at start, the hot key opens the palette.
    ASSERT_TRUE(testing::openPaletteWithHotKey()) << app.err();
    ASSERT_FALSE(app.waitForExit(0ms).has_value()) << app.err();
    testing::pressIn(testing::paletteTitle, "ctrl+comma");
    const std::string window = "^Settings$";
    ASSERT_TRUE(testing::waitUntil([&] { return testing::windowShown(window); })) << app.err();
    // The AI tab: its tab, the provider, OpenAI's key, its model picker, then its custom model.
    testing::pressIn(window, "Tab Tab Tab Tab ctrl+a");
    testing::typeIn(window, "typed-model");
    EXPECT_TRUE(app.waitForError("Could not save velto.openaiModel: ", 10s)) << app.err();
    // Editing ends; back in the field, its text is copied.
    testing::pressIn(window, "Tab shift+Tab ctrl+a ctrl+c");
    EXPECT_TRUE(testing::waitUntil([] { return testing::clipboardText() == "stored-model"; }, 10s))
        << "the field shows " << testing::clipboardText();
    EXPECT_EQ(velto::testing::readFile(file), stored);
    stopApp(app);
}

}  // namespace
}  // namespace velto::app
