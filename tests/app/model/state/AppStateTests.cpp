#include <sys/stat.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>

#include "app/model/AppStateSettings.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/CapturedOutput.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::AppStateHarness;
using velto::testing::ScopedEnvironment;
using velto::testing::TempDir;

class AppStateTest : public ::testing::Test {
protected:
    AppStateTest() { harness.storeWorkspace(workspace.path()); }

    AppStateHarness harness;
    TempDir workspace;
};

// --- Start-up ----------------------------------------------------------------------------

TEST(AppStateStartTest, FirstStartSetsAndSeedsTheDefaultWorkspaceAfterTheConstructor) {
    TempDir temp;
    ScopedEnvironment environment;
    environment.set("VELTO_WORKSPACE", (temp / "Velto").string());
    AppStateHarness harness;
    harness.defaultPromptsFolders = {temp / "missing", temp / "defaults"};
    temp.write("defaults/one.velto.md", testing::promptfileText(1, "One"));
    temp.write("defaults/two.velto.md", testing::promptfileText(2, "Two"));

    auto state = harness.makeState();
    EXPECT_EQ(state->workspacePath(), (temp / "Velto").string());
    EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), (temp / "Velto").string());
    // Making the folder, seeding and loading wait for the scheduler: the folder is made in its
    // line, off the UI thread.
    EXPECT_FALSE(fs::exists(temp / "Velto"));
    EXPECT_FALSE(state->isLoading());

    EXPECT_EQ(state->providerSettings().text(prefkey::openaiModel), "gpt-4o-mini");
    EXPECT_EQ(state->providerSettings().text(prefkey::anthropicModel), "claude-3-5-sonnet-latest");
    EXPECT_EQ(state->providerSettings().text(prefkey::ollamaModel), "llama3.2");
    EXPECT_EQ(state->providerSettings().text(prefkey::ollamaBaseURL), "http://127.0.0.1:11434");
    EXPECT_EQ(state->providerSettings().providerSelection(), LLMProviderSelection::openai);
    EXPECT_FALSE(state->showDockIcon());
    EXPECT_FALSE(state->allowTribeRunHistory());
    EXPECT_TRUE(state->sharing().defaultSecretGists());
    EXPECT_FALSE(state->sharing().allowHighConfidentialitySharing());
    EXPECT_EQ(state->settingsTabSelection(), SettingsTab::ai);
    EXPECT_EQ(state->providerSettings().openAIKey(), "");
    EXPECT_EQ(state->sharing().githubToken(), "");
    EXPECT_FALSE(harness.preferences().store().contains(prefkey::provider));

    harness.scheduler.runDue();
    EXPECT_TRUE(state->isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));
    ASSERT_EQ(state->prompts().size(), 2u);
    EXPECT_EQ(state->prompts()[0].title, "One");
    EXPECT_TRUE(fs::exists(temp / "Velto" / "two.velto.md"));
    EXPECT_EQ(harness.desktopSearch->lists.size(), 1u);
}

TEST(AppStateStartTest, ABlankSavedWorkspaceCountsAsNone) {
    TempDir temp;
    ScopedEnvironment environment;
    environment.set("VELTO_WORKSPACE", (temp / "Default").string());
    for (const char* blank : {R"("")", R"("   ")", R"(" \t\n ")"}) {
        AppStateHarness harness;
        harness.storePreferences(std::string(R"({"velto.workspacePath": )") + blank + "}");
        auto state = harness.makeState();
        EXPECT_EQ(state->workspacePath(), (temp / "Default").string()) << blank;
        EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), (temp / "Default").string());
    }
}

TEST(AppStateStartTest, ASavedWorkspaceIsUsedAsStoredAndNothingIsCreated) {
    TempDir temp;
    AppStateHarness harness;
    harness.defaultPromptsFolders = {fs::path(VELTO_SOURCE_DIR) / "Resources" / "Prompts"};
    const std::string gone = (temp / "gone" / "").string();  // kept with its trailing slash
    harness.storeWorkspace(gone);
    auto state = harness.makeState();
    EXPECT_EQ(state->workspacePath(), gone);
    EXPECT_FALSE(fs::exists(temp / "gone"));
    EXPECT_EQ(harness.scheduler.pending(), 1u);
    EXPECT_FALSE(state->isLoading());

    // The queued load finds the folder missing, and makes and seeds nothing: a drive not
    // mounted yet must not get a folder of that name at its mount point.
    harness.scheduler.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(state->isWorkspaceMissing());
    EXPECT_FALSE(fs::exists(temp / "gone"));
}

TEST_F(AppStateTest, SavedSettingsAndKeysAreRead) {
    AppPreferences preferences = harness.preferences();
    preferences.store().set(prefkey::openaiModel, "");         // empty: the default stays
    preferences.store().set(prefkey::anthropicModel, "   ");   // spaces: used as stored
    preferences.store().set(prefkey::ollamaModel, " qwen ");
    preferences.store().set(prefkey::ollamaBaseURL, "http://gpu:11434");
    preferences.store().set(prefkey::allowTribeRunHistory, true);
    preferences.store().set(prefkey::showDockIcon, true);
    preferences.store().set(prefkey::defaultSecretGists, false);
    preferences.store().set(prefkey::allowHighConfidentialitySharing, true);
    harness.secrets->items[{"Velto", "openai_api_key"}] = "sk-open";
    harness.secrets->items[{"Velto", "anthropic_api_key"}] = " sk-ant ";
    harness.secrets->items[{"Velto", "github_pat"}] = "";  // an empty stored token is a token

    auto state = harness.makeState();
    EXPECT_EQ(state->providerSettings().text(prefkey::openaiModel), "gpt-4o-mini");
    EXPECT_EQ(state->providerSettings().text(prefkey::anthropicModel), "   ");
    EXPECT_EQ(state->providerSettings().text(prefkey::ollamaModel), " qwen ");
    EXPECT_EQ(state->providerSettings().text(prefkey::ollamaBaseURL), "http://gpu:11434");
    EXPECT_TRUE(state->allowTribeRunHistory());
    EXPECT_TRUE(state->showDockIcon());
    EXPECT_FALSE(state->sharing().defaultSecretGists());
    EXPECT_TRUE(state->sharing().allowHighConfidentialitySharing());
    // The keys and the token arrive from the keyring through the event loop.
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-open");
    EXPECT_EQ(state->providerSettings().anthropicKey(), " sk-ant ");
    EXPECT_EQ(state->sharing().githubToken(), "");
    EXPECT_FALSE(state->sharing().isGitHubConnected());
    // The constructor asked the taskbar nothing: the shell applies the stored choice.
    EXPECT_TRUE(harness.taskbar->requests.empty());
}

