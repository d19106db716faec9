// What the sheets read of the application state: the settings snapshots and the sheets'
// ties to the state, read at each use.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "app/model/AppState.hpp"
#include "app/model/AppStateSettings.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/UserActivity.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::app {
namespace {

using velto::testing::TempDir;

struct StateFixture {
    StateFixture() {
        config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.path().string() + R"("})");
        state = std::make_unique<AppState>(AppStateDependencies{.services = services.services(),
                                                                .secrets = std::make_shared<testing::FakeSecretStore>(),
                                                                .preferences = AppPreferences(config.path()),
                                                                .scheduler = scheduler,
                                                                .taskbar = nullptr,
                                                                .defaultPromptsFolders = {}});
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
    state.setProviderSelection(LLMProviderSelection::anthropic);
    state.setOpenAIKey(" sk-open ");
    state.setOpenAIModel(" gpt-4o ");
    state.setAnthropicKey("sk-ant");
    state.setAnthropicModel("claude-x");
    state.setOllamaModel("llama-x");
    state.setOllamaBaseURL("host:11434");
    state.setAllowTribeRunHistory(true);

    const ProviderSettings expected{.providerSelection = LLMProviderSelection::anthropic,
                                    .openAIKey = " sk-open ",
                                    .openAIModel = " gpt-4o ",
                                    .anthropicKey = "sk-ant",
                                    .anthropicModel = "claude-x",
                                    .ollamaModel = "llama-x",
                                    .ollamaBaseURL = "host:11434"};
    EXPECT_EQ(providerSettingsOf(state), expected);
    const RunRecordingSettings recording = recordingSettingsOf(state);
    EXPECT_EQ(recording.workspacePath, fixture.workspace.path().string());
    EXPECT_TRUE(recording.allowTribeRunHistory);
}

TEST(AppStateSettings, TheSheetsReadTheStateAtEachUse) {
    StateFixture fixture;
    AppState& state = *fixture.state;
    const RunSheetContext run = runSheetContext(fixture.context());
    const NewPromptEnvironment creation = newPromptEnvironment(fixture.context());
    EXPECT_EQ(run.clipboard, fixture.services.clipboard);
    EXPECT_EQ(run.activities.data(), &fixture.activities);
    EXPECT_EQ(run.runOwner.data(), &state);
    EXPECT_EQ(creation.fileOpener, fixture.services.fileOpener);
    EXPECT_EQ(creation.owner, &state);

    // Settings changed after the sheet opened apply to its next use.
    state.setProviderSelection(LLMProviderSelection::ollama);
    state.setOllamaModel("llama-x");
    state.setAllowTribeRunHistory(true);
    EXPECT_EQ(run.providerSettings().providerSelection, LLMProviderSelection::ollama);
    EXPECT_TRUE(run.recordingSettings().allowTribeRunHistory);
    const newprompt::ScaffoldProvider ollama = creation.makeProvider();
    EXPECT_EQ(ollama.provider->name(), "ollama");
    EXPECT_EQ(ollama.options.model, "llama-x");
    state.setProviderSelection(LLMProviderSelection::openai);
    try {
        creation.makeProvider();
        ADD_FAILURE() << "a missing key must stop the creation";
    } catch (const LLMProviderError& error) {
        EXPECT_STREQ(error.what(), "Missing API key. OpenAI API key not set. Add it in Settings.");
    }
    EXPECT_EQ(creation.workspacePath(), fixture.workspace.path().string());

    // The reload hands back once the state has loaded the new file.
    fixture.workspace.write("note.velto.md",
                            "---\nid: 7C9E6679-7425-40DE-944B-E07FC1F90AE7\ntitle: Note\npulse_mode: shipping\n"
                            "pulse_vibe: calm\n---\nWrite.\n");
    std::optional<std::size_t> promptsWhenDone;
    creation.reloadPrompts([&] { promptsWhenDone = state.prompts().size(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return promptsWhenDone.has_value(); }, 10000));
    EXPECT_EQ(promptsWhenDone, 1u);
}

}  // namespace
}  // namespace velto::app
