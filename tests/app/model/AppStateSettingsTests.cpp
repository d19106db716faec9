// The settings snapshots the sheets and a D-Bus run read of the application state, and the
// keyring calls behind the keys, off the UI thread.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/AppStateSettings.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/integration/RunPromptIntent.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ProviderSettingsPrinter.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using velto::testing::TempDir;

// What a new prompt's creation, built on a worker as New Prompt builds it, names as its
// provider, or the error it ends with.
QFuture<std::string> providerMadeOnAWorker(newprompt::ScaffoldProviderMaker maker) {
    return QtConcurrent::run([maker = std::move(maker)]() -> std::string {
        try {
            return maker().provider->name();
        } catch (const std::exception& error) {
            return error.what();
        }
    });
}

struct StateFixture {
    StateFixture() {
        config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
        state = std::make_unique<AppState>(AppStateDependencies{.services = services.services(),
                                                                .secrets = std::make_shared<testing::FakeSecretStore>(),
                                                                .preferences = AppPreferences(config.path()),
                                                                .scheduler = scheduler,
                                                                .taskbar = nullptr,
                                                                .defaultPromptsFolders = {}});
        testing::awaitKeyring(*state);
    }

    TempDir config;
    TempDir workspace;
    testing::ManualScheduler scheduler;
    NotificationCenter notifications{scheduler};
    testing::FakeServices services;
    UserActivityCenter activities;
    std::unique_ptr<AppState> state;
    AppContext context() { return AppContext{*state, notifications, scheduler, &activities}; }
};

TEST(AppStateSettings, SnapshotsCarryEverySettingAsStored) {
    StateFixture fixture;
    AppState& state = *fixture.state;
    state.providerSettings().setProviderSelection(LLMProviderSelection::anthropic);
    state.providerSettings().setOpenAIKey(" sk-open ");
    state.providerSettings().setText(prefkey::openaiModel, " gpt-4o ");
    state.providerSettings().setAnthropicKey("sk-ant");
    state.providerSettings().setText(prefkey::anthropicModel, "claude-x");
    state.providerSettings().setText(prefkey::ollamaModel, "llama-x");
    state.providerSettings().setText(prefkey::ollamaBaseURL, "host:11434");
    state.setAllowTribeRunHistory(true);

    const ProviderSettings expected{.providerSelection = LLMProviderSelection::anthropic,
                                    .openAIKey = " sk-open ",
                                    .openAIModel = " gpt-4o ",
                                    .anthropicKey = "sk-ant",
                                    .anthropicModel = "claude-x",
                                    .ollamaModel = "llama-x",
                                    .ollamaBaseURL = "host:11434"};
    EXPECT_EQ(providerSettingsOf(state.providerSettings()), expected);
    const RunRecordingSettings recording = recordingSettingsOf(state);
    EXPECT_EQ(recording.workspacePath, fixture.workspace.path().string());
    EXPECT_TRUE(recording.allowTribeRunHistory);
}

// The sheets and a D-Bus run read their settings the same way, each from its own source:
// the sheets take what the state holds, saved or not; a D-Bus run takes what is saved.
TEST(AppStateSettings, SheetsSeeUnsavedEditsWhileADBusRunSeesTheSavedSettings) {
    StateFixture fixture;
    AppState& state = *fixture.state;
    ProviderSettingsState& provider = state.providerSettings();
    provider.setProviderSelection(LLMProviderSelection::ollama);
    provider.saveProviderSelection();
    provider.setText(prefkey::ollamaModel, " saved ");
    provider.saveText(prefkey::ollamaModel);
    provider.setText(prefkey::ollamaModel, "typed");  // not saved
    provider.setText(prefkey::openaiModel, " ");      // blank and not saved

    const ProviderSettings sheets = providerSettingsOf(provider);
    EXPECT_EQ(sheets.ollamaModel, "typed");
    EXPECT_EQ(sheets.openAIModel, " ");
    EXPECT_EQ(sheets.ollamaBaseURL, "http://127.0.0.1:11434");

    testing::FakeSecretStore secrets;
    const ProviderSettings dbus = intentProviderSettings(AppPreferences(fixture.config.path()), secrets);
    EXPECT_EQ(dbus.providerSelection, LLMProviderSelection::ollama);
    EXPECT_EQ(dbus.ollamaModel, "saved");
    EXPECT_EQ(dbus.openAIModel, "");
    EXPECT_EQ(dbus.ollamaBaseURL, "");
    EXPECT_EQ(makeProvider(dbus).options.model, "saved");
    EXPECT_EQ(makeProvider(sheets).options.model, "typed");
}

