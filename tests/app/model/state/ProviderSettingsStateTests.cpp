#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

#include "app/model/state/AppState.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using testing::AppStateHarness;
using velto::testing::TempDir;

// The provider settings as the application state makes them at start.
class ProviderSettingsStateTest : public ::testing::Test {
protected:
    ProviderSettingsStateTest() { harness.storeWorkspace(workspace.path()); }

    AppStateHarness harness;
    TempDir workspace;
};

// --- Start-up ----------------------------------------------------------------------------

TEST_F(ProviderSettingsStateTest, SavedProviderAppleBecomesAutoAndOtherTextsGiveOpenAI) {
    struct Case {
        const char* stored;
        LLMProviderSelection expected;
        const char* storedAfter;
    };
    const Case cases[] = {
        {"apple", LLMProviderSelection::auto_, "auto"},
        {"Apple", LLMProviderSelection::openai, "Apple"},
        {"junk", LLMProviderSelection::openai, "junk"},
        {"anthropic", LLMProviderSelection::anthropic, "anthropic"},
        {"ollama", LLMProviderSelection::ollama, "ollama"},
        {"auto", LLMProviderSelection::auto_, "auto"},
    };
    for (const Case& c : cases) {
        harness.preferences().store().set(prefkey::provider, c.stored);
        auto state = harness.makeState();
        EXPECT_EQ(state->providerSettings().providerSelection(), c.expected) << c.stored;
        EXPECT_EQ(harness.preferences().string(prefkey::provider), c.storedAfter) << c.stored;
    }
}

// --- Saving ------------------------------------------------------------------------------

TEST_F(ProviderSettingsStateTest, BlankModelsAndAddressesSaveTheirDefaults) {
    auto state = harness.makeState();
    QSignalSpy changed(&state->providerSettings(), &ProviderSettingsState::openAIModelChanged);

    state->providerSettings().setOpenAIModel(" \t\n ");
    state->providerSettings().saveOpenAIModel();
    EXPECT_EQ(state->providerSettings().openAIModel(), "gpt-4o-mini");
    EXPECT_EQ(harness.preferences().string(prefkey::openaiModel), "gpt-4o-mini");
    EXPECT_EQ(changed.count(), 2);  // typed, then the default

    state->providerSettings().setOpenAIModel(" x ");
    state->providerSettings().saveOpenAIModel();
    EXPECT_EQ(state->providerSettings().openAIModel(), " x ");
    EXPECT_EQ(harness.preferences().string(prefkey::openaiModel), " x ");

    state->providerSettings().setAnthropicModel("");
    state->providerSettings().saveAnthropicModel();
    EXPECT_EQ(harness.preferences().string(prefkey::anthropicModel), "claude-3-5-sonnet-latest");
    state->providerSettings().setOllamaModel("  ");
    state->providerSettings().saveOllamaModel();
    EXPECT_EQ(state->providerSettings().ollamaModel(), "llama3.2");
    state->providerSettings().setOllamaBaseURL("\n");
    state->providerSettings().saveOllamaBaseURL();
    EXPECT_EQ(state->providerSettings().ollamaBaseURL(), "http://127.0.0.1:11434");
    EXPECT_EQ(harness.preferences().string(prefkey::ollamaBaseURL), "http://127.0.0.1:11434");
    state->providerSettings().setOllamaBaseURL("not an address");
    state->providerSettings().saveOllamaBaseURL();
    EXPECT_EQ(harness.preferences().string(prefkey::ollamaBaseURL), "not an address");
}

TEST_F(ProviderSettingsStateTest, ABlankKeyRemovesTheItemAndTheFieldKeepsWhatWasTyped) {
    harness.secrets->items[{"Velto", "openai_api_key"}] = "sk-old";
    auto state = harness.makeState();
    testing::awaitKeyring(*state);

    state->providerSettings().setOpenAIKey("   ");
    state->providerSettings().saveOpenAIKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->item("openai_api_key"), std::nullopt);
    EXPECT_EQ(state->providerSettings().openAIKey(), "   ");

    state->providerSettings().setAnthropicKey(" sk-ant ");
    state->providerSettings().saveAnthropicKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->item("anthropic_api_key"), " sk-ant ");
    EXPECT_EQ(state->errorMessage(), std::nullopt);
}

// Every text setting of the table: a setter signals only a real change, the value is what
// the one reading of the settings sees under its preference key, and a blank value is saved
// as the setting's default.
TEST_F(ProviderSettingsStateTest, EveryTextSettingFollowsItsRow) {
    struct Row {
        std::string_view key;
        void (ProviderSettingsState::*set)(std::string);
        void (ProviderSettingsState::*save)();
        void (ProviderSettingsState::*changed)();
        std::string_view defaultValue;
    };
    using S = ProviderSettingsState;
    const Row rows[] = {
        {prefkey::openaiModel, &S::setOpenAIModel, &S::saveOpenAIModel, &S::openAIModelChanged, "gpt-4o-mini"},
        {prefkey::anthropicModel, &S::setAnthropicModel, &S::saveAnthropicModel, &S::anthropicModelChanged,
         "claude-3-5-sonnet-latest"},
        {prefkey::ollamaModel, &S::setOllamaModel, &S::saveOllamaModel, &S::ollamaModelChanged, "llama3.2"},
        {prefkey::ollamaBaseURL, &S::setOllamaBaseURL, &S::saveOllamaBaseURL, &S::ollamaBaseURLChanged,
         "http://127.0.0.1:11434"},
    };
    auto state = harness.makeState();
    ProviderSettingsState& settings = state->providerSettings();
    for (const Row& row : rows) {
        EXPECT_EQ(settings.text(row.key), row.defaultValue) << row.key;
        QSignalSpy changed(&settings, row.changed);
        QSignalSpy anyText(&settings, &ProviderSettingsState::textChanged);
        (settings.*row.set)("typed");
        (settings.*row.set)("typed");
        settings.setText(row.key, "typed");
        EXPECT_EQ(changed.count(), 1) << row.key;
        ASSERT_EQ(anyText.count(), 1) << row.key;
        EXPECT_EQ(anyText.at(0).at(0).value<std::string>(), row.key);
        EXPECT_EQ(settings.text(row.key), "typed") << row.key;
        EXPECT_FALSE(harness.preferences().string(row.key).has_value()) << row.key;  // not saved yet
        settings.setText(row.key, " ");
        (settings.*row.save)();
        EXPECT_EQ(settings.text(row.key), row.defaultValue) << row.key;
        EXPECT_EQ(harness.preferences().string(row.key), row.defaultValue) << row.key;
        EXPECT_EQ(changed.count(), 3) << row.key;
        EXPECT_EQ(anyText.count(), 3) << row.key;
        (settings.*row.set)("saved by key");
        settings.saveText(row.key);
        EXPECT_EQ(harness.preferences().string(row.key), "saved by key") << row.key;
    }
    // A key that is no text setting is nothing to read, assign or write.
    EXPECT_EQ(settings.text(prefkey::provider), std::nullopt);
    QSignalSpy anyText(&settings, &ProviderSettingsState::textChanged);
    settings.setText(prefkey::provider, "ollama");
    settings.saveText(prefkey::provider);
    EXPECT_EQ(anyText.count(), 0);
    EXPECT_FALSE(harness.preferences().string(prefkey::provider).has_value());
}

}  // namespace
}  // namespace velto::app
