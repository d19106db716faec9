/*
 * Checks the shell's entry points: which continued activities resolve to a prompt id, which
 * modifier masks count as a hot key, how launch arguments parse into at most one action, and
 * whether performing each launch request through DesktopIntents posts the notifications or runs
 * the commands that the menus use. The last test drives a palette fixture whose manual scheduler
 * decides when delayed notifications fire. It records each posted name with the clock time at
 * delivery, and each activity handed to the continuation callback.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <string>
#include <vector>

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/GlobalHotKey.hpp"
#include "app/model/integration/LaunchRequest.hpp"
#include "app/model/run/ActivityContinuation.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "support/ManualScheduler.hpp"
#include "support/PaletteFixture.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;

// Each case pairs an activity type and user info with the expected id. Only a string promptId
// under the run type, or a string identifier under the search type, yields an id. An empty string
// still counts as present and gives "" rather than nullopt, while a value of another type gives
// nullopt.
TEST(ActivityContinuation, RunActivitiesAndSearchResultsNameAPromptEverythingElseIsDeclined) {
    const std::string run(continuation::runPromptActivityType);
    const std::string search(continuation::searchResultActivityType);
    struct Case {
        std::string type;
        UserInfo info;
        std::optional<std::string> id;
    } cases[] = {
        {run, {{"promptId", std::string("abc")}}, "abc"},
        {run, {{"promptId", std::string()}}, ""},
        {run, {}, std::nullopt},
        {run, {{"promptId", std::int64_t{7}}}, std::nullopt},
        // A run activity that only carries a search identifier is still not a search result.
        {run, {{"identifier", std::string("abc")}}, std::nullopt},
        {search, {{"identifier", std::string("xyz")}}, "xyz"},
        {search, {{"identifier", true}}, std::nullopt},
        {search, {{"promptId", std::string("xyz")}}, std::nullopt},
        {"com.velto.other", {{"promptId", std::string("abc")}}, std::nullopt},
    };
    // The activity type is streamed into the failure message so that a failing row can be told
    // apart from the others.
    for (const Case& c : cases) EXPECT_EQ(promptIdToContinue(c.type, c.info), c.id) << c.type;
}

// A mask with no bits, only the caps-lock bit, or only bits inside 0x00FF is rejected. Any mask
// holding the meta or shift bit passes, even with caps lock set as well.
TEST(GlobalHotKey, AHotKeyNeedsAModifierBesidesCapsLock) {
    EXPECT_FALSE(hotKeyHasModifier(0));
    EXPECT_FALSE(hotKeyHasModifier(hotkey::capsLockBit));
    EXPECT_FALSE(hotKeyHasModifier(0x00FF));
    EXPECT_TRUE(hotKeyHasModifier(hotkey::defaultModifiers));
    EXPECT_TRUE(hotKeyHasModifier(hotkey::metaBit | hotkey::capsLockBit));
    EXPECT_TRUE(hotKeyHasModifier(hotkey::shiftBit));
}

// The id for --open-prompt comes from the next argument or from after the first '=', so
// '--open-prompt=a=1' keeps 'a=1' whole. The next argument is taken as the id even when it starts
// with '--'.
TEST(LaunchRequest, OneOptionAtMost) {
    using A = LaunchAction;
    struct Case {
        std::vector<std::string> arguments;
        LaunchRequest request;
    } good[] = {
        {{}, {A::none, {}}},
        {{"--open-palette"}, {A::openPalette, {}}},
        {{"--new-prompt"}, {A::newPrompt, {}}},
        {{"--reload-prompts"}, {A::reloadPrompts, {}}},
        {{"--open-prompt", "a-1"}, {A::openPrompt, "a-1"}},
        {{"--open-prompt=a=1"}, {A::openPrompt, "a=1"}},
        // An id may look like an option.
        {{"--open-prompt", "--new-prompt"}, {A::openPrompt, "--new-prompt"}},
    };
    for (const Case& c : good) {
        const LaunchArguments parsed = parseLaunchArguments(c.arguments);
        // EXPECT_FALSE evaluates the streamed message only on failure, so *parsed.error is
        // dereferenced only when an error is actually present.
        EXPECT_FALSE(parsed.error) << *parsed.error;
        EXPECT_EQ(parsed.request, c.request);
        EXPECT_FALSE(parsed.help);
    }

    // Each rejected list is matched against its exact message. A missing or empty id, a second
    // action option, an unknown '--' option and a bare word each produce their own text.
    struct Bad {
        std::vector<std::string> arguments;
        std::string error;
    } bad[] = {
        {{"--open-prompt"}, "--open-prompt needs the id of a prompt."},
        {{"--open-prompt="}, "--open-prompt needs the id of a prompt."},
        {{"--open-prompt", ""}, "--open-prompt needs the id of a prompt."},
        {{"--open-palette", "--new-prompt"},
         "velto-app takes one of --open-palette, --new-prompt, --reload-prompts and --open-prompt; '--new-prompt' "
         "is one too many."},
        {{"--palette"}, "Unknown option '--palette'."},
        {{"palette"}, "Unexpected argument 'palette'."},
    };
    for (const Bad& c : bad) EXPECT_EQ(parseLaunchArguments(c.arguments).error, c.error);

    // --help sets the help flag rather than an action. asksForHelp spots -h among other arguments
    // such as a platform option, but it answers false for a '--help' that follows '--open-prompt'
    // and '--'.
    EXPECT_TRUE(parseLaunchArguments({"--help"}).help);
    EXPECT_TRUE(asksForHelp({"-platform", "offscreen", "-h"}));
    EXPECT_FALSE(asksForHelp({"--open-prompt", "--", "--help"}));
    // The help text must name every option, with --open-prompt shown as taking an ID.
    const std::string help = launchHelpText();
    for (const char* option : {"--open-palette", "--new-prompt", "--reload-prompts", "--open-prompt ID", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// The intents and the first instance's own command line do what the menus do: New Prompt and
// Reload Prompts through the command table, the others by posting the menus' requests.
TEST(DesktopIntents, EachIntentDoesWhatTheMenusDo) {
    testing::PaletteFixture fixture;
    AppContext context = fixture.context();
    testing::ManualScheduler& clock = fixture.scheduler;
    // Passed as the owner object of both observers registered below.
    QObject owner;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> seen;
    // Only the palette-window and new-prompt requests are recorded. Each is stored with the
    // scheduler time at delivery, which is how immediate posts are told apart from delayed ones.
    for (std::string_view name : {notification::requestOpenPaletteWindow, std::string_view("velto.requestNewPrompt")}) {
        fixture.notifications.observe(name, &owner, [&, name = std::string(name)](const UserInfo&) {
            seen.push_back({name, clock.now()});
        });
    }
    std::vector<std::pair<std::string, UserInfo>> continued;
    // Records each activity it is handed and reports it as handled by returning true.
    DesktopIntents intents(context, [&](std::string_view type, const UserInfo& info) {
        continued.push_back({std::string(type), info});
        return true;
    });

    // The none action must post nothing at all.
    performLaunchRequest(intents, {LaunchAction::none, {}});
    EXPECT_TRUE(seen.empty());
    performLaunchRequest(intents, {LaunchAction::newPrompt, {}});
    // New Prompt posts the palette-window request at 0ms and the new-prompt request only once the
    // clock reaches 100ms. At 99ms exactly one entry has been seen, and the expected list places
    // the second entry at 100ms.
    clock.advance(99ms);
    ASSERT_EQ(seen.size(), 1u);
    clock.advance(1ms);
    // The start's load, on the clock above, ends first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.state->isLoading(); }, 30000));
    // Reload must add exactly one load on top of the start's. The count is taken only after the
    // start's load has finished, so that load is not counted twice.
    const int loads = fixture.loads();
    performLaunchRequest(intents, {LaunchAction::reloadPrompts, {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.loads() == loads + 1 && !fixture.state->isLoading(); }, 30000));
    // Opening the palette posts its request at once, stamped with the current clock time of 100ms.
    performLaunchRequest(intents, {LaunchAction::openPalette, {}});
    const decltype(seen) expected{{"velto.requestOpenPaletteWindow", 0ms},
                                  {"velto.requestNewPrompt", 100ms},
                                  {"velto.requestOpenPaletteWindow", 100ms}};
    EXPECT_EQ(seen, expected);
    // Neither New Prompt nor Open Palette caused any load beyond the single one from the reload.
    EXPECT_EQ(fixture.loads(), loads + 1);

    // Opening a prompt goes through the continuation callback as a run-prompt activity, with the
    // id stored under promptId. No notification is posted for it.
    performLaunchRequest(intents, {LaunchAction::openPrompt, "p-1"});
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_EQ(continued[0].first, "com.velto.runPrompt");
    EXPECT_EQ(userInfoText(continued[0].second, "promptId"), "p-1");
}

}  // namespace
}  // namespace velto::app
