#include <gtest/gtest.h>

#include "app/model/state/AppPreferences.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using velto::testing::TempDir;

class AppPreferencesTest : public ::testing::Test {
protected:
    void store(std::string_view json) { folder.write("com.velto.app.json", json); }
    TempDir folder;
    AppPreferences preferences{folder.path()};
};

TEST_F(AppPreferencesTest, DefaultHotKeyIsCtrlAltShiftS) {
    EXPECT_EQ(preferences.openPaletteModifiers(), 0x0B00u);
    EXPECT_EQ(preferences.openPaletteKeyCode(), 1u);
    EXPECT_EQ(preferences.openPaletteShortcutDisplayString(), "Ctrl+Alt+Shift+S");
}

TEST_F(AppPreferencesTest, DisplayTextFollowsTheStoredMaskAndKey) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        // Caps Lock (0x0400) is never shown; Control is Super, shown as Meta.
        {R"({"velto.openPaletteModifiers": 7424, "velto.openPaletteKeyCode": 1})", "Ctrl+Alt+Meta+S"},
        {R"({"velto.openPaletteModifiers": 0, "velto.openPaletteKeyCode": 1})", "S"},
        {R"({"velto.openPaletteModifiers": 6912, "velto.openPaletteKeyCode": 49})", "Ctrl+Alt+Shift+Meta+Space"},
        {R"({"velto.openPaletteKeyCode": 10})", "Ctrl+Alt+Shift+?"},
        {R"({"velto.openPaletteKeyCode": 0})", "Ctrl+Alt+Shift+S"},
        {R"({"velto.openPaletteKeyCode": 35})", "Ctrl+Alt+Shift+P"},
    };
    for (const Case& c : cases) {
        store(c.json);
        EXPECT_EQ(preferences.openPaletteShortcutDisplayString(), c.expected) << c.json;
    }
}

TEST_F(AppPreferencesTest, NumbersOfTheWrongKindReadAsAbsent) {
    store(R"({"velto.openPaletteModifiers": 1.5, "velto.openPaletteKeyCode": -3})");
    EXPECT_EQ(preferences.openPaletteModifiers(), 0x0B00u);
    EXPECT_EQ(preferences.openPaletteKeyCode(), 1u);
    store(R"({"velto.openPaletteModifiers": "2816", "velto.openPaletteKeyCode": 4294967296})");
    EXPECT_EQ(preferences.openPaletteModifiers(), 0x0B00u);
    EXPECT_EQ(preferences.openPaletteKeyCode(), 1u);
    store(R"({"velto.openPaletteKeyCode": 4294967295})");
    EXPECT_EQ(preferences.openPaletteKeyCode(), 4294967295u);
}

TEST_F(AppPreferencesTest, SecretGistsDefaultToTrueUntilABooleanIsStored) {
    EXPECT_TRUE(preferences.defaultSecretGists());
    store(R"({"velto.defaultSecretGists": false})");
    EXPECT_FALSE(preferences.defaultSecretGists());
    store(R"({"velto.defaultSecretGists": "no"})");
    EXPECT_TRUE(preferences.defaultSecretGists());
}

TEST_F(AppPreferencesTest, ProviderSelectionMatchesRawValuesExactly) {
    EXPECT_EQ(llmProviderSelection("auto"), LLMProviderSelection::auto_);
    EXPECT_EQ(llmProviderSelection("ollama"), LLMProviderSelection::ollama);
    EXPECT_EQ(llmProviderSelection("Apple"), std::nullopt);
    EXPECT_EQ(llmProviderSelection(" openai"), std::nullopt);
    preferences.setProviderSelection(LLMProviderSelection::auto_);
    EXPECT_EQ(preferences.string("velto.provider"), "auto");
}

TEST(ShortcutText, UsesQtOrderAndNames) {
    EXPECT_EQ(shortcutText({.ctrl = true}, ","), "Ctrl+,");
    EXPECT_EQ(shortcutText({}, "Enter"), "Enter");
    EXPECT_EQ(shortcutText({.ctrl = true, .alt = true, .shift = true, .meta = true}, "N"), "Ctrl+Alt+Shift+Meta+N");
}

}  // namespace
}  // namespace velto::app
