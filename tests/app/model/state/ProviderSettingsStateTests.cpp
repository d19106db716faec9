/*
 * Checks the provider settings that AppState builds at start, using a harness that supplies
 * preferences and a fake secret store, with a temporary directory stored as the workspace. The
 * cases cover how a stored provider text is read, how a text setting is typed and then saved with
 * a default for blank input, and how API keys are written to or removed from the keyring. Keyring
 * work is awaited with awaitKeyring before its result is checked.
 */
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
    // The workspace is stored before any test calls makeState, so each state starts with one.
    ProviderSettingsStateTest() { harness.storeWorkspace(workspace.path()); }

    AppStateHarness harness;
    TempDir workspace;
};

// --- Start-up ----------------------------------------------------------------------------

TEST_F(ProviderSettingsStateTest, SavedProviderAppleBecomesAutoAndOtherTextsGiveOpenAI) {
    // Each case gives the stored provider text, the selection read from it, and the stored text
    // afterwards.
    struct Case {
        const char* stored;
        LLMProviderSelection expected;
        const char* storedAfter;
    };
    // Only the exact lower-case "apple" becomes auto and is rewritten as "auto". "Apple" and
    // "junk" are read as openai, but the stored text is left as it was.
    const Case cases[] = {
        {"apple", LLMProviderSelection::auto_, "auto"},
        {"Apple", LLMProviderSelection::openai, "Apple"},
        {"junk", LLMProviderSelection::openai, "junk"},
        {"anthropic", LLMProviderSelection::anthropic, "anthropic"},
        {"ollama", LLMProviderSelection::ollama, "ollama"},
        {"auto", LLMProviderSelection::auto_, "auto"},
    };
    // Each case makes a fresh state from the same harness after overwriting the stored text.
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
    ProviderSettingsState& settings = state->providerSettings();
    QSignalSpy changed(&settings, &ProviderSettingsState::textChanged);

    // Text made only of whitespace counts as blank.
    settings.setText(prefkey::openaiModel, " \t\n ");
    settings.saveText(prefkey::openaiModel);
    EXPECT_EQ(settings.text(prefkey::openaiModel), "gpt-4o-mini");
    EXPECT_EQ(harness.preferences().string(prefkey::openaiModel), "gpt-4o-mini");
    // Saving the blank text replaces it with the default in both the field and the preferences,
    // which fires a second textChanged.
    EXPECT_EQ(changed.count(), 2);  // typed, then the default

    // Text that is not blank is saved as typed, surrounding spaces included.
    settings.setText(prefkey::openaiModel, " x ");
    settings.saveText(prefkey::openaiModel);
    EXPECT_EQ(settings.text(prefkey::openaiModel), " x ");
    EXPECT_EQ(harness.preferences().string(prefkey::openaiModel), " x ");

    settings.setText(prefkey::anthropicModel, "");
    settings.saveText(prefkey::anthropicModel);
    EXPECT_EQ(harness.preferences().string(prefkey::anthropicModel), "claude-3-5-sonnet-latest");
    settings.setText(prefkey::ollamaModel, "  ");
    settings.saveText(prefkey::ollamaModel);
    EXPECT_EQ(settings.text(prefkey::ollamaModel), "llama3.2");
    settings.setText(prefkey::ollamaBaseURL, "\n");
    settings.saveText(prefkey::ollamaBaseURL);
    EXPECT_EQ(settings.text(prefkey::ollamaBaseURL), "http://127.0.0.1:11434");
    EXPECT_EQ(harness.preferences().string(prefkey::ollamaBaseURL), "http://127.0.0.1:11434");
    // The base address is not checked: any text that is not blank is stored as it is.
    settings.setText(prefkey::ollamaBaseURL, "not an address");
    settings.saveText(prefkey::ollamaBaseURL);
    EXPECT_EQ(harness.preferences().string(prefkey::ollamaBaseURL), "not an address");
}

TEST_F(ProviderSettingsStateTest, ABlankKeyRemovesTheItemAndTheFieldKeepsWhatWasTyped) {
    // An existing OpenAI key is placed in the fake store under the service "Velto" before the
    // state loads it.
    harness.secrets->items[{"Velto", "openai_api_key"}] = "sk-old";
    auto state = harness.makeState();
    testing::awaitKeyring(*state);

    // Blank after trimming: saving removes the keyring item, while the field keeps the spaces.
    state->providerSettings().setOpenAIKey("   ");
    state->providerSettings().saveOpenAIKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->item("openai_api_key"), std::nullopt);
    EXPECT_EQ(state->providerSettings().openAIKey(), "   ");

    // A key that is not blank is stored as typed, spaces included.
    state->providerSettings().setAnthropicKey(" sk-ant ");
    state->providerSettings().saveAnthropicKey();
    testing::awaitKeyring(*state);
    EXPECT_EQ(harness.secrets->item("anthropic_api_key"), " sk-ant ");
    EXPECT_EQ(state->errorMessage(), std::nullopt);
}

// Every text setting of the table: an assignment signals only a real change, the value is
// what the one reading of the settings sees under its preference key, and a blank value is
// saved as the setting's default.
TEST_F(ProviderSettingsStateTest, EveryTextSettingFollowsItsRow) {
    // Each row pairs a preference key with the default that a blank save writes.
    struct Row {
        std::string_view key;
        std::string_view defaultValue;
    };
    const Row rows[] = {
        {prefkey::openaiModel, "gpt-4o-mini"},
        {prefkey::anthropicModel, "claude-3-5-sonnet-latest"},
        {prefkey::ollamaModel, "llama3.2"},
        {prefkey::ollamaBaseURL, "http://127.0.0.1:11434"},
    };
    auto state = harness.makeState();
    ProviderSettingsState& settings = state->providerSettings();
    for (const Row& row : rows) {
        // Before any edit, each field reads its default.
        EXPECT_EQ(settings.text(row.key), row.defaultValue) << row.key;
        QSignalSpy anyText(&settings, &ProviderSettingsState::textChanged);
        settings.setText(row.key, "typed");
        // Assigning the same text twice signals only once.
        settings.setText(row.key, "typed");
        ASSERT_EQ(anyText.count(), 1) << row.key;
        // The signal's one argument is the key of the setting that changed.
        EXPECT_EQ(anyText.at(0).at(0).value<std::string>(), row.key);
        EXPECT_EQ(settings.text(row.key), "typed") << row.key;
        EXPECT_FALSE(harness.preferences().string(row.key).has_value()) << row.key;  // not saved yet
        settings.setText(row.key, " ");
        settings.saveText(row.key);
        EXPECT_EQ(settings.text(row.key), row.defaultValue) << row.key;
        EXPECT_EQ(harness.preferences().string(row.key), row.defaultValue) << row.key;
        // Three signals: "typed", the blank text, then the default written by the save.
        EXPECT_EQ(anyText.count(), 3) << row.key;
        settings.setText(row.key, "saved by key");
        settings.saveText(row.key);
        EXPECT_EQ(harness.preferences().string(row.key), "saved by key") << row.key;
    }
    // A key that is no text setting is nothing to read, assign or write.
    EXPECT_EQ(settings.text(prefkey::provider), std::nullopt);
    QSignalSpy anyText(&settings, &ProviderSettingsState::textChanged);
    // Neither a signal nor a write happens for a key that is not in the table.
    settings.setText(prefkey::provider, "ollama");
    settings.saveText(prefkey::provider);
    EXPECT_EQ(anyText.count(), 0);
    EXPECT_FALSE(harness.preferences().string(prefkey::provider).has_value());
}

}  // namespace
}  // namespace velto::app
