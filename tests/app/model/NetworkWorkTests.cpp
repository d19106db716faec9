// Work that waits on a server, apart from file work: runs and run-prompt intents left waiting
// on a model server that trickles its replies hold back neither file work, nor the intents
// that read the workspace, nor a run against a server that answers, as requests to one server
// wait in its line; quitting then ends them, and a GitHub request, within a few seconds,
// recording nothing. What replies in flight hold is bounded as a whole.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/LoopbackServer.hpp"
#include "support/SupportHarness.hpp"
#include "support/TempDir.hpp"
#include "support/TrickleServer.hpp"
#include "veltokit/foundation/CurlHttpClient.hpp"
#include "veltokit/providers/OllamaProvider.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeClipboard;
using testing::FakeSecretStore;
using testing::TrickleServer;
using velto::testing::LoopbackServer;
using velto::testing::StreamedReply;
using velto::testing::StreamingLoopbackServer;
using velto::testing::TempDir;

constexpr std::size_t MiB = 1024 * 1024;

const std::string stalledPromptId = "00000000-0000-4000-8000-000000000001";

// A pool held at another size for the life of the object.
class PoolSize {
public:
    PoolSize(QThreadPool* pool, int threads) : pool_(pool), before_(pool->maxThreadCount()) {
        pool_->setMaxThreadCount(threads);
    }
    ~PoolSize() { pool_->setMaxThreadCount(before_); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;

private:
    QThreadPool* pool_;
    int before_;
};

// The lines' limit held at another value for the life of the object.
class PerServerLimit {
public:
    explicit PerServerLimit(int limit) : before_(serverLines().perServer()) { serverLines().setPerServer(limit); }
    ~PerServerLimit() { serverLines().setPerServer(before_); }
    PerServerLimit(const PerServerLimit&) = delete;
    PerServerLimit& operator=(const PerServerLimit&) = delete;

private:
    int before_;
};

// An Ollama reply whose content is `size` bytes of "x", gzip-compressed to a few kilobytes and
// sent a little at a time, so that it is still coming in while other requests are made.
StreamedReply slowOllamaReply(std::uint64_t size) {
    StreamedReply reply;
    reply.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
    reply.body = velto::testing::gzippedRun(R"({"model": "llama3.2", "message": {"role": "assistant", "content": ")",
                                            'x', size, R"("}, "done": true})");
    reply.writeSize = 256;
    reply.interval = 40ms;
    return reply;
}

class NetworkWork : public ::testing::Test {
protected:
    NetworkWork() {
        workspace.write("owl.velto.md", testing::promptfileText(1, "Owl facts"));
        AppPreferences preferences(config.path());
        preferences.store().set(prefkey::workspacePath, workspace.path().string());
        preferences.store().set(prefkey::provider, "ollama");
        preferences.store().set(prefkey::ollamaBaseURL, trickle.baseUrl());
    }
    ~NetworkWork() override {
        // A case that failed half-way leaves nothing running for the next, and the next
        // starts with a quit that was never asked for.
        finishBackgroundWork(QDeadlineTimer(30s));
        transferStopSource() = std::stop_source();
    }

    RunRequest runAt(const std::string& ollamaAddress) const {
        ProviderSettings settings;
        settings.providerSelection = LLMProviderSelection::ollama;
        settings.ollamaBaseURL = ollamaAddress;
        return {PromptfileParser().parseAt(workspace / "owl.velto.md"), {}, settings};
    }

    RunSession* startRun(RunRequest request, std::vector<RunOutcome>& outcomes) {
        return RunSession::start(
            std::move(request), [](const ProviderSettings& settings) { return makeProvider(settings); },
            [this] { return RunRecordingSettings{workspace.path().string(), false}; }, &owner,
            [&outcomes](const RunOutcome& outcome) { outcomes.push_back(outcome); }, &owner);
    }