// --- The keyring, off the UI thread --------------------------------------------------------
// A held fake keyring stands for one behind an unlock prompt nobody has answered yet: every
// call waits until the test releases it.

class HeldKeyring : public ::testing::Test {
protected:
    HeldKeyring() {
        harness.storeWorkspace(workspace.path());
        harness.secrets->items[{"Velto", "openai_api_key"}] = "sk-stored";
        harness.secrets->items[{"Velto", "anthropic_api_key"}] = "sk-ant-stored";
        harness.secrets->items[{"Velto", "github_pat"}] = "ghp_stored";
        harness.secrets->hold();
    }
    ~HeldKeyring() override { harness.secrets->release(); }

    // Until `calls` keyring calls wait in the held keyring.
    void awaitWaiting(int calls) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return harness.secrets->waiting() == calls; }, 10000));
    }

    testing::AppStateHarness harness;
    TempDir workspace;
};

TEST_F(HeldKeyring, TheStateStartsWithoutWaitingAndTheKeysArriveThroughTheEventLoop) {
    auto state = harness.makeState();
    awaitWaiting(1);
    EXPECT_EQ(state->providerSettings().openAIKey(), "");
    EXPECT_EQ(state->sharing().githubToken(), "");
    EXPECT_FALSE(state->providerSettings().providerKeys()->known());
    QSignalSpy openAIArrived(&state->providerSettings(), &ProviderSettingsState::openAIKeyChanged);

    // A key typed while the keyring does not answer: stored after the reads asked before it,
    // and the read's older answer does not undo the typing.
    state->providerSettings().setAnthropicKey("sk-ant-typed");
    state->providerSettings().saveAnthropicKey();
    EXPECT_EQ(state->providerSettings().anthropicKey(), "sk-ant-typed");

    harness.secrets->release();
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-stored");
    EXPECT_EQ(openAIArrived.count(), 1);
    EXPECT_EQ(state->providerSettings().anthropicKey(), "sk-ant-typed");
    EXPECT_EQ(harness.secrets->item("anthropic_api_key"), "sk-ant-typed");
    EXPECT_EQ(state->sharing().githubToken(), "ghp_stored");
    ASSERT_TRUE(state->providerSettings().providerKeys()->known());
    EXPECT_EQ(state->providerSettings().providerKeys()->wait()->openAI, "sk-stored");
    EXPECT_EQ(state->providerSettings().providerKeys()->wait()->anthropic, "sk-ant-typed");
}

// A key is stored only when its editing ends: one typed while the start's read still waits,
// and not stored yet, is not undone by the read's answer, and what the keyring holds is told
// by the read until a write succeeds.
TEST_F(HeldKeyring, AKeyTypedButNotYetStoredOutlivesTheReadsAnswer) {
    auto state = harness.makeState();
    awaitWaiting(1);
    EXPECT_EQ(state->providerSettings().keyringItemStatus(keyringAccount::openAIKey), KeyringItemStatus::unknown);
    state->providerSettings().setOpenAIKey("sk-typ");
    harness.secrets->release();
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-typ");
    EXPECT_EQ(state->providerSettings().anthropicKey(), "sk-ant-stored");
    EXPECT_EQ(state->providerSettings().keyringItemStatus(keyringAccount::openAIKey), KeyringItemStatus::stored);
    EXPECT_EQ(harness.secrets->item("openai_api_key"), "sk-stored");

    state->providerSettings().setAnthropicKey("  ");
    state->providerSettings().saveAnthropicKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->providerSettings().keyringItemStatus(keyringAccount::anthropicKey), KeyringItemStatus::absent);
    EXPECT_EQ(state->sharing().keyringItemStatus(keyringAccount::gitHubToken), KeyringItemStatus::stored);
}

