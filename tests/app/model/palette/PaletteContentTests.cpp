/*
 * Checks the palette's presentation helpers: which content state shows for a mix of workspace,
 * loading, error, shown rows and search text, with that state's texts and buttons; which badges,
 * chips and second line a prompt row gets; the footer and toolbar tooltips; and the search scope
 * labels and placeholders. Each test passes plain values to a free function and compares what
 * comes back, so no palette model or event loop is involved. Prompts are built with makePrompt
 * from the shared fixture.
 */
#include <gtest/gtest.h>

#include "app/model/palette/PaletteContent.hpp"
#include "support/PaletteFixture.hpp"

namespace velto::app {
namespace {

using testing::makePrompt;

// Collects the button titles in order, so a whole row of buttons is compared in one assertion.
std::vector<std::string_view> titles(const PaletteContentState& state) {
    std::vector<std::string_view> result;
    for (const auto& action : state.actions) result.push_back(action.title);
    return result;
}

// The arguments are workspace set, loading, error, rows shown and search text. The kind is the
// first that applies: noWorkspace, loading, loadError (unless rows are shown), list, noPrompts for
// an empty search, noResults otherwise. For example, a workspace, no loading, an error, nothing
// shown and "" gives loadError, not noPrompts.
TEST(PaletteContentState, FirstMatchingStateWins) {
    const std::optional<std::string> error = "Failed to load prompts: boom";
    struct Case {
        bool workspace, loading;
        std::optional<std::string> error;
        bool shown;
        std::string search;
        PaletteContentKind expected;
    };
    using enum PaletteContentKind;
    for (const Case& c : {
             Case{false, true, error, true, "x", noWorkspace},  // no workspace beats everything
             Case{true, true, error, false, "x", loading},      // loading beats error and search
             Case{true, false, error, false, "", loadError},
             Case{true, false, error, false, "zzz", loadError},  // error beats "No Results"
             Case{true, false, error, true, "", list},           // an error keeps a shown list
             Case{true, false, std::nullopt, true, "", list},
             Case{true, false, std::nullopt, false, "", noPrompts},
             Case{true, false, std::nullopt, false, "   ", noResults},  // spaces count as a search
             Case{true, false, std::nullopt, false, "zzz", noResults},
         }) {
        // The streamed inputs name the failing row, and the search is quoted so that spaces show.
        EXPECT_EQ(paletteContentState(c.workspace, c.loading, c.error, c.shown, c.search).kind, c.expected)
            << c.workspace << c.loading << c.error.has_value() << c.shown << "'" << c.search << "'";
    }
}

// Each kind has its own title, message and ordered buttons, and the first button is the one that
// does the state's own work.
TEST(PaletteContentState, TextsAndButtonsOfEachState) {
    const auto noWorkspace = paletteContentState(false, false, std::nullopt, false, "");
    EXPECT_EQ(noWorkspace.title, "No Workspace Set");
    EXPECT_EQ(noWorkspace.message, "Set a workspace folder to get started.");
    EXPECT_EQ(titles(noWorkspace), (std::vector<std::string_view>{"Set Workspace", "Open Quick Fix", "Open Diagnostics"}));
    // Only the leading button carries the strong style; the noPrompts state uses bordered for its
    // first button instead.
    EXPECT_EQ(noWorkspace.actions[0].style, PaletteButtonStyle::prominent);
    EXPECT_EQ(noWorkspace.actions[0].effect, PaletteStateEffect::setWorkspace);

    EXPECT_EQ(paletteContentState(true, true, std::nullopt, false, "").title, "Loading prompts...");

    const auto error = paletteContentState(true, false, "Failed to load prompts: bad YAML", false, "");
    // The title uses the typographic apostrophe U+2019, so a plain ASCII quote would not match.
    EXPECT_EQ(error.title, "Couldn\u2019t Load Prompts");
    // The load error is shown as passed in, without being reworded.
    EXPECT_EQ(error.message, "Failed to load prompts: bad YAML");
    EXPECT_EQ(titles(error), (std::vector<std::string_view>{"Retry Loading", "Open Quick Fix", "Open Diagnostics"}));
    EXPECT_EQ(error.actions[0].effect, PaletteStateEffect::reloadPrompts);

    const auto noPrompts = paletteContentState(true, false, std::nullopt, false, "");
    EXPECT_EQ(noPrompts.title, "No Prompts");
    EXPECT_EQ(noPrompts.message, "Create .velto.md files in your workspace.");
    EXPECT_EQ(titles(noPrompts), (std::vector<std::string_view>{"Reload Prompts", "Open Diagnostics"}));
    EXPECT_EQ(noPrompts.actions[0].style, PaletteButtonStyle::bordered);

    const auto noResults = paletteContentState(true, false, std::nullopt, false, "q");
    EXPECT_EQ(noResults.title, "No Results");
    EXPECT_EQ(noResults.message, "Try a different search term.");
    // The noResults support buttons name Data, matching the data category their routes carry
    // below.
    EXPECT_EQ(titles(noResults),
              (std::vector<std::string_view>{"Clear Search", "Open Data Quick Fix", "Open Data Diagnostics"}));
    EXPECT_EQ(noResults.actions[0].effect, PaletteStateEffect::clearSearch);
}

TEST(PaletteContentState, SupportButtonsRouteToTheirStepAndCategoryForTheApp) {
    using enum SupportFlowStep;
    using enum SupportCategory;
    // Checks that the button is a link with the supportRoute effect before returning its route, so
    // each route check also checks the button's kind; at() throws if the button is missing, which
    // the test reports as a failure.
    const auto route = [](const PaletteContentState& state, std::size_t index) {
        EXPECT_EQ(state.actions.at(index).effect, PaletteStateEffect::supportRoute);
        EXPECT_EQ(state.actions.at(index).style, PaletteButtonStyle::link);
        return state.actions.at(index).route;
    };
    const auto noWorkspace = paletteContentState(false, false, std::nullopt, false, "");
    EXPECT_EQ(route(noWorkspace, 1), (SupportRouteContext{quickFix, core, SupportSurface::app}));
    EXPECT_EQ(route(noWorkspace, 2), (SupportRouteContext{diagnostics, core, SupportSurface::app}));
    const auto error = paletteContentState(true, false, "e", false, "");
    EXPECT_EQ(route(error, 1), (SupportRouteContext{quickFix, core, SupportSurface::app}));
    EXPECT_EQ(route(error, 2), (SupportRouteContext{diagnostics, core, SupportSurface::app}));
    // noPrompts has only two buttons, so index 1 is its diagnostics link, routed to the data
    // category.
    EXPECT_EQ(route(paletteContentState(true, false, std::nullopt, false, ""), 1),
              (SupportRouteContext{diagnostics, data, SupportSurface::app}));
    const auto noResults = paletteContentState(true, false, std::nullopt, false, "q");
    EXPECT_EQ(route(noResults, 1), (SupportRouteContext{quickFix, data, SupportSurface::app}));
    EXPECT_EQ(route(noResults, 2), (SupportRouteContext{diagnostics, data, SupportSurface::app}));
}

// Tags are trimmed and lower-cased, then matched whole: "default" gives the D badge, while
// "teaser" or "preview" give both D and P, and the matched tags are hidden. The vibe can also give
// P. "defaults" and "teasers" match nothing.
TEST(PromptRow, BadgesAndVisibleTags) {
    using enum PromptBadgeKind;
    struct Case {
        std::vector<std::string> tags;
        std::string vibe;
        std::vector<PromptBadgeKind> badges;
        std::vector<std::string> visible;
    };
    for (const Case& c : {
             // " Default " trims to default, so it gives the D badge and is left out of the
             // visible tags, while "writing" stays.
             Case{{" Default ", "writing"}, "calm", {defaultPrompt}, {"writing"}},
             Case{{"teaser", "x"}, "", {defaultPrompt, preview}, {"x"}},
             Case{{"PREVIEW\n"}, "", {defaultPrompt, preview}, {}},
             // The vibe is searched as written, lower-cased, not trimmed.
             Case{{"a", "b"}, "Big TEASER energy", {defaultPrompt, preview}, {"a", "b"}},
             Case{{"defaults", "teasers"}, "", {}, {"defaults", "teasers"}},
             Case{{}, "", {}, {}},
         }) {
        // Only tags and vibe vary; the id and title are fixed, so badges depend on those two
        // alone.
        const auto prompt = makePrompt({.id = "1", .title = "T", .tags = c.tags, .vibe = c.vibe});
        EXPECT_EQ(badgeKinds(prompt), c.badges) << c.vibe;
        EXPECT_EQ(visibleTags(prompt), c.visible) << c.vibe;
    }
    EXPECT_EQ(badgeLetter(defaultPrompt), "D");
    EXPECT_EQ(badgeLetter(preview), "P");
    // Preview uses one colour for both its letter and its background, while the default badge has
    // a lighter letter over a stronger background.
    EXPECT_EQ(badgeLetterColour(defaultPrompt), (RgbColour{125, 211, 252}));
    EXPECT_EQ(badgeBackgroundColour(defaultPrompt), (RgbColour{14, 165, 233}));
    EXPECT_EQ(badgeLetterColour(preview), (RgbColour{251, 191, 36}));
    EXPECT_EQ(badgeBackgroundColour(preview), (RgbColour{251, 191, 36}));
}

TEST(PromptRow, AtMostThreeChipsAndTheSecondLine) {
    const auto many = makePrompt({.id = "1", .title = "T", .tags = {"default", "a", "b", "c", "d", "e"}, .inputCount = 1});
    const PromptRowValues values = promptRowValues(many);
    // The hidden "default" tag is dropped first, and then the first three of the remaining five
    // tags are taken.
    EXPECT_EQ(values.chips, (std::vector<std::string>{"a", "b", "c"}));
    // Without a goal, the second line falls back to the input count, and the text stays plural
    // even for one input.
    EXPECT_EQ(values.secondLine, "1 inputs");
    EXPECT_EQ(promptRowSecondLine(makePrompt({.id = "2", .title = "T", .inputCount = 3})), "3 inputs");
    // A goal set to empty gives an empty line rather than the input count, unlike a goal left
    // unset above.
    EXPECT_EQ(promptRowSecondLine(makePrompt({.id = "3", .title = "T", .goal = "", .inputCount = 3})), "");
    // A non-empty goal is the second line.
    EXPECT_EQ(promptRowSecondLine(makePrompt({.id = "4", .title = "T", .goal = "Ship it"})), "Ship it");
}

// The footer exposes toolTip() as a method, while the toolbar items expose it as a field.
TEST(PaletteCommands, LinuxShortcutTextsInTheFooterAndToolbar) {
    const auto footer = paletteFooterItems();
    ASSERT_EQ(footer.size(), 5u);
    std::vector<std::string> tips;
    for (const auto& item : footer) tips.push_back(item.toolTip());
    EXPECT_EQ(tips, (std::vector<std::string>{"Run (Enter)", "Copy (Ctrl+C)", "Edit (Ctrl+E)", "New (Ctrl+N)",
                                              "Reload (Ctrl+R)"}));
    const auto toolbar = paletteToolbarItems();
    ASSERT_EQ(toolbar.size(), 7u);
    std::vector<std::string> toolbarTips;
    for (const auto& item : toolbar) toolbarTips.push_back(item.toolTip);
    EXPECT_EQ(toolbarTips, (std::vector<std::string>{"Run selected prompt (Enter)", "Copy selected prompt body (Ctrl+C)",
                                                     "Edit selected prompt (Ctrl+E)", "New Prompt (Ctrl+N)",
                                                     "Reload Prompts (Ctrl+R)", "", "Open Support"}));
    // Index 5 is Settings, whose tooltip is empty, and index 6 is Support.
    EXPECT_EQ(toolbar[5].label, "Settings");
    EXPECT_EQ(toolbar[6].label, "Support");
}

// Iterates in allPromptSearchScopes order, so comparing whole lists also checks that labels and
// placeholders line up with each scope.
TEST(PaletteSearchTexts, PlaceholderFollowsTheScope) {
    std::vector<std::string_view> labels, placeholders;
    for (PromptSearchScope scope : allPromptSearchScopes) {
        labels.push_back(searchScopeLabel(scope));
        placeholders.push_back(searchPlaceholder(scope));
    }
    EXPECT_EQ(labels, (std::vector<std::string_view>{"All", "Title", "Goal", "Mode", "Vibe", "Tags"}));
    EXPECT_EQ(placeholders, (std::vector<std::string_view>{"Titles, goals, modes, vibes, tags", "Search titles",
                                                           "Search goals", "Search pulse modes", "Search pulse vibes",
                                                           "Search tags"}));
}

}  // namespace
}  // namespace velto::app
