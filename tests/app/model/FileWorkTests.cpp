// File work, each in the line of the folder it reads: a workspace on a mount that stopped
// answering holds a few file threads and its own watch thread, and the next workspace is
// loaded, answers the intents and is watched meanwhile.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/integration/LoadedPromptList.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "app/model/state/WorkspaceMonitor.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/LoopbackServer.hpp"
#include "support/SupportHarness.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppStateHarness;
using testing::promptfileText;
using velto::testing::LoopbackServer;
using velto::testing::TempDir;

const std::string owlPromptId = "00000000-0000-4000-8000-000000000001";
const std::string hootReply =
    R"({"model": "llama3.2", "message": {"role": "assistant", "content": "Owls hoot."}, "done": true})";

// The reads of one folder, on a mount that stops answering: while the gate is closed, a read
// of that folder does not come back.
class HungFolder {
public:
    explicit HungFolder(fs::path folder) : folder_(std::move(folder)) {}
    ~HungFolder() { setClosed(false); }
    HungFolder(const HungFolder&) = delete;
    HungFolder& operator=(const HungFolder&) = delete;

    // Holds the caller while the gate is closed and `path` is the folder.
    void read(const std::string& path) {
        if (path != folder_.string()) return;
        std::unique_lock lock(mutex_);
        ++reads_;
        if (!closed_) return;
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !closed_; });
        --held_;
    }
    void setClosed(bool closed) {
        const std::lock_guard lock(mutex_);
        closed_ = closed;
        changed_.notify_all();
    }
    // Runs the event loop until a read is held, or a while.
    bool awaitHeld() {
        return QTest::qWaitFor([&] { return held() > 0; }, 10000);
    }
    int held() {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    int reads() {
        const std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    const fs::path folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int held_ = 0;
    int reads_ = 0;
};

class FileWork : public ::testing::Test {
protected:
    FileWork() {
        hung.write("owl.velto.md", promptfileText(1, "Owl facts"));
        healthy.write("owl.velto.md", promptfileText(1, "Owl notes"));
        harness.storeWorkspace(hung.path());
    }
    ~FileWork() override {
        loads.setClosed(false);
        looks.setClosed(false);
        backgroundPool()->waitForDone();
    }

    // A state whose loads of the hung folder hang while `loads` is closed; it does not watch.
    std::unique_ptr<AppState> makeState() {
        return harness.makeState([this](const std::string& path) {
            loads.read(path);
            return loadWorkspacePrompts(path);
        });
    }

    // The state's first load, or its move to another workspace, carried out.
    static bool loaded(AppState& state, AppStateHarness& harness, const fs::path& workspace) {
        harness.scheduler.runDue();
        return testing::spinUntil(
            [&] {
                return !state.isLoading() && state.workspacePath() == workspace.string() &&
                       state.prompts().size() == 1;
            },
            10s);
    }

    static std::vector<std::string> titles(const AppState& state) {
        std::vector<std::string> result;
        for (const PromptDocument& prompt : state.prompts()) result.push_back(prompt.title);
        return result;
    }

    velto::testing::ProxyVariablesCleared noProxies;
    TempDir hung;
    TempDir healthy;
    AppStateHarness harness;
    HungFolder loads{hung.path()};
    HungFolder looks{hung.path()};
};

// More reloads of a hung workspace than the file pool once had threads (eight reloads used to
// take all six, and the next workspace's load waited behind them for ever): the next
// workspace loads at once, and FindPrompts and RunPrompt answer from it.
TEST_F(FileWork, AWorkspaceWhoseReadsHangHoldsBackNeitherTheNextWorkspaceNorTheIntents) {
    const std::unique_ptr<AppState> state = makeState();
    ASSERT_TRUE(loaded(*state, harness, hung.path()));
    loads.setClosed(true);
    // Asked over a while, as a person or a script would: each, let go, begins to read before
    // the next is asked.
    const int reloads = QThread::idealThreadCount() + 2;
    for (int reload = 0; reload < reloads; ++reload) {
        state->refreshPrompts();
        (void)QTest::qWaitFor([&] { return loads.held() > reload; }, 200);
    }
    const int reading = loads.held();
    ASSERT_GE(reading, 1);
    EXPECT_LE(reading, readsPerFolder);

    state->setWorkspace(healthy.path().string());
    ASSERT_TRUE(loaded(*state, harness, healthy.path())) << "the load waits behind the hung folder's";

    LoopbackServer server;
    server.setFallback(velto::testing::ScriptedReply::json(200, hootReply));
    AppPreferences preferences(harness.config.path());
    preferences.store().set(prefkey::provider, "ollama");
    preferences.store().set(prefkey::ollamaBaseURL, server.baseUrl());
    LoadedPromptList list(*state);
    PromptIntents intents(RunPromptIntentEnvironment{preferences, std::make_shared<testing::FakeSecretStore>()},
                          list.source(), std::make_shared<testing::FakeClipboard>());
    std::optional<IntentReply<std::vector<PromptEntity>>> found;
    ASSERT_TRUE(testing::waitFor(intents.findPrompts("owl", [&found](auto reply) { found = std::move(reply); }), 10s));
    ASSERT_TRUE(found && found->value) << (found ? found->error : "no answer");
    ASSERT_EQ(found->value->size(), 1u);
    EXPECT_EQ(found->value->front().title, "Owl notes");
    std::optional<IntentReply<std::string>> ran;
    intents.runPrompt({owlPromptId, {}, std::nullopt, false}, [&ran](IntentReply<std::string> reply) { ran = reply; });
    ASSERT_TRUE(testing::spinUntil([&] { return ran.has_value(); }, 10s)) << "RunPrompt waits";
    EXPECT_EQ(ran->value, "Owls hoot.") << ran->error;

    // Once the mount answers, the reloads left waiting in line read nothing: the list stays the
    // next workspace's.
    loads.setClosed(false);
    ASSERT_TRUE(backgroundPool()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(loads.reads(), 1 + reading);
    EXPECT_EQ(state->workspacePath(), healthy.path().string());
    EXPECT_EQ(titles(*state), std::vector<std::string>{"Owl notes"});
}

// The watch of a hung workspace, inside a look at its folder, and a reload of it that never
// comes back: the next workspace is watched and reloaded after a change all the same.
TEST_F(FileWork, TheNextWorkspaceIsWatchedAndReloadedWhileTheHungOnesWatchAndReloadWait) {
    const std::unique_ptr<AppState> state = makeState();
    ASSERT_TRUE(loaded(*state, harness, hung.path()));
    WorkspaceMonitorOptions options{.quietPeriod = 50ms, .folderCheckInterval = 50ms};
    options.stat = [this](const char* path, struct stat* info) {
        looks.read(path);
        return ::stat(path, info);
    };
    WorkspaceMonitor monitor(*state, options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isWatching(); }, 10000));

    // The reload after a change hangs; then the watch's next look at the folder does.
    loads.setClosed(true);
    hung.write("hare.velto.md", promptfileText(2, "Hare facts"));
    ASSERT_TRUE(loads.awaitHeld());
    looks.setClosed(true);
    ASSERT_TRUE(looks.awaitHeld());

    state->setWorkspace(healthy.path().string());
    ASSERT_TRUE(loaded(*state, harness, healthy.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.isWatching(); }, 10000)) << "the watch waits for the hung look";
    healthy.write("lark.velto.md", promptfileText(3, "Lark facts"));
    EXPECT_TRUE(testing::spinUntil([&] { return state->prompts().size() == 2; }, 10s))
        << "the reload waits for the hung one";

    // Quitting gives up on the hung look at its deadline, and waits for it once it answers.
    EXPECT_FALSE(monitor.finish(QDeadlineTimer(100)));
    looks.setClosed(false);
    EXPECT_TRUE(monitor.finish(QDeadlineTimer(10000)));
}

}  // namespace
}  // namespace velto::app
