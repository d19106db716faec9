/*
 * Tests the two error kinds: a CaseError subclass built through named factories, and a
 * PlatformError made from an errno value.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "veltokit/foundation/Error.hpp"

namespace velto {
namespace {

enum class SampleKind { first, second };

// Each factory passes the case, its values and the sentence; the inherited constructor is private,
// so only the factories build one.
class SampleError : public CaseError<SampleKind> {
public:
    static SampleError first(const std::string& v) { return {SampleKind::first, {v}, "First '" + v + "'"}; }
    static SampleError second() { return {SampleKind::second, {}, "Second."}; }

private:
    using CaseError::CaseError;
};

TEST(CaseError, CarriesSentenceAndComparesByCaseAndValues) {
    EXPECT_STREQ(SampleError::first("x").what(), "First 'x'");
    EXPECT_EQ(SampleError::first("x"), SampleError::first("x"));
    EXPECT_FALSE(SampleError::first("x") == SampleError::first("y"));
    // Different cases compare unequal even when first's only value is empty and second has none.
    EXPECT_FALSE(SampleError::first("") == SampleError::second());
}

TEST(PlatformError, DescribesActionPathAndCause) {
    auto e = PlatformError::fromErrno("Cannot read", "/nowhere/file", ENOENT);
    EXPECT_STREQ(e.what(), "Cannot read '/nowhere/file': No such file or directory");
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(e.path(), "/nowhere/file");
}

}  // namespace
}  // namespace velto
