#pragma once

// The JSON form of a test suite's results (`velto test --json`). Include this where JSON
// is read or written.

#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/testing/TestSuiteResult.hpp"

namespace velto::json {

Json toJson(const TestFailure& failure);
template <>
TestFailure fromJson<TestFailure>(const Json& value, const std::string& path);

Json toJson(const TestResult& result);
template <>
TestResult fromJson<TestResult>(const Json& value, const std::string& path);

Json toJson(const TestSuiteResult& suite);
template <>
TestSuiteResult fromJson<TestSuiteResult>(const Json& value, const std::string& path);

}  // namespace velto::json