// --- Saving ------------------------------------------------------------------------------

// velto-app asks the keyring past its first window: nothing is read before the delay, the
// keys and the token after it.
TEST_F(AppStateTest, TheStartsKeyringReadsWaitTheirDelay) {
    harness.secrets->items[{"Velto", "openai_api_key"}] = "sk-open";
    harness.secrets->items[{"Velto", "github_pat"}] = "ghp";
    harness.keyringReadDelay = std::chrono::milliseconds(500);
    auto state = harness.makeState();
    harness.scheduler.advance(std::chrono::milliseconds(499));
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->reads, 0);
    EXPECT_EQ(state->providerSettings().openAIKey(), "");
    harness.scheduler.advance(std::chrono::milliseconds(1));
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->reads, 3);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-open");
    EXPECT_EQ(state->sharing().githubToken(), "ghp");
}

// The Settings window can be open before that delay is over, and a key typed there before
// the reads are even asked for stays, whether the keyring holds one for it or not; a key
// nobody typed arrives.
TEST_F(AppStateTest, AKeyTypedBeforeTheStartsKeyringReadsAreAskedForOutlivesTheirAnswers) {
    harness.secrets->items[{"Velto", "anthropic_api_key"}] = "sk-ant-stored";
    harness.secrets->items[{"Velto", "github_pat"}] = "ghp";
    harness.keyringReadDelay = std::chrono::milliseconds(500);
    auto state = harness.makeState();
    state->providerSettings().setOpenAIKey("sk-typed-early");
    state->providerSettings().setAnthropicKey("sk-ant-typed-early");
    harness.scheduler.advance(std::chrono::milliseconds(500));
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->reads, 3);
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-typed-early");
    EXPECT_EQ(state->providerSettings().anthropicKey(), "sk-ant-typed-early");
    EXPECT_EQ(state->sharing().githubToken(), "ghp");
}

TEST_F(AppStateTest, AKeyringFailureIsTheErrorMessage) {
    auto state = harness.makeState();
    testing::awaitKeyring(*state);
    harness.secrets->failWith = 5;
    harness.secrets->failDetail = "collection is locked";
    state->providerSettings().setOpenAIKey("sk-new");
    state->providerSettings().saveOpenAIKey();
    // The outcome comes back through the event loop.
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->errorMessage(), "Keyring error: 5 (collection is locked)");
    EXPECT_EQ(state->providerSettings().openAIKey(), "sk-new");
    state->setErrorMessage(std::nullopt);
    state->providerSettings().setAnthropicKey("");
    state->providerSettings().saveAnthropicKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(state->errorMessage(), "Keyring error: 5 (collection is locked)");
}

TEST_F(AppStateTest, ChoicesAndSwitchesAreWritten) {
    auto state = harness.makeState();
    state->providerSettings().setProviderSelection(LLMProviderSelection::ollama);
    state->providerSettings().saveProviderSelection();
    state->setAllowTribeRunHistory(true);
    state->saveAllowTribeRunHistory();
    state->sharing().setDefaultSecretGists(false);
    state->sharing().saveDefaultSecretGists();
    state->sharing().setAllowHighConfidentialitySharing(true);
    state->sharing().saveAllowHighConfidentialitySharing();
    const AppPreferences preferences = harness.preferences();
    EXPECT_EQ(preferences.string(prefkey::provider), "ollama");
    EXPECT_EQ(preferences.store().boolean(prefkey::allowTribeRunHistory), true);
    EXPECT_EQ(preferences.store().boolean(prefkey::defaultSecretGists), false);
    EXPECT_EQ(preferences.store().boolean(prefkey::allowHighConfidentialitySharing), true);
}

TEST_F(AppStateTest, TheTaskbarChoiceIsWrittenOnlyWhenTheDesktopAcceptsIt) {
    auto state = harness.makeState();
    QSignalSpy changed(state.get(), &AppState::showDockIconChanged);

    state->setShowDockIcon(true);
    state->saveShowDockIcon();
    EXPECT_EQ(harness.taskbar->requests, std::vector<bool>{true});
    EXPECT_EQ(harness.preferences().store().boolean(prefkey::showDockIcon), true);

    harness.taskbar->accept = false;
    state->setShowDockIcon(false);
    state->saveShowDockIcon();
    EXPECT_EQ(harness.taskbar->requests, (std::vector<bool>{true, false}));
    EXPECT_TRUE(state->showDockIcon());  // back where the desktop left it
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(harness.preferences().store().boolean(prefkey::showDockIcon), true);
}

