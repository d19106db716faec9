/*
 * Tests LocaleCollator, which compares UTF-8 strings by a named locale's rules, ignoring case but
 * not accents. The sorted helper runs stable_sort with collator.less, so strings that compare
 * equal keep their input order; the case tests use this to show that Alpha and alpha tie. Other
 * tests check that sortKey orders every pair as compare does, that a moved-from collator can be
 * reassigned and used, how the locale name is picked from LC_ALL, LC_COLLATE and LANG, and that
 * current() ignores case when the environment names C or no locale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Collation.hpp"

namespace velto {
namespace {

std::vector<std::string> sorted(std::vector<std::string> items, const LocaleCollator& collator) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
    return items;
}

// Sets or unsets an environment variable for the scope.
class ScopedEnv {
public:
    // Saves the old value before changing anything, so the destructor can restore it; a null value
    // unsets the variable. name_ keeps the caller's pointer, which must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it was not set on entry.
    ~ScopedEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1); else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(LocaleCollator, SortsIgnoringCaseInEveryLocaleName) {
    // C, POSIX and friends must not fall back to raw code-point order.
    for (const char* locale : {"", "C", "POSIX", "C.UTF-8", "en_US_POSIX", "en_US.UTF-8", "de_DE.UTF-8",
                               "de_DE.UTF-8@euro", "fr_FR", "xx_YY"}) {
        SCOPED_TRACE(locale);
        const LocaleCollator collator(locale);
        // The stable sort keeps Alpha before alpha here and alpha before Alpha in the next input,
        // which shows the two compare equal rather than being ordered by case.
        EXPECT_EQ(sorted({"beta", "Alpha", "alpha"}, collator),
                  (std::vector<std::string>{"Alpha", "alpha", "beta"}));
        EXPECT_EQ(sorted({"alpha", "beta", "Alpha"}, collator),
                  (std::vector<std::string>{"alpha", "Alpha", "beta"}));
        // É sorts between apple and Zebra, not after Z as code points would place it.
        EXPECT_EQ(sorted({"Zebra", "apple", "\u00C9clair"}, collator),
                  (std::vector<std::string>{"apple", "\u00C9clair", "Zebra"}));
    }
}

TEST(LocaleCollator, IgnoresCaseButNotAccents) {
    const LocaleCollator collator("en_US.UTF-8");
    EXPECT_EQ(collator.compare("Alpha", "alpha"), 0);
    EXPECT_EQ(collator.compare("\u00C4", "\u00E4"), 0);
    EXPECT_EQ(collator.compare("Cafe\u0301", "CAF\u00C9"), 0);  // canonically equivalent
    // Accents still count: e sorts before é, and é still sorts before f.
    EXPECT_LT(collator.compare("e", "\u00E9"), 0);
    EXPECT_LT(collator.compare("\u00E9", "f"), 0);
    EXPECT_GT(collator.compare("b", "A"), 0);
    // less is strict, so strings equal apart from case give false.
    EXPECT_FALSE(collator.less("a", "A"));
}

TEST(LocaleCollator, FollowsTheLocaleRules) {
    // Swedish puts ö after z; German sorts it with o.
    EXPECT_GT(LocaleCollator("sv_SE.UTF-8").compare("\u00F6", "z"), 0);
    EXPECT_LT(LocaleCollator("de_DE.UTF-8").compare("\u00F6", "z"), 0);
}

// Sort keys must order every pair exactly as compare() does, equal pairs included.
TEST(LocaleCollator, SortKeysOrderLikeCompare) {
    const std::vector<std::string> texts = {
        "", "a", "A", "alpha", "Alpha", "ALPHA", "alpha ", " alpha", "alphabet", "Äpfel", "apfel", "Apfel", "ä",
        "b", "Beta", "beta2", "beta10", "Übersicht", "uber", "écriture", "ecriture", "Ecriture", "naïve", "naive",
        "Release notes 00042", "release notes 00042", "Release-notes", "Release notes", "100", "99", "-", "_",
        "Straße", "strasse", "STRASSE", "ŉ", "Σίσυφος", "σίσυφος", "日本", "中文", "🙂", "a\u0301", "\u00e1", "z"};
    for (const char* locale : {"", "en_US.UTF-8", "de_DE.UTF-8", "sv_SE", "tr_TR"}) {
        SCOPED_TRACE(locale);
        const LocaleCollator collator(locale);
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const std::string keyA = collator.sortKey(a);
                const std::string keyB = collator.sortKey(b);
                // Keys are compared as byte strings and reduced to -1, 0 or 1, so compare must
                // return exactly one of those values for the assertion to hold. The first mismatch
                // ends the test.
                const int byKeys = keyA < keyB ? -1 : keyA > keyB ? 1 : 0;
                ASSERT_EQ(byKeys, collator.compare(a, b)) << "'" << a << "' against '" << b << "'";
            }
        }
    }
}

TEST(LocaleCollator, SurvivesBeingMovedFrom) {
    LocaleCollator first("de_DE");
    // After the move, first is not used until it has been reassigned; it must then work like a new
    // collator.
    LocaleCollator second(std::move(first));
    EXPECT_EQ(second.compare("A", "a"), 0);
    first = LocaleCollator("C");
    EXPECT_EQ(first.compare("A", "a"), 0);
}

TEST(LocaleCollator, EnvironmentNamePrefersLcAllThenLcCollateThenLang) {
    // All three variables start unset and are restored when the test ends, so the setenv calls
    // below do not last past this test.
    ScopedEnv all("LC_ALL", nullptr), collate("LC_COLLATE", nullptr), lang("LANG", nullptr);
    EXPECT_EQ(LocaleCollator::environmentLocaleName(), "");
    setenv("LANG", "C", 1);
    EXPECT_EQ(LocaleCollator::environmentLocaleName(), "C");
    setenv("LC_COLLATE", "de_DE.UTF-8", 1);
    EXPECT_EQ(LocaleCollator::environmentLocaleName(), "de_DE.UTF-8");
    setenv("LC_ALL", "", 1);  // set but empty: skipped
    EXPECT_EQ(LocaleCollator::environmentLocaleName(), "de_DE.UTF-8");
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_EQ(LocaleCollator::environmentLocaleName(), "sv_SE.UTF-8");
}

// current() reads the environment once per process, so each case runs in a fresh one.
void expectCurrentSortsIgnoringCase(const char* lang) {
    // The threadsafe style runs the child from a fresh start of the test binary, so current()
    // there reads the environment the child sets.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when the sort ignores case; any other order, or a crash, fails
    // the expectation.
    EXPECT_EXIT(
        {
            unsetenv("LC_ALL");
            unsetenv("LC_COLLATE");
            if (lang) setenv("LANG", lang, 1); else unsetenv("LANG");
            const auto order = sorted({"beta", "Alpha", "alpha"}, LocaleCollator::current());
            std::exit(order == std::vector<std::string>{"Alpha", "alpha", "beta"} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LocaleCollator, CurrentWithLangC) { expectCurrentSortsIgnoringCase("C"); }
TEST(LocaleCollator, CurrentWithoutLocale) { expectCurrentSortsIgnoringCase(nullptr); }

}  // namespace
}  // namespace velto
