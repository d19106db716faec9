/*
 * Checks the fixed texts and pure helpers of the settings page: provider names, the custom model
 * row, hot key texts, detecting a Wayland session, whether the desktop must bind the hot key, and
 * install failure statuses. A last test uses a manual scheduler and a settings world with fake
 * secrets. It shows that a refused keyring write is remembered for each item, and that only a
 * later successful write of that same item clears it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/state/SettingsContent.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/SettingsWorld.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

TEST(SettingsContent, AutoNamesTheOnlyProviderItCanTake) {
    // Auto is shown as OpenAI, and no offered provider is apple or has "Apple" in its name.
    EXPECT_EQ(providerDisplayText(LLMProviderSelection::auto_), "Auto (OpenAI)");
    EXPECT_EQ(onDeviceModelNote, "Velto has no on-device model on Linux.");
    for (const LLMProviderSelection offered : settingsProviders()) {
        EXPECT_NE(offered, LLMProviderSelection::apple);
        EXPECT_EQ(std::string(providerDisplayText(offered)).find("Apple"), std::string::npos);
    }
}

TEST(SettingsContent, OnlyAnExactBuiltInNameHasNoCustomRow) {
    // An exact built-in name needs no extra row.
    EXPECT_FALSE(customModelRow(openAIModels, "gpt-4o").has_value());
    // Matching is exact and case-sensitive, so a different case, a leading space, an unknown name
    // or an empty name each gets a row labelled "Custom: " plus the name, with the name as its
    // value.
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

TEST(SettingsContent, TheDesktopBindsTheHotKeyInEveryWaylandSessionWhicheverPlatformQtChose) {
    struct Session {
        const char* name;
        const char* waylandDisplay;
        const char* sessionType;
        bool wayland;
    };
    // A session counts as Wayland when either variable is not empty.
    const Session sessions[] = {
        {"X11", "", "x11", false},
        {"no desktop", "", "", false},
        {"Wayland, both variables", "wayland-0", "wayland", true},
        {"Wayland, WAYLAND_DISPLAY only", "wayland-1", "", true},
        {"Wayland, XDG_SESSION_TYPE only", "", "wayland", true},
    };
    // Per platform, whether the desktop binds the key in an X11 session and in a Wayland one.
    struct Platform {
        const char* name;
        bool inX11Session;
        bool inWaylandSession;
    };
    // In a Wayland session every one of these platforms needs the desktop binding. In an X11
    // session only the two Wayland platforms need it.
    const Platform platforms[] = {
        {"xcb", false, true},  // Xwayland: a grab holds only while an X11 window has focus
        {"wayland", true, true},
        {"wayland-egl", true, true},
        {"offscreen", false, true},
    };
    for (const Session& session : sessions) {
        EXPECT_EQ(isWaylandSession(session.waylandDisplay, session.sessionType), session.wayland) << session.name;
        for (const Platform& platform : platforms) {
            EXPECT_EQ(hotKeyNeedsDesktopBinding(platform.name, session.wayland),
                      session.wayland ? platform.inWaylandSession : platform.inX11Session)
                << session.name << " on " << platform.name;
        }
    }

    // The session as the process's environment names it.
    velto::testing::ScopedEnvironment environment;
    // The overload without arguments reads these two variables from the process environment.
    environment.unset("WAYLAND_DISPLAY");
    environment.set("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(isWaylandSession());
    environment.set("XDG_SESSION_TYPE", "wayland");
    EXPECT_TRUE(isWaylandSession());
    environment.unset("XDG_SESSION_TYPE");
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(isWaylandSession());
}

TEST(SettingsContent, InstallFailuresAreTheStatusesThatStartWithIt) {
    // The status must start with "Install failed:" at its very first character.
    EXPECT_TRUE(isInstallFailure("Install failed: workspace not set."));
    // The words appearing later in the status do not count.
    EXPECT_FALSE(isInstallFailure("Installed 1, skipped 0, overwritten 0. Install failed: no"));
    EXPECT_FALSE(isInstallFailure(" Install failed: x"));
}

// The keyring's refusal of an item stays with that item until a write of it succeeds.
TEST(KeyringWriteFailure, IsKeptPerItemUntilItsNextWriteSucceeds) {
    testing::ManualScheduler scheduler;
    testing::SettingsWorld world(scheduler);
    AppState& state = *world.state;
    // While set, every keyring write of the fake store fails with this code.
    world.secrets->failWith = 7;
    state.providerSettings().setOpenAIKey("sk-1");
    state.providerSettings().saveOpenAIKey();
    // Waiting for the GitHub disconnect also covers the earlier OpenAI write, since writes answer
    // in order.
    ASSERT_TRUE(testing::waitFor(state.sharing().disconnectGitHub()));
    EXPECT_EQ(state.providerSettings().keyringWriteFailure(keyringAccount::openAIKey), "Keyring error: 7");
    // Both failed items keep the same text, while the Anthropic key, which was never written, has
    // none.
    EXPECT_EQ(state.sharing().keyringWriteFailure(keyringAccount::gitHubToken), "Keyring error: 7");
    EXPECT_FALSE(state.providerSettings().keyringWriteFailure(keyringAccount::anthropicKey).has_value());
    // The failure is also copied into the state's shared error message.
    EXPECT_EQ(state.errorMessage(), "Keyring error: 7");

    // From here on, writes succeed.
    world.secrets->failWith.reset();
    state.providerSettings().setAnthropicKey("");
    state.providerSettings().saveAnthropicKey();  // another item: changes nothing for the OpenAI key
    // Success on the Anthropic item leaves the OpenAI failure in place.
    EXPECT_TRUE(state.providerSettings().keyringWriteFailure(keyringAccount::openAIKey).has_value());
    // Saving the same OpenAI key again is the write that clears its failure once it succeeds.
    state.providerSettings().saveOpenAIKey();
    // A blank token deletes the item; that write succeeds too. Writes answer in order.
    ASSERT_TRUE(testing::waitFor(state.sharing().saveGitHubToken()));
    EXPECT_FALSE(state.providerSettings().keyringWriteFailure(keyringAccount::openAIKey).has_value());
    EXPECT_FALSE(state.sharing().keyringWriteFailure(keyringAccount::gitHubToken).has_value());
    // The shared error text is left to whoever clears it next (a load).
    EXPECT_EQ(state.errorMessage(), "Keyring error: 7");
}

}  // namespace
}  // namespace velto::app
