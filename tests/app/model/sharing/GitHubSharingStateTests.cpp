/*
 * Tests how the GitHub sharing state loads, saves, checks and forgets a token, using a real
 * AppState wired to a fake keyring and a fake HTTP client. The fixture builds the state and
 * records the order of its change signals. ControllableGitHub answers each check by the bearer
 * token it carries, and can hold a reply until the test releases it, so checks can be made to
 * finish out of order. Results come back on the UI thread, so the helpers pump the Qt event loop
 * until a future finishes, a condition holds, or every worker pool has drained.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using testing::FakeSecretStore;
using velto::testing::FakeHttpClient;
using velto::testing::TempDir;

// Bounds every wait in the file: event pumping and held replies give up after ten seconds, so a
// broken test fails instead of hanging.
constexpr auto patience = std::chrono::seconds(10);

// The login is pasted in without escaping, so callers pass plain names; userReply("octo") yields
// {"login":"octo","id":1}.
std::string userReply(const std::string& login) { return R"({"login":")" + login + R"(","id":1})"; }

// Runs the UI thread's events until `done` holds (or the patience runs out).
template <class Condition>
bool runEventsUntil(Condition done) {
    // A steady clock keeps the deadline unaffected by wall-clock changes.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each pass blocks for at most 5 ms, so the condition is rechecked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <class T>
bool await(const QFuture<T>& future) {
    // The future is captured by reference, which holds because the wait finishes before await
    // returns.
    return runEventsUntil([&] { return future.isFinished(); });
}

// Lets every piece of work that is off the UI thread finish, then delivers what it handed back.
void settle() {
    // In the order work passes through the pools: a file read readies a request.
    velto::app::backgroundPool()->waitForDone();
    velto::app::preparationPool()->waitForDone();
    velto::app::networkPool()->waitForDone();
    // Several passes deliver events that were posted while earlier ones were being handled.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// GitHub as the checks see it: the answer for each token, held until the test releases it
// when asked. Checks run on workers, so requests are matched by token, not by arrival.
class ControllableGitHub {
public:
    explicit ControllableGitHub(std::shared_ptr<FakeHttpClient> client) : client_(std::move(client)) {}

    // A later call for the same token replaces its earlier answer and gate, and installs the same
    // token-matching responder on the client again.
    void answer(const std::string& token, int status, std::string body, bool held = false) {
        auto gate = std::make_shared<std::promise<void>>();
        // An answer that is not held gets a gate that is already open, so the worker's wait
        // returns at once.
        if (!held) gate->set_value();
        Answer answer{status, std::move(body), gate->get_future().share()};
        {
            const std::lock_guard lock(mutex_);
            answers_[token] = answer;
            // A null gate marks an answer that is not held, so release reports a failure for it.
            gates_[token] = held ? gate : nullptr;
        }
        // The responder captures this, so this object must outlive every request the client
        // handles.
        client_->respond([this](const HttpRequest& request) {
            Answer found;
            {
                const std::lock_guard lock(mutex_);
                const std::string authorization = request.header("Authorization").value_or("");
                // The key is the header with its first seven characters, the length of "Bearer ",
                // removed. A stored " ghp_a\n" matching the answer for "ghp_a" shows that the
                // check sends the trimmed token.
                const auto it = answers_.find(authorization.substr(std::string("Bearer ").size()));
                if (it == answers_.end()) {
                    ADD_FAILURE() << "unexpected " << authorization;
                    // An unknown token is recorded as a failure and answered with a 500, so the
                    // state under test still gets a reply.
                    return HttpReply{true, 500, ""};
                }
                // The answer is copied out so the worker waits outside the lock; otherwise
                // release, which takes the lock, could never open the gate.
                found = it->second;
            }
            // The wait result is ignored: a gate that is never released still yields its answer
            // after the patience, instead of deadlocking.
            found.released.wait_for(patience);
            return HttpReply{true, found.status, found.body};
        });
    }

    // A gate opens only once. Resetting it makes a second release of the same token a reported
    // failure.
    void release(const std::string& token) {
        const std::lock_guard lock(mutex_);
        auto it = gates_.find(token);
        if (it == gates_.end() || !it->second) {
            ADD_FAILURE() << "nothing held for " << token;
            return;
        }
        // Opening the promise wakes every worker waiting on that token's shared future.
        it->second->set_value();
        it->second.reset();
    }

private:
    // A shared future lets each copied Answer wait on the same gate.
    struct Answer {
        int status = 0;
        std::string body;
        std::shared_future<void> released;
    };
    std::shared_ptr<FakeHttpClient> client_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::shared_ptr<std::promise<void>>> gates_;
};

class GitHubConnectionTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so workers that use the fake client or
    // ControllableGitHub finish first.
    ~GitHubConnectionTest() override {
        // Nothing may still be waiting for a release when the fixture goes.
        settle();
    }

    // Called once per test. A token the test needs must be stored before this, because it is read
    // in while the state starts up.
    AppState& start() {
        state = std::make_unique<AppState>(AppStateDependencies{
            .services = services.services(),
            .secrets = keyring,
            .preferences = AppPreferences(config.path()),
            .scheduler = scheduler,
            .taskbar = nullptr,
            .loadWorkspace = [](const std::string&) { return PromptLoad{}; },
            .gitHub = std::make_shared<GitHubService>(keyring, "http://127.0.0.1:9", client),
        });
        // The stored token arrives from the keyring before anything is observed.
        testing::awaitKeyring(*state);
        // The order observers hear of the connection's fields.
        QObject::connect(&state->sharing(), &GitHubSharingState::githubTokenChanged,
                         [this] { changes.push_back("token"); });
        // The flag is read inside the handler, so the record shows the value after the change.
        QObject::connect(&state->sharing(), &GitHubSharingState::isGitHubConnectedChanged, [this] {
            changes.push_back(state->sharing().isGitHubConnected() ? "connected" : "disconnected");
        });
        QObject::connect(&state->sharing(), &GitHubSharingState::githubUsernameChanged, [this] {
            // "(none)" records a username that was cleared.
            changes.push_back("username " + state->sharing().githubUsername().value_or("(none)"));
        });
        return *state;
    }

    // Writes straight into the fake's map by service and account name. storedToken reads through
    // the app's constant, so a mismatch between the two shows up as a missing token.
    void storeToken(const std::string& token) { keyring->items[{"Velto", "github_pat"}] = token; }
    std::optional<std::string> storedToken() const { return keyring->item(keyringAccount::gitHubToken); }

    TempDir config;
    TempDir workspace{};
    testing::ManualScheduler scheduler;
    testing::FakeServices services;
    std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
    // Declared after client, which it uses. The state is declared later, so it is destroyed before
    // both.
    ControllableGitHub github{client};
    std::unique_ptr<AppState> state;
    std::vector<std::string> changes;

    void SetUp() override {
        // Points the app's workspace path at a fresh temporary directory before each test body
        // calls start.
        config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
    }
};

TEST_F(GitHubConnectionTest, StartWithoutATokenChecksNothing) {
    AppState& app = start();
    scheduler.runDue();
    settle();
    // With no stored token, running the due work sends no request.
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_EQ(app.sharing().githubToken(), "");
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    EXPECT_FALSE(app.sharing().githubUsername());
}

TEST_F(GitHubConnectionTest, StartWithAnAcceptedTokenConnectsAfterTheCheck) {
    storeToken(" ghp_a\n");
    github.answer("ghp_a", 200, userReply("octo"));
    AppState& app = start();
    // githubToken keeps the stored value untrimmed. The check that follows is answered under the
    // trimmed key.
    EXPECT_EQ(app.sharing().githubToken(), " ghp_a\n");
    EXPECT_FALSE(app.sharing().isGitHubConnected());  // not before the check has run
    // The start-up check only runs once the manual scheduler is told to run due work.
    scheduler.runDue();
    ASSERT_TRUE(runEventsUntil([&] { return app.sharing().githubUsername().has_value(); }));
    EXPECT_TRUE(app.sharing().isGitHubConnected());
    EXPECT_EQ(app.sharing().githubUsername(), "octo");
    // There is no "token" entry, because the token was loaded before the observers were connected.
    EXPECT_EQ(changes, (std::vector<std::string>{"connected", "username octo"}));
}

TEST_F(GitHubConnectionTest, AnEmptyStoredTokenIsCheckedWithoutARequest) {
    storeToken("");
    AppState& app = start();
    scheduler.runDue();
    settle();
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    // An empty token yields no request and no change signal at all.
    EXPECT_TRUE(changes.empty());
}

TEST_F(GitHubConnectionTest, ARejectedStoredTokenStaysStoredAndSilent) {
    storeToken("ghp_old");
    github.answer("ghp_old", 401, "{}");
    AppState& app = start();
    app.setErrorMessage("earlier");
    // The test calls validate directly instead of going through the scheduler.
    ASSERT_TRUE(await(app.sharing().validateGitHubToken()));
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    EXPECT_EQ(app.sharing().githubToken(), "ghp_old");
    EXPECT_EQ(storedToken(), "ghp_old");
    // A 401 on the stored token leaves the earlier error text untouched.
    EXPECT_EQ(app.errorMessage(), "earlier");
}

TEST_F(GitHubConnectionTest, SavingStoresTheTokenAsTypedAndChecksItTrimmed) {
    github.answer("ghp_new", 200, userReply("octo"));
    AppState& app = start();
    app.sharing().setGithubToken(" ghp_new ");
    ASSERT_TRUE(await(app.sharing().saveGitHubToken()));
    // Stored with its padding, while the check went out as "ghp_new".
    EXPECT_EQ(storedToken(), " ghp_new ");
    EXPECT_EQ(client->requestCount(), 1u);
    EXPECT_TRUE(app.sharing().isGitHubConnected());
    EXPECT_EQ(app.sharing().githubUsername(), "octo");
    EXPECT_EQ(changes, (std::vector<std::string>{"token", "connected", "username octo"}));
}

TEST_F(GitHubConnectionTest, SavingABlankTokenDeletesItAndDisconnectsWithoutARequest) {
    storeToken("ghp_a");
    github.answer("ghp_a", 200, userReply("octo"));
    AppState& app = start();
    ASSERT_TRUE(await(app.sharing().validateGitHubToken()));
    ASSERT_TRUE(app.sharing().isGitHubConnected());

    app.sharing().setGithubToken("  ");
    ASSERT_TRUE(await(app.sharing().saveGitHubToken()));
    EXPECT_FALSE(storedToken());
    // The count is still 1 from the first validation, so a blank save sends nothing.
    EXPECT_EQ(client->requestCount(), 1u);
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    EXPECT_FALSE(app.sharing().githubUsername());
}

TEST_F(GitHubConnectionTest, AKeyringFailureWhileSavingChangesOnlyTheErrorText) {
    AppState& app = start();
    app.sharing().setGithubToken("ghp_secret_value");
    keyring->failWith = -25293;
    ASSERT_TRUE(await(app.sharing().saveGitHubToken()));
    // The error text carries the keyring's status code.
    EXPECT_EQ(app.errorMessage(), "Keyring error: -25293");
    EXPECT_EQ(client->requestCount(), 0u);
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    // A failed save leaves the typed text in place.
    EXPECT_EQ(app.sharing().githubToken(), "ghp_secret_value");
}

TEST_F(GitHubConnectionTest, DisconnectingEmptiesTheTokenThenTheConnectionThenTheName) {
    storeToken("ghp_a");
    github.answer("ghp_a", 200, userReply("octo"));
    AppState& app = start();
    ASSERT_TRUE(await(app.sharing().validateGitHubToken()));
    changes.clear();

    ASSERT_TRUE(await(app.sharing().disconnectGitHub()));
    EXPECT_FALSE(storedToken());
    // Signals come in this order: the token, then the connection, then the username.
    EXPECT_EQ(changes, (std::vector<std::string>{"token", "disconnected", "username (none)"}));

    // Already gone: still a success.
    app.sharing().setGithubToken("typed");
    ASSERT_TRUE(await(app.sharing().disconnectGitHub()));
    EXPECT_EQ(app.sharing().githubToken(), "");
    // errorMessage is optional, and a disconnect with nothing stored leaves it unset.
    EXPECT_FALSE(app.errorMessage());
}

TEST_F(GitHubConnectionTest, AKeyringFailureWhileDisconnectingKeepsTheConnection) {
    storeToken("ghp_a");
    github.answer("ghp_a", 200, userReply("octo"));
    AppState& app = start();
    ASSERT_TRUE(await(app.sharing().validateGitHubToken()));

    keyring->failWith = -25293;
    ASSERT_TRUE(await(app.sharing().disconnectGitHub()));
    EXPECT_EQ(app.errorMessage(), "Keyring error: -25293");
    // A failed delete keeps the connection, the username and the token.
    EXPECT_TRUE(app.sharing().isGitHubConnected());
    EXPECT_EQ(app.sharing().githubUsername(), "octo");
    EXPECT_EQ(app.sharing().githubToken(), "ghp_a");
}

// The start-up check (up to a minute) finishes after the user pressed Disconnect: the
// state must not claim a connection with no token stored.
TEST_F(GitHubConnectionTest, AStartUpCheckThatEndsAfterADisconnectIsDropped) {
    storeToken("ghp_a");
    github.answer("ghp_a", 200, userReply("octo"), /*held=*/true);
    AppState& app = start();
    scheduler.runDue();
    // Waiting for the request count makes sure the check is in flight and held before the
    // disconnect.
    ASSERT_TRUE(runEventsUntil([&] { return client->requestCount() == 1; }));

    ASSERT_TRUE(await(app.sharing().disconnectGitHub()));
    EXPECT_FALSE(storedToken());

    github.release("ghp_a");
    settle();
    // The check's success arrived after the disconnect and was ignored.
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    EXPECT_FALSE(app.sharing().githubUsername());
    EXPECT_EQ(app.sharing().githubToken(), "");
}