// The application closes the queue before it is taken down: a call still running then
// hands nothing to the event loop, which may already be gone.
TEST_F(HeldKeyring, ACallThatEndsAfterTheQueueClosedHandsNothingBack) {
    auto state = harness.makeState();
    awaitWaiting(1);
    state->keyring()->close();
    harness.secrets->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.secrets->reads >= 1 && harness.secrets->waiting() == 0; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(state->providerSettings().openAIKey(), "");
    EXPECT_EQ(state->providerSettings().anthropicKey(), "");
    EXPECT_EQ(state->sharing().githubToken(), "");
    EXPECT_FALSE(state->keyring()->deliverer()([] {}));
}

TEST_F(HeldKeyring, WritesLandInTheOrderAskedAndTheirOutcomeComesLater) {
    auto state = harness.makeState();
    harness.secrets->release();
    testing::awaitKeyring(*state);
    harness.secrets->hold();

    // Key presses while the first write waits for the prompt: the presses queued behind it
    // end in one write of the last text, which never lands before the first one.
    state->providerSettings().setOpenAIKey("a");
    state->providerSettings().saveOpenAIKey();
    awaitWaiting(1);
    for (const char* typed : {"ab", "", "abc"}) {
        state->providerSettings().setOpenAIKey(typed);
        state->providerSettings().saveOpenAIKey();
    }
    harness.secrets->release();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->saved, (std::vector<std::string>{"a", "abc"}));
    EXPECT_EQ(harness.secrets->item("openai_api_key"), "abc");
    EXPECT_EQ(state->providerSettings().openAIKey(), "abc");

    // A refusal reaches the section and errorMessage only through the event loop.
    harness.secrets->failWith = 9;
    harness.secrets->failDetail = "prompt dismissed";
    state->providerSettings().setAnthropicKey("sk-x");
    state->providerSettings().saveAnthropicKey();
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->errorMessage(), "Keyring error: 9 (prompt dismissed)");
    EXPECT_EQ(state->providerSettings().keyringWriteFailure(keyringAccount::anthropicKey),
              "Keyring error: 9 (prompt dismissed)");
    EXPECT_FALSE(state->providerSettings().keyringWriteFailure(keyringAccount::openAIKey).has_value());
}

TEST_F(HeldKeyring, ARunOrACreationStartedBeforeTheKeysArriveWaitsForItsKey) {
    auto state = harness.makeState();
    NotificationCenter notifications(harness.scheduler);
    const AppContext context{*state, notifications, harness.scheduler};
    const RunSheetContext run = runSheetContext(context);
    const ProviderSettings settings = run.providerSettings();
    ASSERT_EQ(settings.openAIKey, "");
    // Built on a worker, as a run builds its provider.
    QFuture<std::string> built = QtConcurrent::run([factory = run.providerFactory, settings]() -> std::string {
        try {
            return factory(settings).provider->name();
        } catch (const std::exception& error) {
            return error.what();
        }
    });
    // A new prompt's creation likewise: its settings are read now, its provider made on the
    // worker once the key is there.
    QFuture<std::string> created = providerMadeOnAWorker(newPromptEnvironment(context).makeProvider());
    awaitWaiting(1);
    harness.secrets->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.isFinished() && created.isFinished(); }, 10000));
    EXPECT_EQ(built.result(), "openai");
    EXPECT_EQ(created.result(), "openai");

    // Ollama needs no key and never waits; a state that went away releases a waiting run.
    ProviderKeys never;
    ProviderSettings ollama;
    ollama.providerSelection = LLMProviderSelection::ollama;
    EXPECT_EQ(withProviderKeys(ollama, never), ollama);
    never.close();
    EXPECT_EQ(withProviderKeys(settings, never), settings);
}

