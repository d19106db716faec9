#include "veltokit/testing/TestSuiteResult.hpp"

#include "veltokit/foundation/Text.hpp"

namespace velto {

json::Json TestFailure::toJson() const {
    return json::Json{{"kind", kind}, {"message", message}};
}

TestFailure TestFailure::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    return TestFailure{reader.string("kind"), reader.string("message")};
}

bool operator==(const TestFailure& a, const TestFailure& b) {
    return text::canonicalEquals(a.kind, b.kind) && text::canonicalEquals(a.message, b.message);
}

json::Json TestResult::toJson() const {
    json::Json failuresJson = json::Json::array();
    for (const TestFailure& failure : failures) failuresJson.push_back(failure.toJson());
    return json::Json{{"name", name}, {"passed", passed}, {"failures", std::move(failuresJson)}, {"output", output}};
}

TestResult TestResult::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestResult result;
    result.name = reader.string("name");
    result.passed = reader.boolean("passed");
    result.failures = reader.records<TestFailure>("failures");
    result.output = reader.string("output");
    return result;
}

bool operator==(const TestResult& a, const TestResult& b) {
    return text::canonicalEquals(a.name, b.name) && a.passed == b.passed && a.failures == b.failures &&
           text::canonicalEquals(a.output, b.output);
}

json::Json TestSuiteResult::toJson() const {
    json::Json resultsJson = json::Json::array();
    for (const TestResult& result : results) resultsJson.push_back(result.toJson());
    return json::Json{{"prompt_id", promptId}, {"passed", passed}, {"results", std::move(resultsJson)}};
}

TestSuiteResult TestSuiteResult::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    TestSuiteResult suite;
    suite.promptId = reader.string("prompt_id");
    suite.passed = reader.boolean("passed");
    suite.results = reader.records<TestResult>("results");
    return suite;
}

bool operator==(const TestSuiteResult& a, const TestSuiteResult& b) {
    return text::canonicalEquals(a.promptId, b.promptId) && a.passed == b.passed && a.results == b.results;
}

}  // namespace velto