    // The list the application would have loaded: the one prompt of the workspace.
    PromptListSource loadedList() const {
        PromptList list;
        list.workspacePath = workspace.path().string();
        list.entities = std::make_shared<const std::vector<PromptEntity>>(std::vector<PromptEntity>{
            promptEntity(PromptfileParser().parseAt(workspace / "owl.velto.md"), list.workspacePath)});
        return [list](std::function<void(PromptList)> ready) { ready(list); };
    }

    velto::testing::ProxyVariablesCleared noProxies;
    TrickleServer trickle{200ms};
    TempDir workspace;
    TempDir config;
    QObject owner;
};

TEST_F(NetworkWork, RunsWaitingOnATrickleHoldNothingBackAndQuittingEndsThem) {
    // The file pool as small as on a two-core machine: a few stuck runs would fill it. The
    // network pool and the server's line small too: ten stuck runs would fill the pool, but
    // only two of them get under way.
    const PoolSize twoThreads(backgroundPool(), 2);
    const PoolSize fourNetworkThreads(networkPool(), 4);
    const PerServerLimit twoPerServer(2);
    std::vector<RunOutcome> sheetRuns;
    for (int run = 0; run < 5; ++run) startRun(runAt(trickle.baseUrl()), sheetRuns);
    PromptIntents intents(RunPromptIntentEnvironment{AppPreferences(config.path()), std::make_shared<FakeSecretStore>()},
                          loadedList(), std::make_shared<FakeClipboard>());
    std::vector<IntentReply<std::string>> scriptRuns;
    for (int run = 0; run < 5; ++run) {
        intents.runPrompt({stalledPromptId, {}, std::nullopt, false},
                          [&scriptRuns](IntentReply<std::string> reply) { scriptRuns.push_back(std::move(reply)); });
    }
    ASSERT_TRUE(trickle.waitForRequests(2, 20s)) << "runs under way: " << trickle.requestCount();

    // Reading the workspace goes on meanwhile: an intent, and any other file work.
    std::optional<IntentReply<std::vector<PromptEntity>>> found;
    ASSERT_TRUE(testing::waitFor(intents.findPrompts("owl", [&found](auto reply) { found = std::move(reply); }), 5s));
    ASSERT_TRUE(found && found->value) << (found ? found->error : "no answer");
    ASSERT_EQ(found->value->size(), 1u);
    EXPECT_EQ(found->value->front().id, stalledPromptId);
    EXPECT_TRUE(testing::waitFor(runInBackground(&owner, [] { return fs::exists("/"); }, [](QFuture<bool>) {}), 5s));

    // So does a run against a server that answers.
    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(
        200, R"({"model": "llama3.2", "message": {"role": "assistant", "content": "Owls hoot."}, "done": true})"));
    std::vector<RunOutcome> healthyRun;
    startRun(runAt(healthy.baseUrl()), healthyRun);
    ASSERT_TRUE(testing::spinUntil([&] { return !healthyRun.empty(); }, 10s));
    ASSERT_TRUE(healthyRun.front().succeeded()) << healthyRun.front().error;
    EXPECT_EQ(healthyRun.front().result->output, "Owls hoot.");
    fs::remove_all(workspace / "runs");
    EXPECT_EQ(trickle.requestCount(), 2u) << "the others wait in the trickling server's line";

    // The quit stops every request still waiting; none is answered as a success or recorded.
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(finishBackgroundWork(QDeadlineTimer(10s)));
    EXPECT_LT(quitting.elapsed(), 5000);
    ASSERT_TRUE(testing::spinUntil([&] { return sheetRuns.size() == 5 && scriptRuns.size() == 5; }, 5s))
        << sheetRuns.size() << " runs and " << scriptRuns.size() << " intents ended";
    for (const RunOutcome& outcome : sheetRuns) EXPECT_FALSE(outcome.succeeded());
    for (const IntentReply<std::string>& reply : scriptRuns) EXPECT_FALSE(reply.value);
    EXPECT_FALSE(fs::exists(workspace / "runs"));
}