// A save that fails (a full disk, a file in the way) must not look saved: each setting goes
// back to what is stored, but for the workspace, which stays in use; the failure is kept per
// setting until a save of it succeeds, and the latest is the application's settings line.
TEST_F(AppStateTest, ASaveThatFailsIsKeptAndPutsTheSettingBackUntilALaterSaveSucceeds) {
    harness.storePreferences(R"({"velto.workspacePath": ")" + workspace.path().string() +
                             R"(", "velto.ollamaModel": "llama3.2", "velto.allowTribeRunHistory": true})");
    auto state = harness.makeState();
    const std::string stored = harness.config.read("com.velto.app.json");
    // The file can no longer be replaced: a folder stands in its way.
    fs::remove(harness.config / "com.velto.app.json");
    fs::create_directories(harness.config / "com.velto.app.json");
    QSignalSpy line(state.get(), &AppState::settingsErrorMessageChanged);
    const PreferenceWrites& writes = state->preferenceWrites();
    ProviderSettingsState& provider = state->providerSettings();

    provider.setProviderSelection(LLMProviderSelection::ollama);
    provider.saveProviderSelection();
    EXPECT_EQ(provider.providerSelection(), LLMProviderSelection::openai);
    const std::string reason = "Cannot read the settings file '" + (harness.config / "com.velto.app.json").string() +
                               "': Is a directory";
    EXPECT_EQ(writes.failure(prefkey::provider), "Could not save velto.provider: " + reason);

    // Typed text stays while it is typed, and gives way to the stored text once editing ends.
    provider.setText(prefkey::ollamaModel, "llama3.1");
    provider.saveText(prefkey::ollamaModel);
    EXPECT_EQ(provider.text(prefkey::ollamaModel), "llama3.1");
    provider.restoreUnsavedText(prefkey::ollamaModel);
    EXPECT_EQ(provider.text(prefkey::ollamaModel), "llama3.2");
    EXPECT_EQ(writes.failure(prefkey::ollamaModel), "Could not save velto.ollamaModel: " + reason);

    state->setAllowTribeRunHistory(false);
    state->saveAllowTribeRunHistory();
    EXPECT_TRUE(state->allowTribeRunHistory());
    state->sharing().setAllowHighConfidentialitySharing(true);
    state->sharing().saveAllowHighConfidentialitySharing();
    EXPECT_FALSE(state->sharing().allowHighConfidentialitySharing());
    state->sharing().setDefaultSecretGists(false);
    state->sharing().saveDefaultSecretGists();
    EXPECT_TRUE(state->sharing().defaultSecretGists());
    // The taskbar follows what is stored, as it will at the next start.
    state->setShowDockIcon(true);
    state->saveShowDockIcon();
    EXPECT_FALSE(state->showDockIcon());
    EXPECT_EQ(harness.taskbar->requests, (std::vector<bool>{true, false}));

    // The workspace chosen stays in use until Velto ends.
    TempDir other;
    const QFuture<void> chosen = state->setWorkspace(other.path().string());
    harness.scheduler.runDue();
    testing::await(chosen);
    EXPECT_EQ(state->workspacePath(), other.path().string());
    EXPECT_EQ(state->settingsErrorMessage(), "Could not save velto.workspacePath: " + reason);
    EXPECT_GE(line.count(), 7);

    // A save that succeeds clears its own setting's failure only.
    fs::remove(harness.config / "com.velto.app.json");
    harness.config.write("com.velto.app.json", stored);
    provider.saveText(prefkey::ollamaModel);
    EXPECT_EQ(writes.failure(prefkey::ollamaModel), std::nullopt);
    EXPECT_TRUE(writes.failure(prefkey::provider));
    EXPECT_TRUE(state->settingsErrorMessage());
    const QFuture<void> back = state->setWorkspace(workspace.path().string());
    harness.scheduler.runDue();
    testing::await(back);
    EXPECT_EQ(state->settingsErrorMessage(), std::nullopt) << "the latest failure was mended";
}

TEST_F(AppStateTest, OpenSettingsSelectsTheTabThenBringsTheWindowUp) {
    auto state = harness.makeState();
    QSignalSpy changed(state.get(), &AppState::settingsTabSelectionChanged);
    state->openSettings(SettingsTab::sharing);
    EXPECT_EQ(state->settingsTabSelection(), SettingsTab::sharing);
    EXPECT_EQ(harness.services.settingsOpener->opened, 1);
    state->openSettings(SettingsTab::sharing);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(harness.services.settingsOpener->opened, 2);
}

TEST(AppStateNamesTest, RawValuesAndTheErrorText) {
    for (SettingsTab tab : allSettingsTabs) EXPECT_EQ(settingsTab(rawValue(tab)), tab);
    EXPECT_EQ(rawValue(SettingsTab::aboutAdvanced), "aboutAdvanced");
    EXPECT_EQ(settingsTab("Sharing"), std::nullopt);
    EXPECT_STREQ(AppStateError::workspaceNotSet().what(), "Workspace not set.");
}

// --- Change signals ------------------------------------------------------------------------

