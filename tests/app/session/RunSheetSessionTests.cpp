// The run sheet of the built velto-app against a Promptfile that changes on disk and a
// workspace whose runs folder cannot be made (inside run-in-session): one velto-app on a
// workspace of one prompt, answering from a loopback server that speaks Ollama's chat,
// driven with the keyboard through xdotool and from outside through gdbus. The cases are
// steps in order on the same process; each leaves no window of its own open.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
using testing::clipboardText;
using testing::closeWindow;
using testing::paletteTitle;
using testing::pressIn;
using testing::sessionTool;
using testing::typeIn;
using testing::waitUntil;
using testing::windowShown;
using velto::testing::BackgroundProcess;
using velto::testing::LoopbackServer;
using velto::testing::TempDir;

const std::string owlAnswer = "Owls see well at night.";
const std::string owlPromptId = "B7E2C5A1-0000-4000-8000-000000000001";

std::string owlPromptfile(const std::string& title, const std::string& body) {
    return "---\npromptfile: 1\nid: \"" + owlPromptId + "\"\ntitle: \"" + title +
           "\"\npulse_mode: \"Creative\"\npulse_vibe: \"playful\"\n---\n" + body + "\n";
}

class RunSheetSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>();
        server_ = std::make_unique<LoopbackServer>();
        server_->setFallback(velto::testing::ScriptedReply::json(
            200, R"({"model": "llama3.2", "message": {"role": "assistant", "content": ")" + owlAnswer +
                     R"("}, "done": true})"));
        root_->write("workspace/owls.velto.md", owlPromptfile("Owl facts", "Tell me about owls."));
        const json::Json preferences = {{"velto.provider", "ollama"},
                                        {"velto.ollamaBaseURL", server_->baseUrl()},
                                        {"velto.workspacePath", workspace().string()}};
        root_->write("home/.config/velto/com.velto.app.json", json::write(preferences));
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{},
                                                   testing::desktopAppOptions(*root_));
        // The prompt is loaded once the desktop search has it.
        if (!waitUntil([] { return search("owl").find(owlPromptId) != std::string::npos; })) {
            app_->collectFor(0ms);
            ADD_FAILURE() << "the prompt never loaded: " << app_->err();
        }
    }
    static void TearDownTestSuite() {
        if (app_ && !app_->waitForExit(0ms)) {
            app_->signal(SIGTERM);
            EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        }
        app_.reset();
        server_.reset();
        root_.reset();
    }
    void SetUp() override { ASSERT_FALSE(app_->waitForExit(0ms).has_value()) << "velto-app ended: " << app_->err(); }
    void TearDown() override { app_->collectFor(0ms); }

    static fs::path workspace() { return *root_ / "workspace"; }

    static std::string search(const std::string& term) {
        return sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                     "/com/velto/app/SearchProvider", "--method",
                                     "org.gnome.Shell.SearchProvider2.GetInitialResultSet", "['" + term + "']"})
            .out;
    }

    static velto::testing::ProcessResult openPrompt() {
        return sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path", "/com/velto/app",
                                     "--method", "com.velto.app.Intents.OpenPrompt", "'" + owlPromptId + "'"});
    }

    // The hot key, then Return on the palette's one prompt: its run sheet.
    static void openSheetFromPalette() {
        ASSERT_TRUE(testing::openPaletteWithHotKey()) << app_->err();
        pressIn(paletteTitle, "Return");
    }

    // The text of the last request the model was sent.
    static std::string lastSent() {
        const auto body = json::parse(server_->requests().back().body);
        return body["messages"][0]["content"];
    }

    static std::unique_ptr<TempDir> root_;
    static std::unique_ptr<LoopbackServer> server_;
    static std::unique_ptr<BackgroundProcess> app_;
};

std::unique_ptr<TempDir> RunSheetSession::root_;
std::unique_ptr<LoopbackServer> RunSheetSession::server_;
std::unique_ptr<BackgroundProcess> RunSheetSession::app_;

TEST_F(RunSheetSession, ARunThatCannotBeRecordedShowsItsAnswerAndSaysWhy) {
    root_->write("workspace/runs", "a file where the runs folder belongs");
    openSheetFromPalette();
    const std::string sheet = "^Owl facts$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); })) << app_->err();
    const std::size_t before = server_->requestCount();
    pressIn(sheet, "ctrl+Return");
    ASSERT_TRUE(server_->waitForRequests(before + 1, 30s));

    EXPECT_TRUE(waitUntil([&] {
        pressIn(sheet, "ctrl+Tab ctrl+a ctrl+c");
        return clipboardText() == owlAnswer;
    })) << "the clipboard holds: " << clipboardText();
    EXPECT_TRUE(fs::is_regular_file(workspace() / "runs"));
    const std::string reason = "not recorded: Cannot create folder '" + (workspace() / "runs").string() + "'";
    EXPECT_TRUE(waitUntil([&] {
        app_->collectFor(100ms);
        return app_->err().find(reason) != std::string::npos;
    })) << app_->err();

    closeWindow(sheet);
    closeWindow(paletteTitle);
    fs::remove(workspace() / "runs");
}

