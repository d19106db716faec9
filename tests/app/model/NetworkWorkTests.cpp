// Work that waits on a server, apart from file work: runs and run-prompt intents left waiting
// on a model server that trickles its replies hold back neither file work, nor the intents
// that read the workspace, nor a run against a server that answers, as requests to one server
// wait in its line; quitting then ends them, and a GitHub request, within a few seconds,
// recording nothing. What replies in flight hold is bounded as a whole. A request is made
// ready before it takes its server's turn: calls waiting on a locked keyring, runaway input
// checks and hosts that never answer hold back no call that needs none of them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QThreadPool>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/AppStateSettings.hpp"
#include "app/model/Background.hpp"
#include "app/model/KeyringQueue.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/newprompt/NewPromptSheetModel.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeProvider.hpp"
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
using velto::testing::FakeProvider;
using velto::testing::LoopbackServer;
using velto::testing::StreamedReply;
using velto::testing::StreamingLoopbackServer;
using velto::testing::TempDir;

constexpr std::size_t MiB = 1024 * 1024;

const std::string stalledPromptId = "00000000-0000-4000-8000-000000000001";
const std::string checkedPromptId = "00000000-0000-4000-8000-000000000002";
const std::string owlsHoot =
    R"({"model": "llama3.2", "message": {"role": "assistant", "content": "Owls hoot."}, "done": true})";

// A host that never answers: it listens on 127.0.0.1 but never accepts, so a request's
// connection waits in its backlog, sent and never read.
class SilentHost {
public:
    SilentHost() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_, 64) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no silent host";
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentHost() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Releases a held keyring when the test ends, however it ends.
struct KeyringReleased {
    ~KeyringReleased() { store->release(); }
    std::shared_ptr<FakeSecretStore> store;
};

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

    // The list the application would have loaded: the prompts of the workspace.
    PromptListSource loadedList() const {
        PromptList list;
        list.workspacePath = workspace.path().string();
        auto entities = std::make_shared<std::vector<PromptEntity>>();
        for (const char* file : {"owl.velto.md", "checked.velto.md"}) {
            if (!fs::exists(workspace / file)) continue;
            entities->push_back(promptEntity(PromptfileParser().parseAt(workspace / file), list.workspacePath));
        }
        list.entities = std::move(entities);
        return [list](std::function<void(PromptList)> ready) { ready(list); };
    }

    // Run-prompt intents whose settings, in a folder of their own, choose `provider` (and the
    // Ollama server at `ollamaAddress`), with `secrets` as their keyring.
    std::unique_ptr<PromptIntents> intentsFor(const std::string& provider, const std::string& ollamaAddress,
                                              std::shared_ptr<SecretStore> secrets = std::make_shared<FakeSecretStore>()) {
        auto& folder = configs.emplace_back(std::make_unique<TempDir>());
        AppPreferences preferences(folder->path());
        preferences.store().set(prefkey::provider, provider);
        if (!ollamaAddress.empty()) preferences.store().set(prefkey::ollamaBaseURL, ollamaAddress);
        return std::make_unique<PromptIntents>(RunPromptIntentEnvironment{preferences, std::move(secrets)},
                                               loadedList(), std::make_shared<FakeClipboard>());
    }

    // Runs the owl prompt, or the checked one with this `code`; the reply lands in `replies`.
    static void runPrompt(PromptIntents& intents, std::vector<IntentReply<std::string>>& replies,
                          std::optional<std::string> code = std::nullopt) {
        RunPromptIntentRequest request{stalledPromptId, {}, std::nullopt, false};
        if (code) request = {checkedPromptId, {{"code", *code}}, std::nullopt, false};
        intents.runPrompt(std::move(request),
                          [&replies](IntentReply<std::string> reply) { replies.push_back(std::move(reply)); });
    }

    velto::testing::ProxyVariablesCleared noProxies;
    TrickleServer trickle{200ms};
    TempDir workspace;
    TempDir config;
    std::vector<std::unique_ptr<TempDir>> configs;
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