TEST_F(AppStateTest, SettersSignalOnlyARealChange) {
    auto state = harness.makeState();
    PromptDocument prompt;
    prompt.id = "00000000-0000-4000-8000-000000000001";
    prompt.title = "Caf\u00e9";
    prompt.pulseMode = "Strategy";

    QSignalSpy selected(state.get(), &AppState::selectedPromptChanged);
    state->setSelectedPrompt(std::nullopt);
    EXPECT_EQ(selected.count(), 0);
    state->setSelectedPrompt(prompt);
    PromptDocument same = prompt;
    same.title = "Cafe\u0301";  // canonically the same title
    state->setSelectedPrompt(same);
    EXPECT_EQ(selected.count(), 1);
    same.tags = {"x"};
    state->setSelectedPrompt(same);
    state->setSelectedPrompt(std::nullopt);
    EXPECT_EQ(selected.count(), 3);

    QSignalSpy prompts(state.get(), &AppState::promptsChanged);
    state->setPrompts({prompt, prompt});
    state->setPrompts({prompt, prompt});
    EXPECT_EQ(prompts.count(), 1);
    PromptDocument other = prompt;
    other.body = "changed";
    state->setPrompts({prompt, other});
    EXPECT_EQ(prompts.count(), 2);

    QSignalSpy error(state.get(), &AppState::errorMessageChanged);
    state->setErrorMessage(std::nullopt);
    state->setErrorMessage("x");
    state->setErrorMessage("x");
    EXPECT_EQ(error.count(), 1);
}

// --- Workspace selection -------------------------------------------------------------------

TEST_F(AppStateTest, ChoosingAFolderSetsItAndCancellingChangesNothing) {
    auto state = harness.makeState();
    QSignalSpy changed(state.get(), &AppState::workspacePathChanged);
    testing::await(state->selectWorkspace());
    EXPECT_EQ(harness.services.workspaceSelector->asked, 1);
    EXPECT_EQ(state->workspacePath(), workspace.path().string());
    EXPECT_EQ(changed.count(), 0);

    TempDir chosen;
    chosen.write("mine.velto.md", testing::promptfileText(7, "Mine"));
    harness.services.workspaceSelector->answer = chosen.path().string();
    const QFuture<void> done = state->selectWorkspace();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->workspacePath() == chosen.path().string(); }));
    EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), chosen.path().string());
    harness.scheduler.runDue();
    testing::await(done);
    ASSERT_EQ(state->prompts().size(), 1u);
    EXPECT_EQ(state->prompts()[0].title, "Mine");
}

TEST_F(AppStateTest, SeedingRunsOnTheWorkerBeforeTheLoad) {
    TempDir temp;
    temp.write("defaults/a.velto.md", testing::promptfileText(1, "Seeded A"));
    temp.write("defaults/b.velto.md", testing::promptfileText(2, "Seeded B"));
    harness.defaultPromptsFolders = {temp / "defaults"};
    const fs::path target = temp / "new" / "nested";

    bool seededBeforeLoad = false;
    bool offTheUiThread = false;
    QThread* uiThread = QThread::currentThread();
    const std::string targetPath = target.string();
    auto state = harness.makeState([&](const std::string& path) {
        if (path == targetPath) {
            seededBeforeLoad = fs::exists(fs::path(path) / "a.velto.md");
            offTheUiThread = QThread::currentThread() != uiThread;
        }
        return loadWorkspacePrompts(path);
    });
    harness.scheduler.runDue();  // the start-up load of the saved workspace
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));

    const QFuture<void> done = state->setWorkspace(target.string());
    // setWorkspace itself touches no file: the folder is made in its line, before the seeding.
    EXPECT_FALSE(fs::exists(target));
    harness.scheduler.runDue();
    testing::await(done);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(seededBeforeLoad);
    EXPECT_TRUE(offTheUiThread);
    ASSERT_EQ(state->prompts().size(), 2u);
    EXPECT_EQ(state->prompts()[1].title, "Seeded B");

    // A folder that already holds a Promptfile receives nothing; a file in the way is left.
    TempDir full;
    full.write("own.velto.md", testing::promptfileText(9, "Own"));
    const QFuture<void> second = state->setWorkspace(full.path().string());
    harness.scheduler.runDue();
    testing::await(second);
    EXPECT_FALSE(fs::exists(full / "a.velto.md"));
    ASSERT_EQ(state->prompts().size(), 1u);
    const fs::path file = full.write("plain.txt", "x");
    state->setWorkspace(file.string());
    EXPECT_TRUE(fs::is_regular_file(file));
}

// --- Loading -------------------------------------------------------------------------------

TEST_F(AppStateTest, PromptsLoadSortedByCodePointOfTheTitle) {
    workspace.write("b.velto.md", testing::promptfileText(1, "beta"));
    workspace.write("sub/a.velto.md", testing::promptfileText(2, "Alpha"));
    workspace.write("c.velto.md", testing::promptfileText(3, "alpha"));
    workspace.write("z.velto.md", testing::promptfileText(4, "Zeta"));
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    std::vector<std::string> titles;
    for (const PromptDocument& prompt : state->prompts()) titles.push_back(prompt.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beta"}));
    EXPECT_EQ(state->prompts()[0].filePath, (workspace / "sub" / "a.velto.md").string());
    EXPECT_TRUE(fs::exists(workspace / "cache" / "index.v1.json"));
    ASSERT_EQ(harness.desktopSearch->lists.size(), 1u);
    EXPECT_EQ(harness.desktopSearch->lists[0], state->prompts());
}

TEST_F(AppStateTest, TheResultArrivesInALaterTurnOfTheEventLoop) {
    PromptDocument ready;
    ready.title = "Ready";
    auto state = harness.makeState([ready](const std::string&) {
        PromptLoad load;
        load.prompts = {ready};
        return load;
    });
    const QFuture<void> done = state->loadPrompts();
    QThread::msleep(50);  // the work has long finished, but no event has been handled
    EXPECT_TRUE(state->isLoading());
    EXPECT_TRUE(state->prompts().empty());
    testing::await(done);
    EXPECT_FALSE(state->isLoading());
    ASSERT_EQ(state->prompts().size(), 1u);
    EXPECT_EQ(state->filteredPrompts("read", PromptSearchScope::title).size(), 1u);
}

TEST_F(AppStateTest, AFailedLoadKeepsTheListAndSaysWhy) {
    workspace.write("good.velto.md", testing::promptfileText(1, "Good"));
    std::atomic<bool> failing{false};
    auto state = harness.makeState([&failing](const std::string& path) {
        if (!failing) return loadWorkspacePrompts(path);
        PromptLoad failed;
        failed.error = "Out of memory";
        return failed;
    });
    testing::await(state->loadPrompts());
    ASSERT_EQ(state->prompts().size(), 1u);

    failing = true;
    QSignalSpy loading(state.get(), &AppState::isLoadingChanged);
    QSignalSpy prompts(state.get(), &AppState::promptsChanged);
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->errorMessage(), "Failed to load prompts: Out of memory");
    EXPECT_EQ(state->loadErrorMessage(), "Failed to load prompts: Out of memory");
    EXPECT_EQ(state->prompts().size(), 1u);
    EXPECT_EQ(prompts.count(), 0);
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(state->isLoading());

    // The next load starts by clearing the message.
    failing = false;
    QSignalSpy error(state.get(), &AppState::errorMessageChanged);
    const QFuture<void> again = state->loadPrompts();
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    testing::await(again);
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
}