// A valid old token's check finishes after a newer, rejected token's: the newer decides.
TEST_F(GitHubConnectionTest, AnOlderTokensCheckNeverOverridesANewerOnes) {
    github.answer("ghp_old", 200, userReply("old-user"), /*held=*/true);
    github.answer("ghp_new", 401, "{}");
    AppState& app = start();

    app.sharing().setGithubToken("ghp_old");
    const QFuture<void> first = app.sharing().saveGitHubToken();
    // The old token's check is held until after the new token's rejection.
    ASSERT_TRUE(runEventsUntil([&] { return client->requestCount() == 1; }));

    app.sharing().setGithubToken("ghp_new");
    ASSERT_TRUE(await(app.sharing().saveGitHubToken()));
    EXPECT_FALSE(app.sharing().isGitHubConnected());

    github.release("ghp_old");
    ASSERT_TRUE(await(first));
    EXPECT_EQ(storedToken(), "ghp_new");
    EXPECT_FALSE(app.sharing().isGitHubConnected());
    EXPECT_FALSE(app.sharing().githubUsername());
    // No "connected" entry appears at any point, so the old success was never applied, even
    // briefly.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "connected"), 0);
}

// Two saves in quick succession reach the keyring in the order they were made, and only
// the last one's check shows.
TEST_F(GitHubConnectionTest, QuickSavesStoreTheLastToken) {
    github.answer("ghp_1", 200, userReply("one"), /*held=*/true);
    github.answer("ghp_2", 200, userReply("two"), /*held=*/true);
    AppState& app = start();
    std::vector<QFuture<void>> saves;
    app.sharing().setGithubToken("ghp_1");
    saves.push_back(app.sharing().saveGitHubToken());
    app.sharing().setGithubToken("ghp_2");
    saves.push_back(app.sharing().saveGitHubToken());
    ASSERT_TRUE(runEventsUntil([&] { return client->requestCount() == 2; }));
    // Releasing the checks in reverse order makes the first save's check finish last.
    github.release("ghp_2");
    ASSERT_TRUE(await(saves[1]));
    github.release("ghp_1");
    ASSERT_TRUE(await(saves[0]));
    EXPECT_EQ(storedToken(), "ghp_2");
    // Exactly two keyring writes, made in the order the saves were made.
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"save github_pat", "save github_pat"}));
    // The last save's result shows, even though the first save's check finished later.
    EXPECT_EQ(app.sharing().githubUsername(), "two");
}

}  // namespace
}  // namespace velto::app
