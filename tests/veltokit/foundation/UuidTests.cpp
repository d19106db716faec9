#include <gtest/gtest.h>

#include <set>
#include <string>

#include "veltokit/foundation/Uuid.hpp"

namespace velto {
namespace {

TEST(Uuid, MakesDistinctUpperCaseVersion4Uuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = makeUuid();
        ASSERT_TRUE(isValidUuid(uuid)) << uuid;
        EXPECT_EQ(uuid[14], '4') << uuid;                            // version
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;  // variant
        for (char c : uuid) EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ValidatesTheHexadecimalGroupsInEitherCase) {
    for (const char* good : {"123E4567-E89B-12D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000",
                             "00000000-0000-0000-0000-000000000000"}) {
        EXPECT_TRUE(isValidUuid(good)) << good;
    }
    for (const char* bad : {"", "123E4567E89B12D3A456426614174000", "{123E4567-E89B-12D3-A456-426614174000}",
                            "123E4567-E89B-12D3-A456-42661417400", "123E4567-E89B-12D3-A456-4266141740000",
                            "123E4567-E89B-12D3-A456_426614174000", "G23E4567-E89B-12D3-A456-426614174000",
                            "123E456-7E89B-12D3-A456-426614174000", " 123E4567-E89B-12D3-A456-42661417400"}) {
        EXPECT_FALSE(isValidUuid(bad)) << bad;
    }
}

}  // namespace
}  // namespace velto
