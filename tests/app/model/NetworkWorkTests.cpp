// Work that waits on a server, apart from file work: runs and run-prompt intents left waiting
// on a model server that trickles its replies hold back neither file work, nor the intents
// that read the workspace, nor a run against a server that answers, as requests to one server
// wait in its line; quitting then ends them, and a GitHub request, within a few seconds,
// recording nothing. What replies in flight hold is bounded as a whole. A request is made
// ready before it takes its server's turn: calls waiting on a locked keyring, runaway input
// checks and hosts that never answer hold back no call that needs none of them, and a flood
// of calls to hosts that never answer holds a bounded number of threads.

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
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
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

// The threads of this process.
std::size_t threadCount() {
    std::size_t count = 0;
    for (auto task = fs::directory_iterator("/proc/self/task"); task != fs::directory_iterator(); ++task) ++count;
    return count;
}

// Releases a held keyring when the test ends, however it ends.
struct KeyringReleased {
    ~KeyringReleased() { store->release(); }
    std::shared_ptr<FakeSecretStore> store;
};

// The server lines' limits held at other values for the life of the object.
class ServerLimits {
public:
    explicit ServerLimits(int perServer, int total = threadsPerPool) {
        serverLines().setLimits(perServer, total);
    }
    ~ServerLimits() { serverLines().setLimits(requestsPerServer, threadsPerPool); }
    ServerLimits(const ServerLimits&) = delete;
    ServerLimits& operator=(const ServerLimits&) = delete;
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
        // Written as it stands: hundreds of these are made at once.
        std::string settings = "{\"" + std::string(prefkey::provider) + "\": \"" + provider + "\"";
        if (!ollamaAddress.empty()) {
            settings += ", \"" + std::string(prefkey::ollamaBaseURL) + "\": \"" + ollamaAddress + "\"";
        }
        folder->write("com.velto.app.json", settings + "}");
        AppPreferences preferences(folder->path());
        return std::make_unique<PromptIntents>(RunPromptIntentEnvironment{preferences, std::move(secrets)},
                                               loadedList(), std::make_shared<FakeClipboard>());
    }

    // Runs the owl prompt, or the checked one with this `code`, for `caller`; the reply lands
    // in `replies`.
    static void runPrompt(PromptIntents& intents, std::vector<IntentReply<std::string>>& replies,
                          std::optional<std::string> code = std::nullopt, std::string caller = {}) {
        RunPromptIntentRequest request{stalledPromptId, {}, std::nullopt, false};
        if (code) request = {checkedPromptId, {{"code", *code}}, std::nullopt, false};
        request.caller = std::move(caller);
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
    // The server's line small: of ten stuck runs only two get under way.
    const ServerLimits twoPerServer(2);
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
    const ServerLimits onePerServer(1);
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
    // The big reply is held once five of its six mebibytes are sent: by then its buffer has
    // doubled to 8 MiB, room for all of it, and takes no more (while it grew, the old and the new
    // one were held: not before 8 MiB is that sure), so it is the other run that meets a spent
    // budget.
    StreamedReply heldBig = slowOllamaReply(6 * MiB);
    heldBig.holdAfter = heldBig.body.at(0).bytes.size() + 5 * heldBig.body.at(1).bytes.size();
    StreamingLoopbackServer big(heldBig);
    StreamingLoopbackServer other(slowOllamaReply(3 * MiB));
    std::vector<RunOutcome> bigRun;
    startRun(runAt(big.baseUrl()), bigRun);
    ASSERT_TRUE(testing::spinUntil([&] { return client->bytesInFlight() >= 8 * MiB; }, 20s));

    std::vector<RunOutcome> otherRun;
    startRun(runAt(other.baseUrl()), otherRun);
    ASSERT_TRUE(testing::spinUntil([&] { return !otherRun.empty(); }, 20s));
    EXPECT_FALSE(otherRun.front().succeeded());
    EXPECT_EQ(otherRun.front().error,
              "Network error: the replies being received at once would hold more than 4 MiB in all");

    big.release();
    ASSERT_TRUE(testing::spinUntil([&] { return !bigRun.empty(); }, 30s));
    ASSERT_TRUE(bigRun.front().succeeded()) << bigRun.front().error;
    EXPECT_EQ(bigRun.front().result->output.size(), 6 * MiB);
    EXPECT_EQ(client->bytesInFlight(), 0u);
}

// Forty calls whose key waits behind the unlock prompt of a locked keyring: none holds a
// thread, so a call that needs no key reaches its server meanwhile; only one of them asks the
// keyring, and the prompt's Cancel answers them all: the keyring stayed locked, which is not
// a key that is missing.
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
        EXPECT_EQ(reply.error,
                  "The keyring stayed locked, so the OpenAI API key could not be read. Unlock it and try again.");
    }
    EXPECT_EQ(store->reads, 1) << "each cancel brought the prompt up again";
}