// A locked keyring at start: the three reads ask for one unlock, and its Cancel answers them
// all, each item then unreadable and the keys known (empty), so runs go on.
TEST_F(HeldKeyring, OneCancelledUnlockAtStartAnswersEveryRead) {
    harness.secrets->readsAs = SecretLookup::Outcome::locked;
    auto state = harness.makeState();
    awaitWaiting(1);
    harness.secrets->release();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->reads, 1);
    for (const std::string_view account : {keyringAccount::openAIKey, keyringAccount::anthropicKey}) {
        EXPECT_EQ(state->providerSettings().keyringItemStatus(account), KeyringItemStatus::unreadable) << account;
    }
    EXPECT_EQ(state->sharing().keyringItemStatus(keyringAccount::gitHubToken), KeyringItemStatus::unreadable);
    ASSERT_TRUE(state->providerSettings().providerKeys()->known());
    EXPECT_EQ(state->providerSettings().providerKeys()->wait()->openAI, "");
}

// An unlock refused at start: a run from a sheet, or a new prompt's creation, says that the
// keyring stayed locked, not that the key is missing, and asks for the unlock again, waiting
// for its answer; once the keyring gives the key, the run has it, Settings shows it, and
// later runs ask nothing more.
TEST_F(HeldKeyring, ARunAfterARefusedUnlockSaysTheKeyringStayedLockedAndAsksAgain) {
    harness.secrets->readsAs = SecretLookup::Outcome::locked;
    auto state = harness.makeState();
    awaitWaiting(1);
    harness.secrets->release();
    testing::awaitKeyring(*state);
    ASSERT_EQ(harness.secrets->reads, 1);
    NotificationCenter notifications(harness.scheduler);
    const AppContext context{*state, notifications, harness.scheduler};
    const RunSheetContext run = runSheetContext(context);
    // Built on a worker, as a run builds its provider, from the settings read at its start.
    const auto startRun = [&run] {
        return QtConcurrent::run([factory = run.providerFactory, settings = run.providerSettings()]() -> std::string {
            try {
                return factory(settings).provider->name();
            } catch (const std::exception& error) {
                return error.what();
            }
        });
    };
    const std::string locked =
        "The keyring stayed locked, so the OpenAI API key could not be read. Unlock it and try again.";

    harness.secrets->hold();
    QFuture<std::string> refused = startRun();
    QFuture<std::string> created = providerMadeOnAWorker(newPromptEnvironment(context).makeProvider());
    awaitWaiting(1);
    QTest::qWait(50);
    EXPECT_FALSE(refused.isFinished()) << "the run went on without waiting for the unlock";
    harness.secrets->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.isFinished() && created.isFinished(); }, 10000));
    EXPECT_EQ(refused.result(), locked);
    EXPECT_EQ(created.result(), locked);
    EXPECT_EQ(harness.secrets->reads, 2) << "one unlock asked for both";

    harness.secrets->readsAs.reset();
    QFuture<std::string> unlocked = startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked.isFinished(); }, 10000));
    EXPECT_EQ(unlocked.result(), "openai");
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-stored");
    EXPECT_EQ(state->providerSettings().keyringItemStatus(keyringAccount::openAIKey), KeyringItemStatus::stored);
    const int reads = harness.secrets->reads;
    QFuture<std::string> later = startRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isFinished(); }, 10000));
    EXPECT_EQ(later.result(), "openai");
    EXPECT_EQ(harness.secrets->reads, reads);
}

