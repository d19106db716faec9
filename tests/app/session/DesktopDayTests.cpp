// A person's day with Velto on a desktop (inside run-in-session: a real X server, a private
// session bus and an unlocked keyring): one velto-app, started on a fresh home, driven with
// the keyboard through xdotool and from outside through gdbus, answering from a loopback
// server that speaks Ollama's chat, the application's one provider with a configurable root.
// The cases are the day's steps, in order, on the same process; each leaves no window of its
// own open.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunRecord.hpp"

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
using velto::testing::ProcessResult;
using velto::testing::TempDir;

const std::string answer = "Promptly, Keepsake and Quill: three names for a tool that keeps prompts.";
// What the person types into Settings; it must reach the keyring and nothing else.
const std::string openAIKey = "sk-day-test-4f9a2c";

// The default prompts as they ship, sorted as the palette lists them (by title, code point).
std::vector<PromptDocument> defaultPrompts() {
    std::vector<PromptDocument> prompts;
    const PromptfileParser parser;
    const fs::path folder = fs::path(velto::testing::sourceDirectory()) / "Resources/Prompts";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().string().ends_with(".velto.md")) prompts.push_back(parser.parseAt(entry.path()));
    }
    std::stable_sort(prompts.begin(), prompts.end(), [](const PromptDocument& a, const PromptDocument& b) {
        return text::toNFC(a.title) < text::toNFC(b.title);
    });
    return prompts;
}

PromptDocument defaultPrompt(const std::string& title) {
    for (PromptDocument& prompt : defaultPrompts()) {
        if (prompt.title == title) return prompt;
    }
    ADD_FAILURE() << "no default prompt " << title;
    return {};
}

// Every regular file below `folder` that holds `secret`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& secret) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && velto::testing::readFile(it->path()).find(secret) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

class DesktopDay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<TempDir>();
        server_ = std::make_unique<LoopbackServer>();
        server_->setFallback(velto::testing::ScriptedReply::json(
            200, R"({"model": "llama3.2", "message": {"role": "assistant", "content": ")" + answer +
                     R"("}, "done": true})"));
        velto::testing::ProcessOptions options = testing::desktopAppOptions(*root_);
        // No workspace chosen yet: the first start makes the default one.
        root_->write("home/.config/velto/com.velto.app.json",
                     R"({"velto.provider": "ollama", "velto.ollamaBaseURL": ")" + server_->baseUrl() + R"("})");
        // The file a new prompt is opened with lands here instead of in an editor.
        root_->write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (*root_ / "opened").string() + "\"\n");
        fs::permissions(*root_ / "bin/xdg-open", fs::perms::owner_all);
        options.environment["PATH"] = (*root_ / "bin").string() + ":" + options.environment["PATH"];
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, options);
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
    void SetUp() override {
        ASSERT_FALSE(app_->waitForExit(0ms).has_value()) << "velto-app ended: " << app_->err();
    }
    void TearDown() override { app_->collectFor(0ms); }

    static fs::path workspace() { return *root_ / "home/Documents/Velto"; }

    // The hot key, as the desktop delivers it to the running Velto.
    static void pressHotKey() {
        ASSERT_TRUE(testing::openPaletteWithHotKey()) << app_->err();
    }

    static std::unique_ptr<TempDir> root_;
    static std::unique_ptr<LoopbackServer> server_;
    static std::unique_ptr<BackgroundProcess> app_;
};

std::unique_ptr<TempDir> DesktopDay::root_;
std::unique_ptr<LoopbackServer> DesktopDay::server_;
std::unique_ptr<BackgroundProcess> DesktopDay::app_;

TEST_F(DesktopDay, TheFirstStartSeedsTheDefaultWorkspaceAndThePaletteListsItsPrompts) {
    // A tray is docked on this desktop: nothing opens at start, the hot key opens the palette.
    ASSERT_TRUE(testing::openPaletteWithHotKey()) << app_->err();
    const std::vector<PromptDocument> defaults = defaultPrompts();
    ASSERT_FALSE(defaults.empty());
    // Seeded while the palette waits for its list.
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(defaults.begin(), defaults.end(), [](const PromptDocument& prompt) {
            return fs::exists(workspace() / fs::path(prompt.filePath).filename());
        });
    }));
    EXPECT_TRUE(waitUntil([&] {
        std::error_code error;
        const fs::path index = workspace() / "cache/index.v1.json";
        return fs::exists(index, error) &&
               json::parse(velto::testing::readFile(index))["prompts"].size() == defaults.size();
    }));

    // Ctrl+C with nothing typed copies the first row's template: the list is there, in order.
    EXPECT_TRUE(waitUntil([&] {
        pressIn(paletteTitle, "ctrl+c");
        return clipboardText() == defaults.front().body;
    })) << "the clipboard holds: " << clipboardText();
    closeWindow(paletteTitle);
}

TEST_F(DesktopDay, TheHotKeyOpensThePaletteWhereTypingFiltersAndCtrlCCopiesTheTemplate) {
    pressHotKey();
    typeIn(paletteTitle, "name brainstorm");
    const PromptDocument prompt = defaultPrompt("Name brainstorm");
    EXPECT_TRUE(waitUntil([&] {
        pressIn(paletteTitle, "ctrl+c");
        return clipboardText() == prompt.body;
    })) << "the clipboard holds: " << clipboardText();
    closeWindow(paletteTitle);
}

