#pragma once

#include <string>
#include <vector>

namespace velto {

// One failed check of a test's output.
struct TestFailure {
    // The assertion's key in a Promptfile ("must_include", "max_words", ...), or "cut" for
    // a reply the provider marked as cut short.
    std::string kind;     // "kind"
    std::string message;  // "message"

    // Texts compare by canonical equivalence.
    friend bool operator==(const TestFailure& a, const TestFailure& b);
};

// The outcome of one declared test.
struct TestResult {
    std::string name;                   // "name"
    bool passed = true;                 // "passed": exactly when there are no failures
    std::vector<TestFailure> failures;  // "failures": in the order the checks ran
    std::string output;                 // "output": the reply the checks ran on
    friend bool operator==(const TestResult& a, const TestResult& b);
};

// The outcome of all tests of one prompt (JSON form in testing/TestSuiteResultCodec.hpp).
struct TestSuiteResult {
    std::string promptId;             // "prompt_id"
    bool passed = true;               // "passed": every result passed (true for none)
    std::vector<TestResult> results;  // "results": in declaration order
    friend bool operator==(const TestSuiteResult& a, const TestSuiteResult& b);
};

}  // namespace velto