// A request's time limits start when it leaves the line: runs that wait there longer than
// their idle limit still succeed.
TEST_F(NetworkWork, AWaitInLineIsNoPartOfARequestsTime) {
    const PerServerLimit onePerServer(1);
    LoopbackServer answering;
    velto::testing::ScriptedReply slowAnswer = velto::testing::ScriptedReply::json(
        200, R"({"model": "llama3.2", "message": {"role": "assistant", "content": "Owls hoot."}, "done": true})");
    slowAnswer.delay = 300ms;
    answering.setFallback(slowAnswer);
    std::vector<RunOutcome> outcomes;
    for (int run = 0; run < 4; ++run) {
        RunSession::start(
            runAt(answering.baseUrl()),
            [](const ProviderSettings& settings) {
                return ConfiguredProvider{std::make_shared<OllamaProvider>(resolveOllamaBaseURL(settings.ollamaBaseURL),
                                                                           defaultHttpClient(), 1000ms),
                                          LLMRequestOptions{"llama3.2", std::nullopt, std::nullopt, std::nullopt}};
            },
            [] { return RunRecordingSettings{}; }, &owner,
            [&outcomes](const RunOutcome& outcome) { outcomes.push_back(outcome); }, &owner);
    }
    ASSERT_TRUE(testing::spinUntil([&] { return outcomes.size() == 4; }, 20s));
    for (const RunOutcome& outcome : outcomes) EXPECT_TRUE(outcome.succeeded()) << outcome.error;
}

// Replies coming in at once share one memory budget: a run whose reply would pass it while
// another holds it fails and says why; the other, alone, is read whole.
TEST_F(NetworkWork, RepliesInFlightShareOneMemoryBudget) {
    const auto client = std::make_shared<CurlHttpClient>(4 * MiB);
    const ScopedDefaultHttpClient budgeted(client);
    StreamingLoopbackServer big(slowOllamaReply(6 * MiB));
    StreamingLoopbackServer other(slowOllamaReply(3 * MiB));
    std::vector<RunOutcome> bigRun;
    startRun(runAt(big.baseUrl()), bigRun);
    ASSERT_TRUE(testing::spinUntil([&] { return client->bytesInFlight() >= 4 * MiB; }, 20s));

    std::vector<RunOutcome> otherRun;
    startRun(runAt(other.baseUrl()), otherRun);
    ASSERT_TRUE(testing::spinUntil([&] { return !otherRun.empty(); }, 20s));
    EXPECT_FALSE(otherRun.front().succeeded());
    EXPECT_EQ(otherRun.front().error,
              "Network error: the replies being received at once would hold more than 4 MiB in all");

    ASSERT_TRUE(testing::spinUntil([&] { return !bigRun.empty(); }, 30s));
    ASSERT_TRUE(bigRun.front().succeeded()) << bigRun.front().error;
    EXPECT_EQ(bigRun.front().result->output.size(), 6 * MiB);
    EXPECT_EQ(client->bytesInFlight(), 0u);
}

TEST_F(NetworkWork, QuittingEndsAGitHubRequestUnderWay) {
    const GitHubService gitHub(std::make_shared<FakeSecretStore>(), trickle.baseUrl(),
                               std::make_shared<CurlHttpClient>());
    auto check = std::async(std::launch::async, [&gitHub] { return gitHub.validateToken("ghp_token"); });
    ASSERT_TRUE(trickle.waitForRequests(1, 20s));

    transferStopSource().request_stop();
    if (check.wait_for(5s) != std::future_status::ready) {
        trickle.stop();
        FAIL() << "the check still waits on the server";
    }
    try {
        check.get();
        ADD_FAILURE() << "the check succeeded";
    } catch (const TransportFailure& failure) {
        EXPECT_EQ(failure.kind(), TransportFailureKind::cancelled) << failure.what();
    }
}

}  // namespace
}  // namespace velto::app