TEST_F(DesktopDay, EnterOpensTheRunSheetAndCtrlEnterShowsTheServersAnswerAndRecordsTheRun) {
    pressHotKey();
    typeIn(paletteTitle, "name brainstorm");
    pressIn(paletteTitle, "Return");
    const std::string sheet = "^Name brainstorm$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); }));

    // The first input has the focus; Shift+Tab wraps round to the last, the required subject.
    pressIn(sheet, "shift+Tab");
    typeIn(sheet, "a tool that keeps prompts in plain files");
    pressIn(sheet, "ctrl+Return");
    ASSERT_TRUE(server_->waitForRequests(1, 30s));
    const velto::testing::RecordedRequest request = server_->requests().front();
    EXPECT_EQ(request.path, "/api/chat");
    EXPECT_NE(request.body.find("a tool that keeps prompts in plain files"), std::string::npos) << request.body;

    // The answer on screen: Ctrl+Tab leads to the output, whose text the keyboard copies.
    EXPECT_TRUE(waitUntil([&] {
        pressIn(sheet, "ctrl+Tab ctrl+a ctrl+c");
        return clipboardText() == answer;
    })) << "the clipboard holds: " << clipboardText();

    // Recorded in the workspace before it was shown.
    const fs::path runs = workspace() / "runs";
    ASSERT_TRUE(fs::is_directory(runs));
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(runs)) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    const RunRecord record = json::fromJson<RunRecord>(json::parse(velto::testing::readFile(records.front())));
    EXPECT_EQ(record.promptId, defaultPrompt("Name brainstorm").id);
    EXPECT_EQ(record.output, answer);
    ASSERT_NE(record.inputs.find("subject"), record.inputs.end());
    EXPECT_EQ(record.inputs.find("subject")->second, "a tool that keeps prompts in plain files");

    closeWindow(sheet);
    closeWindow(paletteTitle);
}

TEST_F(DesktopDay, TheOpenAIKeyTypedInSettingsIsInTheKeyringAndInNoFile) {
    pressHotKey();
    pressIn(paletteTitle, "ctrl+comma");
    const std::string settings = "^Settings$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(settings); }));
    // The AI tab: its tab, the provider, then OpenAI's key.
    pressIn(settings, "Tab Tab");
    typeIn(settings, openAIKey);
    // Stored once its editing ends.
    pressIn(settings, "Return");
    EXPECT_TRUE(waitUntil([] {
        return sessionTool("secret-tool", {"lookup", "service", "Velto", "account", "openai_api_key"}).out ==
               openAIKey;
    }));
    // HOME, the XDG folders and TMPDIR all lie below the root.
    EXPECT_EQ(filesHolding(root_->path(), openAIKey), std::vector<std::string>{});
    // The provider stayed: the keys went where they were meant to.
    const std::string preferences = root_->read("home/.config/velto/com.velto.app.json");
    EXPECT_EQ(json::parse(preferences).value("velto.provider", ""), "ollama") << preferences;
    closeWindow(paletteTitle);
}

TEST_F(DesktopDay, ASecondVeltoAppOpensTheNewPromptSheetInTheFirstWhereAPromptIsMade) {
    TempDir other;
    const ProcessResult second = velto::testing::runProcess(VELTO_APP_BINARY, {"--new-prompt"},
                                                            testing::desktopAppOptions(other));
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.err, "");
    const std::string sheet = "^New Prompt$";
    ASSERT_TRUE(waitUntil([&] { return windowShown(sheet); }));

    // The model's plan is no plan: the Promptfile is still made, named after its vibe.
    typeIn(sheet, "Write a haiku about {{topic}}.");
    pressIn(sheet, "Tab");
    typeIn(sheet, "Haiku");
    pressIn(sheet, "Return");
    // The fake opener makes the file, then writes its line.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(*root_ / "opened") && root_->read("opened").ends_with('\n'); }))
        << app_->err();
    const std::string opened = text::trim(root_->read("opened"));
    const std::string prefix = "file://" + workspace().string() + "/";
    ASSERT_TRUE(opened.starts_with(prefix) && opened.ends_with(".velto.md")) << opened;
    const fs::path file = workspace() / opened.substr(prefix.size());
    EXPECT_NE(velto::testing::readFile(file).find("{{topic}}"), std::string::npos) << velto::testing::readFile(file);
    EXPECT_TRUE(waitUntil([&] { return !windowShown(sheet); }));
    closeWindow(paletteTitle);
}

TEST_F(DesktopDay, QuitEndsVeltoWithStatusZero) {
    pressHotKey();
    pressIn(paletteTitle, "ctrl+q");
    EXPECT_EQ(app_->waitForExit(30s), 0) << app_->err();
    EXPECT_TRUE(waitUntil([] { return !windowShown(paletteTitle); }));
    EXPECT_TRUE(waitUntil([] {
        return testing::busCall("NameHasOwner", {"com.velto.app"}).out.find("false") != std::string::npos;
    }));
}

}  // namespace
}  // namespace velto::app