// Reads waiting together ask the keyring once; one that finds it locked answers every read
// then waiting, but one behind a call of its own item, which may unlock or change it.
TEST(KeyringQueue, ReadsWaitingTogetherAskOnceAndALockedKeyringAnswersThemAll) {
    auto store = std::make_shared<testing::FakeSecretStore>();
    store->items[{"Velto", "a"}] = "text of a";
    auto queue = std::make_shared<KeyringQueue>(store);
    std::mutex mutex;
    std::vector<std::string> answers;
    const auto record = [&](std::string name) {
        return [&, name](const SecretLookup& found) {
            const std::lock_guard lock(mutex);
            answers.push_back(name + ": " + (found.outcome == SecretLookup::Outcome::found    ? found.text
                                             : found.outcome == SecretLookup::Outcome::locked ? "locked"
                                                                                               : "other"));
        };
    };
    const auto answered = [&](std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return answers.size() == count;
            },
            10000);
    };

    store->hold();
    queue->enqueueRead(keyringService, "a", record("first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->waiting() == 1; }, 10000));
    queue->enqueueRead(keyringService, "a", record("second"));
    queue->enqueueRead(keyringService, "a", record("third"));
    store->release();
    ASSERT_TRUE(answered(3));
    EXPECT_EQ(answers, (std::vector<std::string>{"first: text of a", "second: text of a", "third: text of a"}));
    EXPECT_EQ(store->reads, 2) << "the reads that waited together asked once";

    answers.clear();
    store->readsAs = SecretLookup::Outcome::locked;
    store->hold();
    queue->enqueueRead(keyringService, "a", record("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->waiting() == 1; }, 10000));
    queue->enqueueRead(keyringService, "b", record("b"));
    queue->enqueueWrite("c", [](SecretStore& keyring) { keyring.save("new", keyringService, "c"); });
    queue->enqueueRead(keyringService, "c", record("c"));
    queue->enqueueRead(keyringService, "d", record("d"));
    store->release();
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(answers, (std::vector<std::string>{"a: locked", "b: locked", "d: locked", "c: locked"}));
    EXPECT_EQ(store->reads, 4) << "the Cancel answered the reads waiting but the one behind a write of its item";
    EXPECT_EQ(store->saved, std::vector<std::string>{"new"});
}

// Every keyring call, from any thread, in one order; a closed queue releases its callers.
TEST(KeyringQueue, CallsFromWorkersTakeTheirTurnAndACloseReleasesThem) {
    auto store = std::make_shared<testing::FakeSecretStore>();
    auto queue = std::make_shared<KeyringQueue>(store);
    EXPECT_EQ(KeyringQueue::over(queue), queue);

    // A later write of an item never takes the place of an earlier one across a read of it.
    store->hold();
    queue->enqueueWrite("k", [](SecretStore& keyring) { keyring.save("first", keyringService, "k"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->waiting() == 1; }, 10000));
    queue->enqueueWrite("k", [](SecretStore& keyring) { keyring.save("second", keyringService, "k"); });
    std::optional<std::string> seen;
    queue->enqueue("k", [&seen](SecretStore& keyring) { seen = keyring.read(keyringService, "k"); });
    queue->enqueueWrite("k", [](SecretStore& keyring) { keyring.save("third", keyringService, "k"); });
    queue->enqueueWrite("k", [](SecretStore& keyring) { keyring.save("fourth", keyringService, "k"); });
    store->release();
    // A worker's call waits for its turn.
    std::optional<std::string> last;
    std::thread reader([&] { last = queue->read(keyringService, "k"); });
    reader.join();
    EXPECT_EQ(seen, "second");
    EXPECT_EQ(last, "fourth");
    EXPECT_EQ(store->saved, (std::vector<std::string>{"first", "second", "fourth"}));

    store->hold();
    queue->enqueue("k", [](SecretStore& keyring) { keyring.read(keyringService, "k"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->waiting() == 1; }, 10000));
    std::optional<std::string> closedRead{"unset"};
    std::string closedSave;
    std::thread waiting([&] {
        closedRead = queue->read(keyringService, "k");
        try {
            queue->save("fifth", keyringService, "k");
        } catch (const KeychainError& error) {
            closedSave = error.what();
        }
    });
    queue->close();
    waiting.join();
    EXPECT_EQ(closedRead, std::nullopt);
    EXPECT_EQ(closedSave, "Keyring error: -1 (the keyring was closed)");
    store->release();
    EXPECT_EQ(store->item("k"), "fourth");
}

}  // namespace
}  // namespace velto::app
