#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/models/TestCase.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/testing/TestSuiteResult.hpp"

namespace velto {

// Runs the tests a Promptfile declares against one provider, strictly one after another,
// and checks each reply against the test's assertions and the prompt's output limits.
class TestRunner {
public:
    // `provider` must not be null.
    explicit TestRunner(std::shared_ptr<const LLMProvider> provider);

    // Runs every test in declaration order with the same options. Any error of a run
    // (a RenderError from the test's inputs, a provider error) ends the suite at once and
    // passes through unchanged: later tests are not run and no partial result exists.
    // A test that fails its assertions does not stop the suite. A test whose reply the
    // provider marked as cut short fails with the failure "cut" (the cut's description)
    // before those of its checks, which still run on what came.
    TestSuiteResult runAll(const PromptDocument& prompt, const LLMRequestOptions& options,
                           std::stop_token cancellation = {}) const;

    // The checks of one test on one reply (each kind of TestAssertion, in the order
    // TestRunner.cpp applies them), every failure collected. Pure; reachable for tests.
    static std::vector<TestFailure> evaluateAssertions(const PromptDocument& prompt, const TestCase& test,
                                                       std::string_view output);

    // Pieces between characters (grapheme clusters) whose first scalar is white space or
    // a line break; empty pieces are not counted.
    static std::int64_t wordCount(std::string_view output);

    const PromptRunner& runner() const noexcept { return runner_; }

private:
    PromptRunner runner_;
};

}  // namespace velto