// One bad Promptfile leaves the others listed; the load line names it and says why, and no
// index is written that would list the workspace without it.
TEST_F(AppStateTest, ABadPromptfileIsLeftOutAndNamedWhileTheOthersLoad) {
    workspace.write("good.velto.md", testing::promptfileText(1, "Good"));
    workspace.write("notes/other.velto.md", testing::promptfileText(2, "Other"));
    workspace.write("notes/bad.velto.md", "---\ntitle: No id\n---\nbody\n");
    auto state = harness.makeState();
    velto::testing::captureOutput([&] { testing::await(state->loadPrompts()); });
    const std::string line = "Failed to load prompts: notes/bad.velto.md: Missing required field: 'id'";
    EXPECT_EQ(state->errorMessage(), line);
    EXPECT_EQ(state->loadErrorMessage(), line);
    ASSERT_EQ(state->prompts().size(), 2u);
    EXPECT_EQ(state->prompts()[0].title, "Good");
    EXPECT_EQ(state->prompts()[1].title, "Other");
    EXPECT_FALSE(fs::exists(workspace / "cache/index.v1.json"));

    // Mended, it loads with the others, and the index is written.
    workspace.write("notes/bad.velto.md", testing::promptfileText(3, "Mended"));
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_EQ(state->prompts().size(), 3u);
    EXPECT_TRUE(fs::exists(workspace / "cache/index.v1.json"));
}

TEST_F(AppStateTest, ACacheFolderBlockedByAFileStillLoads) {
    workspace.write("cache", "not a folder");
    workspace.write("a.velto.md", testing::promptfileText(1, "A"));
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_EQ(state->prompts().size(), 1u);
}

// A load that waits until the test lets it go.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST_F(AppStateTest, ASlowLoadOfTheOldWorkspaceNeverReplacesTheNewOne) {
    workspace.write("a.velto.md", testing::promptfileText(1, "From A"));
    TempDir other;
    other.write("b.velto.md", testing::promptfileText(2, "From B"));
    Gate gate;
    const std::string slowPath = workspace.path().string();
    auto state = harness.makeState([&gate, slowPath](const std::string& path) {
        if (path == slowPath) gate.wait();
        return loadWorkspacePrompts(path);
    });

    const QFuture<void> slow = state->loadPrompts();
    EXPECT_TRUE(state->isLoading());
    const QFuture<void> fast = state->setWorkspace(other.path().string());
    harness.scheduler.runDue();  // the start-up load and the new workspace's load, both of B
    testing::await(fast);
    ASSERT_EQ(state->prompts().size(), 1u);
    EXPECT_EQ(state->prompts()[0].title, "From B");
    EXPECT_FALSE(state->isLoading());

    QSignalSpy prompts(state.get(), &AppState::promptsChanged);
    QSignalSpy loading(state.get(), &AppState::isLoadingChanged);
    gate.open();
    testing::await(slow);
    EXPECT_EQ(state->prompts()[0].title, "From B");
    EXPECT_EQ(prompts.count(), 0);
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
}

TEST_F(AppStateTest, AnOlderLoadFinishingFirstLeavesTheNewestLoading) {
    workspace.write("a.velto.md", testing::promptfileText(1, "A"));
    Gate gates[2];
    std::atomic<int> calls{0};
    auto state = harness.makeState([&](const std::string& path) {
        gates[calls++].wait();
        return loadWorkspacePrompts(path);
    });
    const QFuture<void> older = state->loadPrompts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    const QFuture<void> newest = state->loadPrompts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 10000));

    gates[0].open();
    testing::await(older);
    EXPECT_TRUE(state->isLoading());
    EXPECT_TRUE(state->prompts().empty());

    gates[1].open();
    testing::await(newest);
    EXPECT_FALSE(state->isLoading());
    EXPECT_EQ(state->prompts().size(), 1u);
}

