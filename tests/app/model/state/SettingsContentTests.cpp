#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/state/SettingsContent.hpp"
#include "support/ManualScheduler.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

TEST(SettingsContent, AutoNamesTheOnlyProviderItCanTake) {
    EXPECT_EQ(providerDisplayText(LLMProviderSelection::auto_), "Auto (OpenAI)");
    EXPECT_EQ(onDeviceModelNote, "Velto has no on-device model on Linux.");
    for (const LLMProviderSelection offered : settingsProviders()) {
        EXPECT_NE(offered, LLMProviderSelection::apple);
        EXPECT_EQ(std::string(providerDisplayText(offered)).find("Apple"), std::string::npos);
    }
}

TEST(SettingsContent, OnlyAnExactBuiltInNameHasNoCustomRow) {
    EXPECT_FALSE(customModelRow(openAIModels, "gpt-4o").has_value());
    for (const std::string name : {"GPT-4o", " gpt-4o", "my-model", ""}) {
        const auto row = customModelRow(openAIModels, name);
        ASSERT_TRUE(row.has_value()) << name;
        EXPECT_EQ(*row, (ModelPickerRow{"Custom: " + name, name}));
    }
    EXPECT_FALSE(customModelRow(anthropicModels, "claude-3-opus-latest").has_value());
}

TEST(SettingsContent, HotKeyTextsUseTheLinuxNames) {
    EXPECT_EQ(defaultHotKeyText(), "Ctrl+Alt+Shift+S");
    EXPECT_EQ(defaultHotKeyModifiersText(), "Ctrl+Alt+Shift");
}

TEST(SettingsContent, TheDesktopBindsTheHotKeyWhereNoApplicationMayGrabOne) {
    struct Case {
        const char* platform;
        bool waylandDisplay;
        bool desktopBinds;
    };
    for (const Case& c : {Case{"wayland", false, true}, Case{"wayland-egl", true, true}, Case{"xcb", true, false},
                          Case{"xcb", false, false}, Case{"offscreen", true, true}, Case{"offscreen", false, false}}) {
        EXPECT_EQ(hotKeyNeedsDesktopBinding(c.platform, c.waylandDisplay), c.desktopBinds)
            << c.platform << " " << c.waylandDisplay;
    }
}

TEST(SettingsContent, InstallFailuresAreTheStatusesThatStartWithIt) {
    EXPECT_TRUE(isInstallFailure("Install failed: workspace not set."));
    EXPECT_FALSE(isInstallFailure("Installed 1, skipped 0, overwritten 0. Install failed: no"));
    EXPECT_FALSE(isInstallFailure(" Install failed: x"));
}

// The keyring's refusal of an item stays with that item until a write of it succeeds.
TEST(KeyringWriteFailure, IsKeptPerItemUntilItsNextWriteSucceeds) {
    testing::ManualScheduler scheduler;
    testing::SettingsWorld world(scheduler);
    AppState& state = *world.state;
    world.secrets->failWith = 7;
    state.setOpenAIKey("sk-1");
    state.saveOpenAIKey();
    ASSERT_TRUE(testing::waitFor(state.disconnectGitHub()));
    EXPECT_EQ(state.keyringWriteFailure(keychainAccount::openAIKey), "Keyring error: 7");
    EXPECT_EQ(state.keyringWriteFailure(keychainAccount::gitHubToken), "Keyring error: 7");
    EXPECT_FALSE(state.keyringWriteFailure(keychainAccount::anthropicKey).has_value());
    EXPECT_EQ(state.errorMessage(), "Keyring error: 7");

    world.secrets->failWith.reset();
    state.setAnthropicKey("");
    state.saveAnthropicKey();  // another item: changes nothing for the OpenAI key
    EXPECT_TRUE(state.keyringWriteFailure(keychainAccount::openAIKey).has_value());
    state.saveOpenAIKey();
    // A blank token deletes the item; that write succeeds too. Writes answer in order.
    ASSERT_TRUE(testing::waitFor(state.saveGitHubToken()));
    EXPECT_FALSE(state.keyringWriteFailure(keychainAccount::openAIKey).has_value());
    EXPECT_FALSE(state.keyringWriteFailure(keychainAccount::gitHubToken).has_value());
    // The shared error text is left to whoever clears it next (a load).
    EXPECT_EQ(state.errorMessage(), "Keyring error: 7");
}

}  // namespace
}  // namespace velto::app
