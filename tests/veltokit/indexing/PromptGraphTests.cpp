/*
 * Checks that PromptGraph groups entries by a normalized form of the text a projection picks from
 * each. Both stored modes and query text are trimmed of Unicode blanks, lower-cased and
 * canonically composed. Each group keeps its entries in input order, and modes() lists the
 * distinct keys sorted by code point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/indexing/PromptGraph.hpp"

namespace velto {
namespace {

struct Entry {
    int number;
    std::string mode;
};

// Reduces a group to its entry numbers so a whole group can be compared in one assertion.
std::vector<int> numbers(const std::vector<Entry>& entries) {
    std::vector<int> out;
    for (const Entry& e : entries) out.push_back(e.number);
    return out;
}

// The lambda hands PromptGraph the raw mode text, so all normalizing is left to the graph itself.
PromptGraph<Entry> graphOf(const std::vector<Entry>& entries) {
    return PromptGraph<Entry>(entries, [](const Entry& e) { return e.mode; });
}

TEST(PromptGraph, GroupsByTrimmedLowerCasedModeKeepingInputOrder) {
    // "Strategy" and "STRATEGY" both become "strategy", and "creative" and " Creative" become
    // "creative", so four entries make two modes.
    const auto graph = graphOf({{1, "Strategy"}, {2, "creative"}, {3, " Creative"}, {4, "STRATEGY"}});
    EXPECT_EQ(graph.modes(), (std::vector<std::string>{"creative", "strategy"}));
    EXPECT_EQ(numbers(graph.items("  CREATIVE \n")), (std::vector<int>{2, 3}));
    EXPECT_EQ(numbers(graph.items("strategy")), (std::vector<int>{1, 4}));
}

TEST(PromptGraph, UnknownModeAndEmptyListGiveNothing) {
    const auto graph = graphOf({{1, "Strategy"}});
    EXPECT_TRUE(graph.items("Shipping").empty());
    EXPECT_TRUE(graph.items("").empty());

    const auto empty = graphOf({});
    EXPECT_TRUE(empty.modes().empty());
    EXPECT_TRUE(empty.items("strategy").empty());
}

TEST(PromptGraph, AnyTextIsAModeAndInnerBlanksCount) {
    // Tab and the no-break space U+00A0 are trimmed, so entry 3 joins entry 1, while the doubled
    // inner blank keeps entry 2 apart; entries 4 and 5 both trim to the empty mode.
    const auto graph = graphOf({{1, "Deep Work"}, {2, "deep  work"}, {3, "\tDEEP WORK\u00a0"}, {4, ""}, {5, " \n"}});
    // The empty mode sorts first.
    EXPECT_EQ(graph.modes(), (std::vector<std::string>{"", "deep  work", "deep work"}));
    EXPECT_EQ(numbers(graph.items("deep work")), (std::vector<int>{1, 3}));
    EXPECT_EQ(numbers(graph.items("Deep  Work")), (std::vector<int>{2}));
    // A query of blanks trims to the empty mode, which holds entries 4 and 5.
    EXPECT_EQ(numbers(graph.items("   ")), (std::vector<int>{4, 5}));
}

TEST(PromptGraph, CanonicallyEquivalentModesShareAGroup) {
    // "Café" with a precomposed é and with e plus a combining acute accent.
    const auto graph = graphOf({{1, "Caf\u00e9"}, {2, "CAFE\u0301"}});
    ASSERT_EQ(graph.modes().size(), 1u);
    EXPECT_EQ(numbers(graph.items("cafe\u0301")), (std::vector<int>{1, 2}));
    EXPECT_EQ(numbers(graph.items("caf\u00e9")), (std::vector<int>{1, 2}));
}

TEST(PromptGraph, ModesSortByCodePointNotByLocale) {
    const auto graph = graphOf({{1, "Ärger"}, {2, "zen"}, {3, "Alpha"}, {4, "Éclair"}});
    // Lower-casing gives "ärger" and "éclair", whose first code points U+00E4 and U+00E9 lie above
    // "z", so both follow "zen".
    EXPECT_EQ(graph.modes(), (std::vector<std::string>{"alpha", "zen", "ärger", "éclair"}));
}

TEST(PromptGraph, NormalizeIsUsableOnItsOwn) {
    EXPECT_EQ(PromptGraph<Entry>::normalize("  Shielding\n"), "shielding");
    EXPECT_EQ(PromptGraph<Entry>::normalize("\u2003ÜBER Mode\u2028"), "über mode");
    EXPECT_EQ(PromptGraph<Entry>::normalize(""), "");
}

}  // namespace
}  // namespace velto
