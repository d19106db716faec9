#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScopedEnvironment.hpp"
#include "veltokit/foundation/Locale.hpp"

namespace velto {
namespace {

TEST(Locale, IdentifierDropsCodesetAndModifier) {
    struct Case {
        const char* posix;
        const char* identifier;
    };
    for (const Case& c : std::vector<Case>{{"en_US.UTF-8", "en_US"},
                                           {"de_DE@euro", "de_DE"},
                                           {"sr_RS.UTF-8@latin", "sr_RS"},
                                           {"fr", "fr"},
                                           {"C", "en_US_POSIX"},
                                           {"C.UTF-8", "en_US_POSIX"},
                                           {"POSIX", "en_US_POSIX"},
                                           {"", "en_US_POSIX"}}) {
        EXPECT_EQ(localeIdentifierFromPosixName(c.posix), c.identifier) << c.posix;
    }
}

TEST(Locale, CurrentIdentifierFollowsLcAllThenLcMessagesThenLang) {
    testing::ScopedEnvironment env;
    env.unset("LC_ALL");
    env.unset("LC_MESSAGES");
    env.unset("LANG");
    EXPECT_EQ(currentLocaleIdentifier(), "en_US_POSIX");
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "de_DE");
    env.set("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "fr_FR");
    env.set("LC_ALL", "");
    EXPECT_EQ(currentLocaleIdentifier(), "fr_FR");
    env.set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(currentLocaleIdentifier(), "ja_JP");
}

}  // namespace
}  // namespace velto