// Forty calls whose key waits behind the unlock prompt of a locked keyring: none holds a
// thread, so a call that needs no key reaches its server meanwhile; only one of them asks the
// keyring, and the prompt's Cancel answers them all.
TEST_F(NetworkWork, CallsWaitingOnALockedKeyringHoldBackNoOtherAndOneCancelAnswersThemAll) {
    auto store = std::make_shared<FakeSecretStore>();
    store->readsAs = SecretLookup::Outcome::locked;
    store->hold();
    const KeyringReleased released{store};
    const auto keyring = std::make_shared<KeyringQueue>(store);
    const std::unique_ptr<PromptIntents> needKey = intentsFor("openai", "", keyring);
    std::vector<IntentReply<std::string>> waiting;
    for (int call = 0; call < 40; ++call) runPrompt(*needKey, waiting);
    ASSERT_TRUE(testing::spinUntil([&] { return store->waiting() == 1; }, 10s));

    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    const std::unique_ptr<PromptIntents> noKey = intentsFor("ollama", healthy.baseUrl(), keyring);
    std::vector<IntentReply<std::string>> answered;
    runPrompt(*noKey, answered);
    ASSERT_TRUE(testing::spinUntil([&] { return !answered.empty(); }, 10s)) << "the call without a key waits too";
    EXPECT_EQ(answered.front().value, "Owls hoot.") << answered.front().error;
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(store->waiting(), 1) << "one unlock prompt at a time";

    // Every call has read its files and waits on the keyring; then the prompt is cancelled:
    // the keyring stays locked.
    ASSERT_TRUE(backgroundPool()->waitForDone(10000));
    store->release();
    ASSERT_TRUE(testing::spinUntil([&] { return waiting.size() == 40; }, 10s)) << waiting.size() << " answered";
    for (const IntentReply<std::string>& reply : waiting) {
        EXPECT_FALSE(reply.value);
        EXPECT_EQ(reply.error, "Missing API key. OpenAI API key not set. Add it in Settings.");
    }
    EXPECT_EQ(store->reads, 1) << "each cancel brought the prompt up again";
}

// Input checks are made before a call takes its server's turn: a valid call is sent while
// the runaway check of another (a second or two) still runs, and a call whose value does not
// match is answered while the turn is taken.
TEST_F(NetworkWork, InputChecksTakeNoTurnOfTheServer) {
    const PerServerLimit onePerServer(1);
    workspace.write("checked.velto.md",
                    testing::promptfileText(2, "Checked", "inputs:\n  code:\n    type: string\n    required: true\n"
                                                          "    pattern: \"^(a+)+$\"\n"));
    const std::string runaway = std::string(40, 'a') + "!";

    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    const std::unique_ptr<PromptIntents> toHealthy = intentsFor("ollama", healthy.baseUrl());
    std::vector<IntentReply<std::string>> replies;
    runPrompt(*toHealthy, replies, runaway);
    runPrompt(*toHealthy, replies, "aaa");
    ASSERT_TRUE(testing::spinUntil([&] { return replies.size() == 2; }, 30s)) << replies.size() << " answered";
    EXPECT_EQ(replies.front().value, "Owls hoot.") << "the valid call waited for the check of another: "
                                                   << replies.front().error;
    EXPECT_EQ(replies.back().error, "Value '" + runaway + "' for 'code' took too long to match pattern: ^(a+)+$");
    EXPECT_EQ(healthy.requestCount(), 1u);

    // The trickling server's one turn is taken by a call that never ends.
    const std::unique_ptr<PromptIntents> toTrickle = intentsFor("ollama", trickle.baseUrl());
    std::vector<IntentReply<std::string>> stalled;
    runPrompt(*toTrickle, stalled, "aaa");
    ASSERT_TRUE(trickle.waitForRequests(1, 10s));
    std::vector<IntentReply<std::string>> refused;
    runPrompt(*toTrickle, refused, "b");
    ASSERT_TRUE(testing::spinUntil([&] { return !refused.empty(); }, 10s)) << "the check waits for the turn";
    EXPECT_EQ(refused.front().error, "Value 'b' for 'code' doesn't match pattern: ^(a+)+$");
    EXPECT_EQ(trickle.requestCount(), 1u);
    EXPECT_TRUE(stalled.empty());
}

// Calls to many hosts that never answer, more than there were threads for: a call to a host
// that answers still gets a thread, and the quit ends them all.
TEST_F(NetworkWork, HostsThatNeverAnswerLeaveThreadsForAHostThatDoes) {
    // As small as it takes to show it: two requests per server, room for four at once at first.
    const PoolSize fourNetworkThreads(networkPool(), 4);
    const PerServerLimit twoPerServer(2);
    TrickleServer secondTrickle{200ms};
    SilentHost silent;
    std::vector<IntentReply<std::string>> stalled;
    std::vector<std::unique_ptr<PromptIntents>> toDeadHosts;
    for (const std::string& host : {trickle.baseUrl(), secondTrickle.baseUrl(), silent.baseUrl()}) {
        toDeadHosts.push_back(intentsFor("ollama", host));
        for (int call = 0; call < 3; ++call) runPrompt(*toDeadHosts.back(), stalled);
    }
    ASSERT_TRUE(trickle.waitForRequests(2, 10s));
    ASSERT_TRUE(secondTrickle.waitForRequests(2, 10s));

    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    const std::unique_ptr<PromptIntents> toHealthy = intentsFor("ollama", healthy.baseUrl());
    std::vector<IntentReply<std::string>> answered;
    runPrompt(*toHealthy, answered);
    ASSERT_TRUE(testing::spinUntil([&] { return !answered.empty(); }, 10s)) << "no thread for the healthy host";
    EXPECT_EQ(answered.front().value, "Owls hoot.") << answered.front().error;
    EXPECT_EQ(trickle.requestCount(), 2u);
    EXPECT_EQ(secondTrickle.requestCount(), 2u);
    EXPECT_TRUE(stalled.empty());

    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(finishBackgroundWork(QDeadlineTimer(10s)));
    EXPECT_LT(quitting.elapsed(), 5000);
    ASSERT_TRUE(testing::spinUntil([&] { return stalled.size() == 9; }, 5s)) << stalled.size() << " ended";
    for (const IntentReply<std::string>& reply : stalled) EXPECT_FALSE(reply.value);
}

