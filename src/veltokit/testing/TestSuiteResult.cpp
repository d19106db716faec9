/*
 * Turns a test suite's results into JSON and back, and compares them. A suite holds results and
 * each result holds failures, so each toJson builds the array of the level below from that level's
 * toJson. Each fromJson reads the array back through reader.records for the matching type.
 * Equality compares texts by canonical equivalence and booleans exactly. Vectors compare element
 * by element in order, using these operators.
 */
#include "veltokit/testing/TestSuiteResult.hpp"

#include "veltokit/foundation/Text.hpp"
#include "veltokit/testing/TestSuiteResultCodec.hpp"

namespace velto {

json::Json json::toJson(const TestFailure& failure) {
    // Two keys, "kind" and "message", the same two that fromJson<TestFailure> requires.
    return json::Json{{"kind", failure.kind}, {"message", failure.message}};
}

template <>
TestFailure json::fromJson<TestFailure>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return TestFailure{reader.string("kind"), reader.string("message")};
}

bool operator==(const TestFailure& a, const TestFailure& b) {
    return text::canonicalEquals(a.kind, b.kind) && text::canonicalEquals(a.message, b.message);
}

json::Json json::toJson(const TestResult& result) {
    json::Json failuresJson = json::Json::array();
    for (const TestFailure& failure : result.failures) failuresJson.push_back(json::toJson(failure));
    return json::Json{{"name", result.name},
                      {"passed", result.passed},
                      {"failures", std::move(failuresJson)},
                      {"output", result.output}};
}

template <>
TestResult json::fromJson<TestResult>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestResult result;
    result.name = reader.string("name");
    // "passed" is taken as stored, not recomputed from "failures", so a result whose two keys
    // disagree is read back as it is.
    result.passed = reader.boolean("passed");
    result.failures = reader.records<TestFailure>("failures");
    result.output = reader.string("output");
    return result;
}

bool operator==(const TestResult& a, const TestResult& b) {
    // a.failures == b.failures is vector equality: the same count and the same order, each pair
    // compared with TestFailure's operator==.
    return text::canonicalEquals(a.name, b.name) && a.passed == b.passed && a.failures == b.failures &&
           text::canonicalEquals(a.output, b.output);
}

json::Json json::toJson(const TestSuiteResult& suite) {
    json::Json resultsJson = json::Json::array();
    for (const TestResult& result : suite.results) resultsJson.push_back(json::toJson(result));
    // The suite's key is snake case, "prompt_id", while the keys of results and failures are
    // single words.
    return json::Json{{"prompt_id", suite.promptId}, {"passed", suite.passed}, {"results", std::move(resultsJson)}};
}

template <>
TestSuiteResult json::fromJson<TestSuiteResult>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestSuiteResult suite;
    suite.promptId = reader.string("prompt_id");
    // Taken as stored, like a result's "passed", and not derived from the results read next.
    suite.passed = reader.boolean("passed");
    suite.results = reader.records<TestResult>("results");
    return suite;
}

bool operator==(const TestSuiteResult& a, const TestSuiteResult& b) {
    return text::canonicalEquals(a.promptId, b.promptId) && a.passed == b.passed && a.results == b.results;
}

}  // namespace velto