// Input checks are made before a call takes its server's turn: a call whose check runs away
// is answered beside a valid one, and a call whose value does not match is answered while the
// turn is taken.
TEST_F(NetworkWork, InputChecksTakeNoTurnOfTheServer) {
    const ServerLimits onePerServer(1);
    workspace.write("checked.velto.md",
                    testing::promptfileText(2, "Checked", "inputs:\n  code:\n    type: string\n    required: true\n"
                                                          "    pattern: \"^(a+)+$\"\n"));
    const std::string runaway = std::string(40, 'a') + "!";

    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    const std::unique_ptr<PromptIntents> toHealthy = intentsFor("ollama", healthy.baseUrl());
    std::vector<IntentReply<std::string>> stopped;
    std::vector<IntentReply<std::string>> valid;
    runPrompt(*toHealthy, stopped, runaway);
    runPrompt(*toHealthy, valid, "aaa");
    ASSERT_TRUE(testing::spinUntil([&] { return !stopped.empty() && !valid.empty(); }, 30s));
    EXPECT_EQ(valid.front().value, "Owls hoot.") << valid.front().error;
    EXPECT_EQ(stopped.front().error,
              "Value '" + runaway + "' for 'code' took more than 150,000 match steps to match pattern: ^(a+)+$");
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

// Many calls whose values' checks run away, then valid calls to the same server and to
// another, and a run from the sheet. A check works in proportion to its value, so the flood
// is checked within moments, and no valid run waits behind it.
TEST_F(NetworkWork, AFloodOfRunawayChecksHoldsBackNoValidRun) {
    workspace.write("checked.velto.md",
                    testing::promptfileText(2, "Checked", "inputs:\n  code:\n    type: string\n    required: true\n"
                                                          "    pattern: \"^(a+)+$\"\n"));
    const std::string runaway = std::string(30, 'a') + "!";
    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    LoopbackServer other;
    other.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    const std::unique_ptr<PromptIntents> toHealthy = intentsFor("ollama", healthy.baseUrl());
    const std::unique_ptr<PromptIntents> toOther = intentsFor("ollama", other.baseUrl());

    std::vector<IntentReply<std::string>> flood;
    for (int call = 0; call < 64; ++call) runPrompt(*toHealthy, flood, runaway);
    QElapsedTimer clock;
    clock.start();
    std::vector<IntentReply<std::string>> same;
    std::vector<IntentReply<std::string>> elsewhere;
    runPrompt(*toHealthy, same, "aaa");
    runPrompt(*toOther, elsewhere, "aaa");
    RunRequest fromSheet = runAt(other.baseUrl());
    fromSheet.prompt = PromptfileParser().parseAt(workspace / "checked.velto.md");
    fromSheet.inputs = {{"code", "aaa"}};
    std::vector<RunOutcome> sheetRun;
    startRun(std::move(fromSheet), sheetRun);

    ASSERT_TRUE(testing::spinUntil([&] { return !same.empty() && !elsewhere.empty() && !sheetRun.empty(); }, 60s));
    // Two seconds a check once, a flood of them took half a minute on four threads.
    EXPECT_LT(clock.elapsed(), 8000) << "the valid runs waited for the flood's checks";
    EXPECT_EQ(same.front().value, "Owls hoot.") << same.front().error;
    EXPECT_EQ(elsewhere.front().value, "Owls hoot.") << elsewhere.front().error;
    ASSERT_TRUE(sheetRun.front().succeeded()) << sheetRun.front().error;
    ASSERT_TRUE(testing::spinUntil([&] { return flood.size() == 64; }, 30s)) << flood.size() << " answered";
    for (const IntentReply<std::string>& reply : flood) {
        EXPECT_EQ(reply.error,
                  "Value '" + runaway + "' for 'code' took more than 140,000 match steps to match pattern: ^(a+)+$");
    }
    EXPECT_EQ(healthy.requestCount(), 1u);
    EXPECT_EQ(other.requestCount(), 2u);
}

// Calls to many hosts that never answer, more than there were threads for: a call to a host
// that answers still gets a thread, and the quit ends them all.
TEST_F(NetworkWork, HostsThatNeverAnswerLeaveThreadsForAHostThatDoes) {
    // Two requests per server, and room for each host's two whatever order they come in.
    const ServerLimits twoPerServer(2, 16);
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

// A thousand calls spread over 250 hosts that never answer: no more threads than the bound in
// all wait on them, the others wait in their hosts' lines holding none, and the quit still
// ends them all at once.
TEST_F(NetworkWork, AThousandCallsToHostsThatNeverAnswerHoldABoundedNumberOfThreads) {
    std::vector<std::unique_ptr<SilentHost>> hosts;
    std::vector<std::unique_ptr<PromptIntents>> toHosts;
    for (int host = 0; host < 250; ++host) {
        hosts.push_back(std::make_unique<SilentHost>());
        toHosts.push_back(intentsFor("ollama", hosts.back()->baseUrl()));
    }
    const std::size_t threadsBefore = threadCount();
    std::vector<IntentReply<std::string>> stalled;
    for (int call = 0; call < 1000; ++call) runPrompt(*toHosts[static_cast<std::size_t>(call % 250)], stalled);
    // Every call has read its files and been readied: each is on its way to its host, or waits
    // in its line.
    ASSERT_TRUE(backgroundPool()->waitForDone(20000));
    ASSERT_TRUE(preparationPool()->waitForDone(20000));
    EXPECT_LE(networkPool()->activeThreadCount(), threadsPerPool);
    // Besides them, a few threads of the file and preparation pools, and of the libraries.
    EXPECT_LE(threadCount(), threadsBefore + threadsPerPool + readsPerFolder + preparationsPerCaller + 16);
    EXPECT_TRUE(stalled.empty());

    QElapsedTimer quitting;
    quitting.start();
    EXPECT_TRUE(finishBackgroundWork(QDeadlineTimer(30s)));
    EXPECT_LT(quitting.elapsed(), 10000);
    ASSERT_TRUE(testing::spinUntil([&] { return stalled.size() == 1000; }, 10s)) << stalled.size() << " ended";
    for (const IntentReply<std::string>& reply : stalled) EXPECT_FALSE(reply.value);
}

// One caller's flood of runs whose checks take long (here until the test lets them go, as a
// pattern search that runs away) is readied a few at a time, in that caller's line: a run of
// another caller, and one of the run sheet, to the same server, are answered meanwhile.
TEST_F(NetworkWork, AFloodOfRunsWhoseChecksTakeLongHoldsBackNoOtherCallersRun) {
    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(200, owlsHoot));
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
    };
    const auto gate = std::make_shared<Gate>();
    // Opens the gate however the test ends.
    struct GateOpened {
        ~GateOpened() {
            const std::lock_guard lock(gate->mutex);
            gate->open = true;
            gate->changed.notify_all();
        }
        std::shared_ptr<Gate> gate;
    } gateOpened{gate};
    auto& folder = configs.emplace_back(std::make_unique<TempDir>());
    AppPreferences preferences(folder->path());
    preferences.store().set(prefkey::provider, "ollama");
    preferences.store().set(prefkey::ollamaBaseURL, healthy.baseUrl());
    const auto slowChecks = [gate](const ProviderSettings& settings) {
        std::unique_lock lock(gate->mutex);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        --gate->held;
        return makeProvider(settings);
    };
    PromptIntents flooding(RunPromptIntentEnvironment{preferences, std::make_shared<FakeSecretStore>(), slowChecks},
                           loadedList(), std::make_shared<FakeClipboard>());
    std::vector<IntentReply<std::string>> flooded;
    for (int call = 0; call < 64; ++call) runPrompt(flooding, flooded, std::nullopt, ":1.64");
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->held > 0; }));
    }

    const std::unique_ptr<PromptIntents> valid = intentsFor("ollama", healthy.baseUrl());
    std::vector<IntentReply<std::string>> answered;
    runPrompt(*valid, answered, std::nullopt, ":1.65");
    ASSERT_TRUE(testing::spinUntil([&] { return !answered.empty(); }, 10s))
        << "the call waits behind the checks of another caller's";
    EXPECT_EQ(answered.front().value, "Owls hoot.") << answered.front().error;
    std::vector<RunOutcome> sheetRun;
    startRun(runAt(healthy.baseUrl()), sheetRun);
    ASSERT_TRUE(testing::spinUntil([&] { return !sheetRun.empty(); }, 10s)) << "the run sheet's run waits too";
    EXPECT_TRUE(sheetRun.front().succeeded()) << sheetRun.front().error;
    fs::remove_all(workspace / "runs");
    {
        const std::lock_guard lock(gate->mutex);
        EXPECT_LE(gate->held, preparationsPerCaller);
        gate->open = true;
        gate->changed.notify_all();
    }
    EXPECT_TRUE(flooded.empty());
    ASSERT_TRUE(testing::spinUntil([&] { return flooded.size() == 64; }, 20s)) << flooded.size() << " answered";
    for (const IntentReply<std::string>& reply : flooded) EXPECT_EQ(reply.value, "Owls hoot.") << reply.error;
}

// A run or a creation started before the keyring has answered waits for its key holding no
// thread and no turn of its server: one whose key is known goes to that server meanwhile.
TEST_F(NetworkWork, RunsAndCreationsWaitingForTheirKeyTakeNoTurn) {
    const ServerLimits onePerServer(1);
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