TEST_F(RunSheetSession, TheSheetShowsAndRunsThePromptfileAsItIsOnDisk) {
    // Edited in an editor while the palette still lists the old version.
    root_->write("workspace/owls.velto.md", owlPromptfile("Night birds", "Tell me about night birds."));
    openSheetFromPalette();
    const std::string sheet = "^Night birds$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); })) << app_->err();

    // Edited again with the sheet open: the run takes what the file holds as it starts.
    root_->write("workspace/owls.velto.md", owlPromptfile("Night birds", "Tell me about barn owls."));
    const std::size_t before = server_->requestCount();
    pressIn(sheet, "ctrl+Return");
    ASSERT_TRUE(server_->waitForRequests(before + 1, 30s));
    EXPECT_EQ(lastSent(), "Tell me about barn owls.");
    EXPECT_TRUE(waitUntil([] { return fs::is_directory(workspace() / "runs"); }));
    closeWindow(sheet);
    closeWindow(paletteTitle);
}

TEST_F(RunSheetSession, TheSheetOpenPromptOpensIsThePromptfileAsItIsOnDisk) {
    root_->write("workspace/owls.velto.md", owlPromptfile("Owls by day", "Tell me where owls sleep."));
    ASSERT_EQ(openPrompt().exitStatus, 0);
    const std::string sheet = "^Owls by day$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); })) << app_->err();
    const std::size_t before = server_->requestCount();
    pressIn(sheet, "ctrl+Return");
    ASSERT_TRUE(server_->waitForRequests(before + 1, 30s));
    EXPECT_EQ(lastSent(), "Tell me where owls sleep.");
    closeWindow(sheet);
    closeWindow(paletteTitle);
}

TEST_F(RunSheetSession, APromptfileThatNoLongerParsesIsNotRunFromItsOldCopy) {
    ASSERT_EQ(openPrompt().exitStatus, 0);
    const std::string sheet = "^Owls by day$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); })) << app_->err();
    // Broken with the sheet open, and reloaded: the list no longer holds the prompt, the sheet
    // still holds its old copy.
    root_->write("workspace/owls.velto.md", "Tell me about owls, without front matter.\n");
    ASSERT_TRUE(waitUntil([] { return search("owl").find(owlPromptId) == std::string::npos; })) << app_->err();
    ASSERT_TRUE(windowShown(sheet));
    const std::size_t before = server_->requestCount();
    pressIn(sheet, "ctrl+Return");
    app_->collectFor(1s);

    // Mended, the file runs again: the first request since is the mended file's.
    root_->write("workspace/owls.velto.md", owlPromptfile("Owls by day", "Tell me what owls eat."));
    pressIn(sheet, "ctrl+Return");
    ASSERT_TRUE(server_->waitForRequests(before + 1, 30s));
    const auto sent = json::parse(server_->requests().at(before).body);
    EXPECT_EQ(sent["messages"][0]["content"], "Tell me what owls eat.");
    closeWindow(sheet);
    closeWindow(paletteTitle);
}

// A Promptfile of five inputs whose pattern's search runs away over the values typed into its
// sheet (a default it ran away over would be refused when the file is read). The application
// answers the bus at once all the same: the checks run on a worker, and each ends within
// moments.
TEST_F(RunSheetSession, APatternThatRunsAwayHoldsTheApplicationBackNoLongerThanAMoment) {
    const std::string codesId = "B7E2C5A1-0000-4000-8000-000000000002";
    std::string inputs;
    for (int i = 1; i <= 5; ++i) {
        inputs += "  code" + std::to_string(i) + ":\n    type: \"string\"\n    pattern: \"^(a+)+$\"\n";
    }
    root_->write("workspace/codes.velto.md", "---\npromptfile: 1\nid: \"" + codesId +
                                                 "\"\ntitle: \"Codes\"\npulse_mode: \"Creative\"\n"
                                                 "pulse_vibe: \"playful\"\ninputs:\n" + inputs + "---\nCheck {{code1}}.\n");
    ASSERT_TRUE(waitUntil([&] { return search("codes").find(codesId) != std::string::npos; })) << app_->err();

    ASSERT_EQ(sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path", "/com/velto/app",
                                    "--method", "com.velto.app.Intents.OpenPrompt", "'" + codesId + "'"})
                  .exitStatus,
              0);
    const std::string sheet = "^Codes$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); })) << app_->err();
    for (int i = 1; i <= 5; ++i) {
        typeIn(sheet, std::string(30, 'a') + "!");
        pressIn(sheet, "Tab");
    }
    const auto asked = std::chrono::steady_clock::now();
    const auto opened = sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                              "/com/velto/app", "--method", "com.velto.app.Intents.OpenPalette"});
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(opened.exitStatus, 0) << opened.err;
    // A minute once, the UI thread searching each pattern several times an update.
    EXPECT_LT(took, 8s) << "the bus waited for the checks";

    closeWindow(sheet);
    closeWindow(paletteTitle);
    fs::remove(workspace() / "codes.velto.md");
    EXPECT_TRUE(waitUntil([&] { return search("codes").find(codesId) == std::string::npos; })) << app_->err();
}

}  // namespace
}  // namespace velto::app