// A reload asked for while the default prompts are copied into a new workspace (the tray,
// Ctrl+R, D-Bus) ends with every seeded prompt, and so does the seeding load.
TEST_F(AppStateTest, AReloadDuringTheSeedingCopyWaitsForItAndListsEverySeededPrompt) {
    TempDir temp;
    for (int i = 1; i <= 3; ++i) {
        temp.write("defaults/" + std::to_string(i) + ".velto.md", testing::promptfileText(i, "Seeded " + std::to_string(i)));
    }
    harness.defaultPromptsFolders = {temp / "defaults"};
    const fs::path target = temp / "fresh";
    Gate copy;
    std::atomic<bool> copying{false};
    harness.seeder = [&](const fs::path& to, const fs::path& from) {
        copying = true;
        copy.wait();
        seedWorkspaceIfNeeded(to, from);
    };
    std::atomic<int> targetLoads{0};
    auto state = harness.makeState([&](const std::string& path) {
        if (path == target.string()) ++targetLoads;
        return loadWorkspacePrompts(path);
    });
    harness.scheduler.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));

    const QFuture<void> seeded = state->setWorkspace(target.string());
    harness.scheduler.runDue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return copying.load(); }, 10000));
    const QFuture<void> reload = state->loadPrompts();
    EXPECT_TRUE(state->isLoading());
    // Room for a load that does not wait to read the half-seeded folder.
    (void)QTest::qWaitFor([&] { return targetLoads > 0; }, 300);
    copy.open();
    testing::await(reload);
    EXPECT_EQ(state->prompts().size(), 3u);
    testing::await(seeded);
    EXPECT_FALSE(state->isLoading());
    ASSERT_EQ(state->prompts().size(), 3u);
    EXPECT_EQ(state->prompts()[2].title, "Seeded 3");
    EXPECT_EQ(targetLoads, 1);

    // Once the copy is done, a reload is a load of its own.
    testing::await(state->loadPrompts());
    EXPECT_EQ(targetLoads, 2);
    EXPECT_EQ(state->prompts().size(), 3u);
}

TEST_F(AppStateTest, AFailedLoadsMessageStaysUntilALoadSucceeds) {
    workspace.write("good.velto.md", testing::promptfileText(1, "Good"));
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);

    workspace.write("bad.velto.md", "---\ntitle: No id\n---\nbody\n");
    testing::await(state->loadPrompts());
    ASSERT_TRUE(state->loadErrorMessage().has_value());
    EXPECT_EQ(state->loadErrorMessage(), state->errorMessage());
    EXPECT_EQ(state->prompts().size(), 1u);

    // A load that starts clears errorMessage, not the failure the list still carries.
    QSignalSpy changed(state.get(), &AppState::loadErrorMessageChanged);
    const QFuture<void> again = state->loadPrompts();
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_TRUE(state->loadErrorMessage().has_value());
    testing::await(again);
    EXPECT_EQ(changed.count(), 0);

    fs::remove(workspace / "bad.velto.md");
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
}

// A refresh (a change on disk nobody asked to see) leaves the list and its notice on screen
// while it runs; its result replaces them, and an error of another kind stays.
TEST_F(AppStateTest, ARefreshShowsNoLoadAndMendsOnlyTheLoadsOwnError) {
    workspace.write("good.velto.md", testing::promptfileText(1, "Good"));
    workspace.write("bad.velto.md", "---\ntitle: No id\n---\nbody\n");
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    const auto leftOut = state->errorMessage();
    ASSERT_TRUE(leftOut.has_value());

    QSignalSpy loading(state.get(), &AppState::isLoadingChanged);
    fs::remove(workspace / "bad.velto.md");
    workspace.write("more.velto.md", testing::promptfileText(2, "More"));
    const QFuture<void> refresh = state->refreshPrompts();
    EXPECT_FALSE(state->isLoading());
    EXPECT_EQ(state->errorMessage(), leftOut);
    testing::await(refresh);
    EXPECT_EQ(state->prompts().size(), 2u);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_EQ(loading.count(), 0);

    state->setErrorMessage("Could not save the key.");
    testing::await(state->refreshPrompts());
    EXPECT_EQ(state->errorMessage(), "Could not save the key.");
}

// --- Installing the default prompts -------------------------------------------------------

class AppStateInstallTest : public AppStateTest {
protected:
    AppStateInstallTest() {
        harness.defaultPromptsFolders = {defaults};
        for (const auto& entry : fs::directory_iterator(defaults)) {
            if (entry.path().string().ends_with(".velto.md")) ++defaultCount;
        }
    }
    const fs::path defaults = fs::path(VELTO_SOURCE_DIR) / "Resources" / "Prompts";
    int defaultCount = 0;
};

TEST_F(AppStateInstallTest, InstallingIntoAFullWorkspaceSkipsEverythingAndStaysBusyUntilTheReload) {
    ASSERT_GT(defaultCount, 0);
    for (const auto& entry : fs::directory_iterator(defaults)) {
        fs::copy_file(entry.path(), workspace.path() / entry.path().filename());
    }
    Gate gate;
    std::atomic<int> loads{0};
    auto state = harness.makeState([&](const std::string& path) {
        ++loads;
        gate.wait();
        return loadWorkspacePrompts(path);
    });
    const QFuture<void> done = state->installDefaultPrompts(false);
    EXPECT_TRUE(state->isInstallingDefaultPrompts());
    EXPECT_EQ(state->defaultPromptInstallStatus(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 1; }, 10000));
    EXPECT_EQ(state->defaultPromptInstallStatus(),
              "Installed 0, skipped " + std::to_string(defaultCount) + ", overwritten 0.");
    EXPECT_TRUE(state->isInstallingDefaultPrompts());
    EXPECT_TRUE(state->isLoading());
    gate.open();
    testing::await(done);
    EXPECT_FALSE(state->isInstallingDefaultPrompts());
    EXPECT_FALSE(state->isLoading());
    EXPECT_EQ(state->prompts().size(), static_cast<std::size_t>(defaultCount));
}

