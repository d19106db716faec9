/*
 * Checks prompt filtering and search suggestions against a fixed list of five prompts. Each prompt
 * is built by a helper that fills a PromptDocument from a Spec, which supplies defaults. The
 * fixture's find and suggest run filteredPrompts and searchSuggestions over that list, and some
 * tests build their own lists. The tests cover blank queries, the mode:, tag: and tribe: prefixes,
 * plain search per scope, Unicode comparison, the order, limit and uniqueness of suggestions,
 * grouping by tribe, an index that must match a fresh search, and the raw names of the scopes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/state/PromptSearch.hpp"

namespace velto::app {
namespace {

struct Spec {
    std::string title;
    std::string mode = "Strategy";
    std::vector<std::string> tags = {};
    std::optional<std::string> tribe = std::nullopt;
    std::optional<std::string> goal = std::nullopt;
    std::string vibe = "focused";
};

PromptDocument prompt(const Spec& spec) {
    PromptDocument document;
    // Every prompt gets this same id, so results are compared by title or by position and never by
    // id.
    document.id = "00000000-0000-4000-8000-000000000001";
    document.title = spec.title;
    document.pulseMode = spec.mode;
    document.pulseVibe = spec.vibe;
    document.tags = spec.tags;
    document.tribeId = spec.tribe;
    document.goal = spec.goal;
    return document;
}

// Keeps the input order, so each comparison also checks the order of the results.
std::vector<std::string> titles(const std::vector<PromptDocument>& prompts) {
    std::vector<std::string> result;
    for (const PromptDocument& p : prompts) result.push_back(p.title);
    return result;
}

using Titles = std::vector<std::string>;
using Texts = std::vector<std::string>;

class PromptSearchTest : public ::testing::Test {
protected:
    Titles find(std::string_view query, PromptSearchScope scope = PromptSearchScope::all) const {
        return titles(filteredPrompts(prompts, query, scope));
    }
    Texts suggest(std::string_view query, PromptSearchScope scope = PromptSearchScope::all) const {
        return searchSuggestions(prompts, query, scope);
    }

    // Modes, tags and tribes mix their case on purpose: "Docs" and "docs", "Core" and "core". Only
    // the first prompt has a goal, only the fourth has the vibe "calm", and the fourth's title
    // holds the text "Tribe:".
    std::vector<PromptDocument> prompts = {
        prompt({.title = "Plan the launch", .mode = "Shipping", .tags = {"Launch", "docs"}, .goal = "Ship it"}),
        prompt({.title = "Support reply", .mode = "Support", .tags = {"Docs", "UX-Design"}, .tribe = "Core"}),
        prompt({.title = "Caf\u00e9 menu", .mode = "Creative", .tags = {"food"}, .tribe = "core"}),
        prompt({.title = "Tribe: rules", .mode = "Support", .vibe = "calm"}),
        prompt({.title = "Item list", .mode = "Testing", .tags = {"tag:odd"}, .tribe = "platform-team"}),
    };
};

TEST_F(PromptSearchTest, ABlankQueryListsEveryPromptInOrder) {
    EXPECT_EQ(find(""), titles(prompts));
    EXPECT_EQ(find(" \n\t "), titles(prompts));
}

// The fourth prompt matches "mode:support" only through its mode, because the query is a prefix
// search and its title is never looked at.
TEST_F(PromptSearchTest, ModeMatchesTheWholeModeInAnyCase) {
    EXPECT_EQ(find("Mode: Support"), (Titles{"Support reply", "Tribe: rules"}));
    EXPECT_EQ(find("  MODE:support  "), (Titles{"Support reply", "Tribe: rules"}));
    EXPECT_EQ(find("mode:  SHIPPING"), Titles{"Plan the launch"});
    // A partial mode such as "supp" finds nothing, unlike tag and tribe values, which match any
    // part.
    EXPECT_EQ(find("mode:supp"), Titles{});
    EXPECT_EQ(find("mode:ship"), Titles{});
    // An empty mode value finds nothing at all, whereas an empty tag or tribe value falls back to
    // plain text below.
    EXPECT_EQ(find("mode:"), Titles{});
    EXPECT_EQ(find("mode:   "), Titles{});
}

TEST_F(PromptSearchTest, TagAndTribeValuesArePartsInAnyCase) {
    EXPECT_EQ(find("tag:Design"), Titles{"Support reply"});
    EXPECT_EQ(find("TAG: DOC "), (Titles{"Plan the launch", "Support reply"}));
    // "COR" is a part of both "Core" and "core", so the two differently cased tribes both match.
    EXPECT_EQ(find("tribe:COR"), (Titles{"Support reply", "Caf\u00e9 menu"}));
    EXPECT_EQ(find("tribe:team"), Titles{"Item list"});
    // Nothing after the prefix: the whole query is searched as plain text.
    EXPECT_EQ(find("tribe:   "), Titles{"Tribe: rules"});
    // The empty value makes this a plain search for "tag:" over every field in scope all.
    EXPECT_EQ(find("tag:"), Titles{"Item list"});  // its tag "tag:odd"
    // The scope does not narrow a prefixed query.
    EXPECT_EQ(find("tag:food", PromptSearchScope::title), Titles{"Caf\u00e9 menu"});
}

TEST_F(PromptSearchTest, PlainSearchLooksOnlyAtTheScopesFields) {
    EXPECT_EQ(find("plan", PromptSearchScope::title), Titles{"Plan the launch"});
    EXPECT_EQ(find("platform", PromptSearchScope::all), Titles{"Item list"});  // its tribe id only
    EXPECT_EQ(find("platform", PromptSearchScope::title), Titles{});
    EXPECT_EQ(find("ship", PromptSearchScope::goal), Titles{"Plan the launch"});
    // Only one prompt has a goal; "i" is in other titles, but they have none.
    EXPECT_EQ(find("i", PromptSearchScope::goal), Titles{"Plan the launch"});
    EXPECT_EQ(find("SUPPORT", PromptSearchScope::mode), (Titles{"Support reply", "Tribe: rules"}));
    // "cal" is a part of the vibe "calm".
    EXPECT_EQ(find("cal", PromptSearchScope::vibe), Titles{"Tribe: rules"});
    EXPECT_EQ(find("launch", PromptSearchScope::tags), Titles{"Plan the launch"});
    // The vibe scope ignores tags, so a word found only in a tag finds nothing here.
    EXPECT_EQ(find("launch", PromptSearchScope::vibe), Titles{});
}

TEST_F(PromptSearchTest, TextsCompareByDefaultLowerCasingAndCanonicalEquivalence) {
    // A decomposed, upper-case query finds the precomposed title.
    EXPECT_EQ(find("CAFE\u0301", PromptSearchScope::title), Titles{"Caf\u00e9 menu"});
    // "I" lower-cases to "i" whatever the locale, so Turkish settings change nothing.
    EXPECT_EQ(find("ITEM", PromptSearchScope::title), Titles{"Item list"});
    // Lower-casing is not case folding: "SS" does not become "ß".
    const std::vector<PromptDocument> german = {prompt({.title = "Stra\u00dfe"})};
    EXPECT_TRUE(filteredPrompts(german, "STRASSE", PromptSearchScope::title).empty());
    // Lower-casing "STRAßE" gives "straße", which is equal to the title lower-cased.
    EXPECT_EQ(filteredPrompts(german, "STRA\u00dfE", PromptSearchScope::title).size(), 1u);
}

// Modes and tags are lower-cased and sorted. The four modes and the first four of five tags
// ("ux-design" is left out) already reach eight, so no tribe is listed.
TEST_F(PromptSearchTest, ABlankQuerySuggestsFourModesFourTagsAndTwoTribesUpToEight) {
    EXPECT_EQ(suggest(""), (Texts{"mode:creative", "mode:shipping", "mode:support", "mode:testing", "tag:docs",
                                   "tag:food", "tag:launch", "tag:tag:odd"}));
    const std::vector<PromptDocument> few = {
        prompt({.title = "a", .mode = "Support", .tags = {"b", "a"}, .tribe = "z"}),
        prompt({.title = "b", .mode = "Testing", .tribe = "y"}),
        prompt({.title = "c", .mode = "Testing", .tribe = "x"}),
    };
    // Tribes come after tags, sorted, at most two of the three: z is dropped, and the list stops
    // at six.
    EXPECT_EQ(searchSuggestions(few, "  ", PromptSearchScope::all),
              (Texts{"mode:support", "mode:testing", "tag:a", "tag:b", "tribe:x", "tribe:y"}));
}

TEST_F(PromptSearchTest, PlainSuggestionsListModesTagsTribesThenTitles) {
    const std::vector<PromptDocument> list = {
        prompt({.title = "Shell helper", .mode = "Shipping", .tags = {"bash"}}),
        prompt({.title = "Wash notes", .mode = "Support", .tags = {"Fresh"}}),
    };
    // Modes, then tags, lower-cased and containing "sh", come first. Titles follow in list order
    // with their case kept, and "Wash notes" matches inside a word.
    EXPECT_EQ(searchSuggestions(list, "sh", PromptSearchScope::all),
              (Texts{"mode:shipping", "tag:bash", "tag:fresh", "Shell helper", "Wash notes"}));
    // The title scope lists the same modes and tags as scope all.
    EXPECT_EQ(searchSuggestions(list, "SH", PromptSearchScope::title),
              (Texts{"mode:shipping", "tag:bash", "tag:fresh", "Shell helper", "Wash notes"}));
    // In the tags scope no title is suggested.
    EXPECT_EQ(searchSuggestions(list, "sh", PromptSearchScope::tags),
              (Texts{"mode:shipping", "tag:bash", "tag:fresh"}));
}

TEST_F(PromptSearchTest, PrefixedSuggestionsComeFromTheirListOnly) {
    // The prefix is matched in any case and may be followed by spaces, and only that prefix's list
    // is searched.
    EXPECT_EQ(suggest("mode:SU"), Texts{"mode:support"});
    EXPECT_EQ(suggest("Tag: DO"), Texts{"tag:docs"});
    EXPECT_EQ(suggest("tribe:co"), Texts{"tribe:core"});
    EXPECT_EQ(suggest("mode:"), Texts{});
    EXPECT_EQ(suggest("tag:   "), Texts{});
}

TEST_F(PromptSearchTest, SuggestionsAreDistinctAndAtMostEight) {
    // "Docs" and "docs" are one tag; "Core" and "core" one tribe.
    EXPECT_EQ(suggest("doc"), Texts{"tag:docs"});
    EXPECT_EQ(suggest("cor"), Texts{"tribe:core"});

    // Thirteen prompts: one whose title equals the tag suggestion, then twelve titles that all
    // contain "docs".
    std::vector<PromptDocument> many = {prompt({.title = "tag:docs", .tags = {"docs"}})};
    for (int i = 0; i < 12; ++i) many.push_back(prompt({.title = "docs " + std::to_string(i)}));
    const Texts result = searchSuggestions(many, "docs", PromptSearchScope::all);
    // One tag plus seven titles fill the eight places, and "docs 7" to "docs 11" are cut.
    ASSERT_EQ(result.size(), 8u);
    EXPECT_EQ(result[0], "tag:docs");  // the title "tag:docs" is not listed again
    EXPECT_EQ(result[1], "docs 0");
    EXPECT_EQ(result[7], "docs 6");
}

TEST_F(PromptSearchTest, TribesKeepTheirSpelling) {
    // Keys keep their exact spelling, so "Core" and "core" are separate groups, and prompts
    // without a tribe are in none.
    const PromptsByTribe groups = promptsByTribe(prompts);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(titles(groups.at("Core")), Titles{"Support reply"});
    EXPECT_EQ(titles(groups.at("core")), Titles{"Caf\u00e9 menu"});
    // Sorted with "Core" ahead of "core", each spelling listed once.
    EXPECT_EQ(availableTribes(prompts), (Texts{"Core", "core", "platform-team"}));
    // An empty list gives no groups.
    EXPECT_TRUE(promptsByTribe({}).empty());

    // Canonically equivalent ids are one tribe, under the first spelling.
    const std::vector<PromptDocument> accents = {prompt({.title = "a", .tribe = "Caf\u00e9"}),
                                                 prompt({.title = "b", .tribe = "Cafe\u0301"})};
    EXPECT_EQ(availableTribes(accents), Texts{"Caf\u00e9"});
    EXPECT_EQ(promptsByTribe(accents).at("Caf\u00e9").size(), 2u);
}

TEST_F(PromptSearchTest, AnIndexGivesTheResultsOfSearchingAfresh) {
    // Built once, and every call below passes the same prompts list the index was built from.
    const PromptSearchIndex index(prompts);
    // Each query runs in all six scopes; among them are a blank one, a prefixed one with an empty
    // value and a decomposed one.
    for (const char* query : {"", "sup", "mode:support", "tag:doc", "tribe:", "CAFE\u0301"}) {
        for (PromptSearchScope scope : allPromptSearchScopes) {
            EXPECT_EQ(titles(filteredPrompts(prompts, index, query, scope)), find(query, scope)) << query;
            EXPECT_EQ(index.suggestions(prompts, query, scope), suggest(query, scope)) << query;
        }
    }
    // Positions in the list: 1 and 3 are the two prompts whose mode is Support.
    EXPECT_EQ(index.matches("mode:support", PromptSearchScope::all), (std::vector<std::size_t>{1, 3}));
}

TEST(PromptSearchScopeTest, RawValuesInOrder) {
    Texts raw;
    for (PromptSearchScope scope : allPromptSearchScopes) {
        raw.emplace_back(rawValue(scope));
        // Parsing a scope's raw value gives that scope back.
        EXPECT_EQ(promptSearchScope(rawValue(scope)), scope);
    }
    EXPECT_EQ(raw, (Texts{"all", "title", "goal", "mode", "vibe", "tags"}));
    // Parsing is case-sensitive, so "All" is no scope.
    EXPECT_EQ(promptSearchScope("All"), std::nullopt);
}

}  // namespace
}  // namespace velto::app