// A run or a creation started before the keyring has answered waits for its key holding no
// thread and no turn of its server: one whose key is known goes to that server meanwhile.
TEST_F(NetworkWork, RunsAndCreationsWaitingForTheirKeyTakeNoTurn) {
    const PerServerLimit onePerServer(1);
    auto model = std::make_shared<FakeProvider>();
    model->setFallback([](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        return LLMResponse{R"({"pulse_vibe": "calm", "variables": []})", "fake-model", std::nullopt};
    });
    const auto unknownKeys = std::make_shared<ProviderKeys>();
    // However the test ends, nothing waits for these keys afterwards.
    struct KeysClosed {
        ~KeysClosed() { keys->close(); }
        std::shared_ptr<ProviderKeys> keys;
    } keysClosed{unknownKeys};
    const auto knownKeys = std::make_shared<ProviderKeys>();
    knownKeys->set({"sk-known", ""});
    // The application's factory: the keys it builds with, the model a fake one.
    const auto factory = [model](std::shared_ptr<ProviderKeys> keys) {
        return [model, keys](const ProviderSettings& settings) {
            const ProviderSettings keyed = withProviderKeys(settings, *keys);
            if (keyed.openAIKey.empty()) throw LLMProviderError::missingAPIKey("OpenAI API key not set.");
            return ConfiguredProvider{model, LLMRequestOptions{"fake-model", std::nullopt, std::nullopt, std::nullopt}};
        };
    };
    const RunRequest toOpenAI{PromptfileParser().parseAt(workspace / "owl.velto.md"), {}, ProviderSettings{}};
    const auto run = [&](std::shared_ptr<ProviderKeys> keys, std::vector<RunOutcome>& outcomes) {
        RunSession::start(
            toOpenAI, factory(keys), [] { return RunRecordingSettings{}; }, &owner,
            [&outcomes](const RunOutcome& outcome) { outcomes.push_back(outcome); }, &owner, keys);
    };
    std::vector<RunOutcome> waiting;
    std::vector<RunOutcome> keyed;
    run(unknownKeys, waiting);
    run(knownKeys, keyed);
    ASSERT_TRUE(testing::spinUntil([&] { return !keyed.empty(); }, 10s)) << "the run waits behind one without its key";
    EXPECT_TRUE(keyed.front().succeeded()) << keyed.front().error;

    const auto creation = [&](std::shared_ptr<ProviderKeys> keys) {
        NewPromptEnvironment environment;
        environment.makeProvider = [factory, keys]() -> newprompt::ScaffoldProviderMaker {
            return [make = factory(keys)] { return make(ProviderSettings{}); };
        };
        environment.server = [] { return providerServer(ProviderSettings{}); };
        environment.whenKeysKnown = [keys](std::function<void()> then) { keys->whenKnown(std::move(then)); };
        environment.workspacePath = [this]() -> std::optional<std::string> { return workspace.path().string(); };
        environment.owner = &owner;
        auto sheet = std::make_unique<NewPromptSheetModel>(environment);
        sheet->setRawPrompt("Write a haiku about owls.");
        sheet->createPrompt();
        return sheet;
    };
    const std::unique_ptr<NewPromptSheetModel> waitingSheet = creation(unknownKeys);
    const std::unique_ptr<NewPromptSheetModel> keyedSheet = creation(knownKeys);
    ASSERT_TRUE(testing::spinUntil([&] { return !keyedSheet->isCreating(); }, 10s))
        << "the creation waits behind one without its key";
    EXPECT_EQ(keyedSheet->errorMessage(), std::nullopt);
    EXPECT_TRUE(waiting.empty());
    EXPECT_TRUE(waitingSheet->isCreating());

    unknownKeys->set({"sk-late", ""});
    ASSERT_TRUE(testing::spinUntil([&] { return !waiting.empty() && !waitingSheet->isCreating(); }, 10s));
    EXPECT_TRUE(waiting.front().succeeded()) << waiting.front().error;
    EXPECT_EQ(waitingSheet->errorMessage(), std::nullopt);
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