TEST_F(AppStateInstallTest, InstallingCopiesOrOverwritesAndReportsTheCounts) {
    auto state = harness.makeState();
    testing::await(state->installDefaultPrompts(false));
    EXPECT_EQ(state->defaultPromptInstallStatus(),
              "Installed " + std::to_string(defaultCount) + ", skipped 0, overwritten 0.");
    EXPECT_EQ(state->prompts().size(), static_cast<std::size_t>(defaultCount));
    testing::await(state->installDefaultPrompts(true));
    EXPECT_EQ(state->defaultPromptInstallStatus(),
              "Installed 0, skipped 0, overwritten " + std::to_string(defaultCount) + ".");
}

// A workspace folder moved away while the application runs: no load, reload or installation
// makes it again; the line says it is missing and its prompts leave the list and the
// desktop's search (none of them can be read any more). Once it is back, a load lists it.
TEST_F(AppStateInstallTest, AWorkspaceThatWentAwayIsMissingAndNothingMakesItAgain) {
    workspace.write("good.velto.md", testing::promptfileText(1, "Good"));
    auto state = harness.makeState();
    testing::await(state->loadPrompts());
    ASSERT_EQ(state->prompts().size(), 1u);
    TempDir elsewhere;
    fs::rename(workspace.path(), elsewhere / "moved");
    QSignalSpy missing(state.get(), &AppState::workspaceMissingChanged);

    const std::string line = "Failed to load prompts: The workspace folder '" + workspace.path().string() +
                             "' is missing (moved, deleted or not mounted). Velto lists its prompts again once "
                             "it is back.";
    testing::await(state->loadPrompts());
    EXPECT_EQ(state->errorMessage(), line);
    EXPECT_EQ(state->loadErrorMessage(), line);
    EXPECT_TRUE(state->prompts().empty());
    EXPECT_TRUE(state->isWorkspaceMissing());
    EXPECT_EQ(missing.count(), 1);
    EXPECT_EQ(harness.desktopSearch->lists.back(), std::vector<PromptDocument>{});
    const auto searches = harness.desktopSearch->lists.size();

    testing::await(state->refreshPrompts());
    testing::await(state->installDefaultPrompts(false));
    EXPECT_EQ(state->defaultPromptInstallStatus(), "Install failed: " + line.substr(line.find("The workspace")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace.path())));
    EXPECT_EQ(state->errorMessage(), line);
    EXPECT_EQ(missing.count(), 1);
    EXPECT_EQ(harness.desktopSearch->lists.size(), searches);

    fs::rename(elsewhere / "moved", workspace.path());
    testing::await(state->refreshPrompts());
    ASSERT_EQ(state->prompts().size(), 1u);
    EXPECT_EQ(state->errorMessage(), std::nullopt);
    EXPECT_EQ(state->loadErrorMessage(), std::nullopt);
    EXPECT_FALSE(state->isWorkspaceMissing());
    EXPECT_EQ(missing.count(), 2);
    EXPECT_EQ(harness.desktopSearch->lists.back(), state->prompts());
}

TEST_F(AppStateTest, InstallFailuresAreTheStatus) {
    TempDir temp;
    auto state = harness.makeState();
    testing::await(state->installDefaultPrompts(false));
    EXPECT_EQ(state->defaultPromptInstallStatus(), "Install failed: bundled default prompts not found.");
    EXPECT_FALSE(state->isInstallingDefaultPrompts());

    // Anything at a candidate counts as found; the installer then refuses a file.
    const fs::path file = temp.write("Prompts", "a file");
    harness.defaultPromptsFolders = {file};
    auto other = harness.makeState();
    QSignalSpy loading(other.get(), &AppState::isLoadingChanged);
    testing::await(other->installDefaultPrompts(false));
    EXPECT_EQ(other->defaultPromptInstallStatus(),
              "Install failed: Default prompts source is not a directory: " + file.string());
    EXPECT_FALSE(other->isInstallingDefaultPrompts());
    EXPECT_EQ(loading.count(), 0);  // no reload
}

// --- Saved workspace paths ---------------------------------------------------------------

TEST(AppStateStartTest, ASavedPathIsReadBelowTheHomeFolderAsTheCommandLineReadsIt) {
    TempDir home;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("VELTO_WORKSPACE", (home / "Default").string());
    const std::string h = home.path().string();
    struct Case {
        const char* saved;
        std::string workspace;
        std::string storedAfter;  // a relative path is kept absolute, "~" as written
    };
    const Case cases[] = {
        {"~", h, "~"},
        {"~/Prompts", h + "/Prompts", "~/Prompts"},
        {" ~/Prompts\n", h + "/Prompts", " ~/Prompts\n"},
        {"Prompts", h + "/Prompts", h + "/Prompts"},
        {"notes/Velto", h + "/notes/Velto", h + "/notes/Velto"},
        {"   ", h + "/Default", h + "/Default"},
    };
    home.write("Prompts/a.velto.md", testing::promptfileText(1, "Alpha"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("saved \"") + c.saved + "\"");
        AppStateHarness harness;
        harness.preferences().store().set(prefkey::workspacePath, c.saved);
        auto state = harness.makeState();
        EXPECT_EQ(state->workspacePath(), c.workspace);
        EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), c.storedAfter);
        // Runs are recorded there too, not below the current folder.
        EXPECT_EQ(recordingSettingsOf(*state).workspacePath, c.workspace);
        harness.scheduler.runDue();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));
        if (c.workspace == h + "/Prompts") {
            ASSERT_EQ(state->prompts().size(), 1u);
            EXPECT_EQ(state->prompts()[0].title, "Alpha");
        }
        // Nothing is made in the folder the process runs in.
        EXPECT_FALSE(fs::exists(fs::current_path() / "~"));
        EXPECT_FALSE(fs::exists(fs::current_path() / "Prompts"));
        EXPECT_FALSE(fs::exists(fs::current_path() / "   "));
    }
}

