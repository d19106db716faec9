/*
 * Checks that a TestSuiteResult writes to JSON with the expected keys in alphabetical order, reads
 * back to an equal value, and fails decoding with keyNotFound when any required member is removed.
 * The error message must name the nested path of the object missing the key.
 */
#include <gtest/gtest.h>

#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/testing/TestSuiteResult.hpp"
#include "veltokit/testing/TestSuiteResultCodec.hpp"

namespace velto {
namespace {

TestSuiteResult sampleSuite() {
    TestResult failed{"too long", false, {{"max_words", "Word count 25 exceeds 20"}, {"match_regex", "No match for /a/"}},
                      "one two"};
    TestResult passed{"fine", true, {}, ""};
    return TestSuiteResult{"a1b2c3d4-0000-4000-8000-000000000001", false, {failed, passed}};
}

TEST(TestSuiteResult, WritesEveryKeyWithItsOwnNames) {
    // The second failure's message contains slashes, which the writer must escape as \/.
    EXPECT_EQ(json::write(json::toJson(sampleSuite())),
              "{\"passed\":false,\"prompt_id\":\"a1b2c3d4-0000-4000-8000-000000000001\",\"results\":["
              "{\"failures\":[{\"kind\":\"max_words\",\"message\":\"Word count 25 exceeds 20\"},"
              "{\"kind\":\"match_regex\",\"message\":\"No match for \\/a\\/\"}],"
              "\"name\":\"too long\",\"output\":\"one two\",\"passed\":false},"
              "{\"failures\":[],\"name\":\"fine\",\"output\":\"\",\"passed\":true}]}");
    // An empty results list is still written, as [].
    EXPECT_EQ(json::write(json::toJson(TestSuiteResult{"id", true, {}})),
              "{\"passed\":true,\"prompt_id\":\"id\",\"results\":[]}");
}

TEST(TestSuiteResult, ReadsBackAndRequiresEveryKey) {
    const TestSuiteResult suite = sampleSuite();
    EXPECT_EQ(json::fromJson<TestSuiteResult>(json::parse(json::write(json::toJson(suite)))), suite);

    struct Case {
        const char* pointer;  // the member removed
        const char* path;     // the reported coding path
    };
    // Each case removes one member. For example, "/results/0/failures/1/kind" must be reported
    // under "results[0].failures[1]".
    for (const Case& c : {Case{"/prompt_id", ""}, Case{"/results/0/failures", "results[0]"},
                          Case{"/results/1/output", "results[1]"}, Case{"/results/0/failures/1/kind", "results[0].failures[1]"}}) {
        json::Json broken = json::toJson(suite);
        const json::Json::json_pointer pointer(c.pointer);
        // Erases the last pointer token from its parent object, so "/results/1/output" drops
        // "output" from results[1].
        broken[pointer.parent_pointer()].erase(pointer.back());
        try {
            json::fromJson<TestSuiteResult>(broken);
            ADD_FAILURE() << "decoded without " << c.pointer;
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.kind(), json::DecodeErrorKind::keyNotFound) << c.pointer;
            // An empty path matches any message, so the prompt_id case effectively checks only the
            // error kind.
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velto
