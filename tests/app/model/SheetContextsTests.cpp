// The run and new-prompt sheets' ties to the application state, read at each use.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Notifications.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/integration/RunPromptIntent.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/state/AppState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/BuildKind.hpp"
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

// A sheet that reads its prompt's file again puts what it read in place in the loaded list,
// of tens of thousands of prompts: one at a time, never copying or comparing the whole list
// (which took a third of a second a prompt), and the search finds what it now says.
// The settings file rewritten while the application runs: a sheet open since before, and
// one opened after, use what it holds now, as a run-prompt intent does; a setting being
// edited in Settings keeps its edit; a file damaged meanwhile leaves the last reading.
TEST(SheetContexts, ASettingsFileRewrittenWhileASheetIsOpenIsWhatItsNextRunReads) {
    SheetsFixture fixture;
    AppState& state = *fixture.state;
    const RunSheetContext open = runSheetContext(fixture.context());
    const NewPromptEnvironment creation = newPromptEnvironment(fixture.context());
    ASSERT_EQ(open.providerSettings().providerSelection, LLMProviderSelection::openai);

    const std::string workspace = fixture.workspace.path().string();
    fixture.harness.storePreferences(R"({"velto.workspacePath": ")" + workspace +
                                     R"(", "velto.provider": "ollama", "velto.ollamaBaseURL": "http://127.0.0.1:9",)"
                                     R"( "velto.ollamaModel": "llama-file"})");
    const ProviderSettings intent = intentProviderSettings(fixture.harness.preferences(), *fixture.harness.secrets);
    ASSERT_EQ(intent.providerSelection, LLMProviderSelection::ollama);
    for (const RunSheetContext& run : {open, runSheetContext(fixture.context())}) {
        const ProviderSettings settings = run.providerSettings();
        EXPECT_EQ(settings.providerSelection, intent.providerSelection);
        EXPECT_EQ(settings.ollamaBaseURL, intent.ollamaBaseURL);
        EXPECT_EQ(settings.ollamaModel, intent.ollamaModel);
        EXPECT_EQ(run.providerFactory(settings).provider->name(), "ollama");
    }
    EXPECT_EQ(creation.server(), "http://127.0.0.1:9");
    const newprompt::ScaffoldProvider made = creation.makeProvider()();
    EXPECT_EQ(made.provider->name(), "ollama");
    EXPECT_EQ(made.options.model, "llama-file");
    // Settings shows what the runs use.
    EXPECT_EQ(state.providerSettings().providerSelection(), LLMProviderSelection::ollama);
    EXPECT_EQ(state.providerSettings().text(prefkey::ollamaBaseURL), "http://127.0.0.1:9");

    // A value being typed in Settings is kept over the file's; the others follow the file.
    state.providerSettings().setText(prefkey::ollamaModel, "llama-typed");
    fixture.harness.storePreferences(R"({"velto.workspacePath": ")" + workspace +
                                     R"(", "velto.provider": "ollama", "velto.ollamaBaseURL": "http://127.0.0.1:10",)"
                                     R"( "velto.ollamaModel": "llama-file-2"})");
    EXPECT_EQ(open.providerSettings().ollamaModel, "llama-typed");
    EXPECT_EQ(open.providerSettings().ollamaBaseURL, "http://127.0.0.1:10");

    // Damaged now: nothing to follow, the last reading stays.
    fixture.harness.storePreferences(R"({"velto.provider": "anthropic", )");
    EXPECT_EQ(open.providerSettings().providerSelection, LLMProviderSelection::ollama);
    EXPECT_EQ(open.providerSettings().ollamaBaseURL, "http://127.0.0.1:10");
}

TEST(SheetContexts, APromptReadAgainTakesItsPlaceInALongListInPlace) {
    SheetsFixture fixture;
    AppState& state = *fixture.state;
    constexpr std::size_t count = 40000;
    std::vector<PromptDocument> prompts(count);
    for (std::size_t i = 0; i < count; ++i) {
        prompts[i].id = "prompt-" + std::to_string(i);
        prompts[i].title = "Prompt " + std::to_string(i);
        prompts[i].pulseMode = "write";
        prompts[i].filePath = "/ws/" + std::to_string(i) + ".velto.md";
        prompts[i].body = "Body of " + std::to_string(i);
    }
    state.setPrompts(prompts);
    const RunSheetContext run = runSheetContext(fixture.context());
    QSignalSpy changed(&state, &AppState::promptsChanged);

    constexpr std::size_t reread = 50;
    const auto took = velto::testing::cpuTimeOf([&] {
        for (std::size_t i = 0; i < reread; ++i) {
            PromptDocument prompt = prompts[count - 1 - i * 97];
            prompt.title = "Owl " + std::to_string(i);
            run.promptReread(prompt);
            run.promptReread(prompt);  // the same again changes nothing
        }
    });
    // Far above what the rereads take (milliseconds), far below the copies (many seconds).
    // Processor time: a busy machine does not count.
    EXPECT_LT(took, std::chrono::seconds(3) * velto::testing::slowerBy);
    EXPECT_EQ(changed.count(), static_cast<int>(reread));
    ASSERT_EQ(state.prompts().size(), count);
    EXPECT_EQ(state.prompts()[count - 1].title, "Owl 0");
    EXPECT_EQ(state.prompts()[count - 1 - 97].title, "Owl 1");
    EXPECT_EQ(state.prompts()[0].title, "Prompt 0");
    EXPECT_EQ(state.filteredPrompts("owl 49", PromptSearchScope::title).size(), 1u);
    EXPECT_TRUE(state.filteredPrompts("prompt 39999", PromptSearchScope::title).empty());

    // A prompt whose mode changes is listed under its new mode.
    PromptDocument moved = prompts[5];
    moved.pulseMode = "Haiku";
    run.promptReread(moved);
    EXPECT_EQ(state.filteredPrompts("mode:haiku", PromptSearchScope::all).size(), 1u);
}

}  // namespace
}  // namespace velto::app