// A settings file cut mid-value, mistyped by hand or nested past what can be kept is kept,
// untouched, beside the new one; the start goes on from the default settings and says which
// file went where, and why.
TEST(AppStateStartTest, ADamagedSettingsFileIsSetAsideAndTheStartGoesOnFromTheDefaults) {
    TempDir temp;
    ScopedEnvironment environment;
    environment.set("VELTO_WORKSPACE", (temp / "Default").string());
    const std::string saved = R"({"velto.provider": "ollama", "velto.ollamaModel": "llama3.1", )"
                              R"("velto.workspacePath": ")" + (temp / "Mine").string() + "\"";
    const struct {
        const char* name;
        std::string text;
        const char* reason;  // how the reason starts
    } cases[] = {
        {"cut mid-value", saved + R"(, "velto.showDockIcon": tr)", "parse error at line 1, column "},
        {"a typo", saved + R"(; "velto.showDockIcon": true})", "parse error at line 1, column "},
        {"no object", "[" + saved + "}]", "it holds an array, not an object"},
        // Nested 100,000 deep, it crashed every start.
        {"nested too deep", saved + R"(, "velto.junk": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         "parse error at line 1, column "},
    };
    for (const auto& c : cases) {
        AppStateHarness harness;
        harness.storePreferences(c.text);
        const fs::path file = harness.config / "com.velto.app.json";
        auto state = harness.makeState();

        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(harness.config.path())) {
            if (entry.path() != file) kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u) << c.name;
        EXPECT_EQ(velto::testing::readFile(kept[0]), c.text) << c.name;
        const std::string name = kept[0].filename().string();
        EXPECT_TRUE(name.starts_with("com.velto.app.damaged-") && name.ends_with(".json")) << name;

        ASSERT_TRUE(state->settingsFileProblem()) << c.name;
        const std::string problem = *state->settingsFileProblem();
        const std::string start = "The settings file '" + file.string() + "' is damaged: " + c.reason;
        EXPECT_TRUE(problem.starts_with(start)) << problem;
        EXPECT_TRUE(problem.ends_with(". It was kept as '" + name +
                                      "' beside it, and Velto started from its default settings."))
            << problem;
        // The line says in short what the start found and the name of the kept copy; the
        // whole of it is its detail.
        EXPECT_EQ(state->settingsErrorMessage(), "Settings could not be read; old file kept as " + name);
        EXPECT_EQ(state->settingsErrorDetail(), problem);

        // The defaults, saved anew: nothing of the damaged file is guessed at.
        EXPECT_EQ(state->providerSettings().providerSelection(), LLMProviderSelection::openai) << c.name;
        EXPECT_EQ(state->workspacePath(), (temp / "Default").string()) << c.name;
        EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), (temp / "Default").string()) << c.name;
    }
}

// A settings file that cannot be read may hold everything: it is left as it is, nothing is
// saved over it, and no workspace is guessed (a default one would be created and seeded).
TEST(AppStateStartTest, SettingsThatCannotBeReadAreLeftAloneAndNoWorkspaceIsGuessed) {
    TempDir temp;
    ScopedEnvironment environment;
    environment.set("VELTO_WORKSPACE", (temp / "Default").string());
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
        fs::file_type type;
    } cases[] = {
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file", fs::file_type::fifo},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, "Is a directory",
         fs::file_type::directory},
        {"too large", [](const fs::path& file) { velto::testing::writeFile(file, std::string(2 << 20, ' ')); },
         "the file is larger than 1 MiB", fs::file_type::regular},
    };
    for (const auto& c : cases) {
        AppStateHarness harness;
        const fs::path file = harness.config / "com.velto.app.json";
        c.make(file);
        auto state = harness.makeState();
        harness.scheduler.runDue();

        EXPECT_EQ(state->settingsFileProblem(), "Cannot read the settings file '" + file.string() + "': " + c.reason +
                                                    ". Velto uses its default settings and saves none until the file "
                                                    "can be read.")
            << c.name;
        EXPECT_EQ(state->workspacePath(), std::nullopt) << c.name;
        EXPECT_FALSE(fs::exists(temp / "Default")) << c.name;

        state->providerSettings().setText(prefkey::ollamaModel, "llama3.1");
        state->providerSettings().saveText(prefkey::ollamaModel);
        EXPECT_TRUE(state->preferenceWrites().failure(prefkey::ollamaModel)) << c.name;
        // A workspace chosen now is used, though it cannot be saved.
        const QFuture<void> chosen = state->setWorkspace((temp / "Chosen").string());
        harness.scheduler.runDue();
        testing::await(chosen);
        EXPECT_EQ(state->workspacePath(), (temp / "Chosen").string());
        // The file is still what it was, and nothing lies beside it.
        EXPECT_EQ(fs::symlink_status(file).type(), c.type) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(harness.config.path()), fs::directory_iterator()), 1) << c.name;
        fs::remove_all(temp / "Chosen");
    }
}

TEST(AppStateStartTest, ABlankVeltoWorkspaceIsUnsetAndTheDefaultFolderIsSaved) {
    TempDir home;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    for (const char* blank : {"   ", " \t\n"}) {
        environment.set("VELTO_WORKSPACE", blank);
        AppStateHarness harness;
        auto state = harness.makeState();
        const std::string expected = (home / "Documents" / "Velto").string();
        EXPECT_EQ(state->workspacePath(), expected);
        EXPECT_EQ(harness.preferences().string(prefkey::workspacePath), expected);
        harness.scheduler.runDue();  // the first load makes the folder
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->isLoading(); }, 10000));
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_FALSE(fs::exists(fs::current_path() / blank));
    }
}

}  // namespace
}  // namespace velto::app
