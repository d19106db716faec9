// The run and new-prompt sheets' ties to the application state, read at each use.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>
#include <string>

#include "app/model/Notifications.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/TempDir.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::app {
namespace {

struct SheetsFixture {
    SheetsFixture() {
        harness.storeWorkspace(workspace.path());
        state = harness.makeState();
        testing::awaitKeyring(*state);
    }

    testing::AppStateHarness harness;
    velto::testing::TempDir workspace;
    testing::FakeServices& services = harness.services;
    NotificationCenter notifications{harness.scheduler};
    UserActivityCenter activities;
    std::unique_ptr<AppState> state;
    AppContext context() { return AppContext{*state, notifications, harness.scheduler, &activities}; }
};

TEST(SheetContexts, TheSheetsReadTheStateAtEachUse) {
    SheetsFixture fixture;
    AppState& state = *fixture.state;
    const RunSheetContext run = runSheetContext(fixture.context());
    const NewPromptEnvironment creation = newPromptEnvironment(fixture.context());
    EXPECT_EQ(run.clipboard, fixture.services.clipboard);
    EXPECT_EQ(run.activities.data(), &fixture.activities);
    EXPECT_EQ(run.runOwner.data(), &state);
    EXPECT_EQ(creation.fileOpener, fixture.services.fileOpener);
    EXPECT_EQ(creation.owner, &state);

    // Settings changed after the sheet opened apply to its next use.
    state.providerSettings().setProviderSelection(LLMProviderSelection::ollama);
    state.providerSettings().setText(prefkey::ollamaModel, "llama-x");
    state.setAllowTribeRunHistory(true);
    EXPECT_EQ(run.providerSettings().providerSelection, LLMProviderSelection::ollama);
    EXPECT_TRUE(run.recordingSettings().allowTribeRunHistory);
    const newprompt::ScaffoldProvider ollama = creation.makeProvider()();
    EXPECT_EQ(ollama.provider->name(), "ollama");
    EXPECT_EQ(ollama.options.model, "llama-x");
    state.providerSettings().setProviderSelection(LLMProviderSelection::openai);
    try {
        creation.makeProvider()();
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
