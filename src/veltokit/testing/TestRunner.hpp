#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/models/TestCase.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/run/PromptRunner.hpp"
#include "veltokit/testing/TestSuiteResult.hpp"

namespace velto {

// A suite ended by the error of one test's run: "Stopped at test 2 of 3, 'names the
// product', after 1 test ran: " followed by that error's sentence. The error itself is
// cause(), for a caller that tells errors apart.
class TestSuiteStopped : public VeltoError {
public:
    // `position` counts from 1.
    TestSuiteStopped(std::size_t position, std::size_t total, const std::string& testName, std::exception_ptr cause,
                     const std::string& causeMessage);

    std::size_t position() const noexcept { return position_; }
    std::size_t total() const noexcept { return total_; }
    const std::string& testName() const noexcept { return testName_; }
    // The tests that ran before it, whose results went with the suite.
    std::size_t ranBefore() const noexcept { return position_ - 1; }
    std::exception_ptr cause() const noexcept { return cause_; }

private:
    std::size_t position_;
    std::size_t total_;
    std::string testName_;
    std::exception_ptr cause_;
};

// Runs the tests a Promptfile declares against one provider, strictly one after another,
// and checks each reply against the test's assertions and the prompt's output limits.
class TestRunner {
public:
    // `provider` must not be null.
    explicit TestRunner(std::shared_ptr<const LLMProvider> provider);

    // Runs every test in declaration order with the same options. Any error of a run
    // (a RenderError from the test's inputs, a provider error) ends the suite at once as
    // TestSuiteStopped, which names the test and holds that error: later tests are not run
    // and no partial result exists. A test that fails its assertions does not stop the suite.
    // A test whose reply the provider marked as cut short fails with the failure "cut" (the
    // cut's description) before those of its checks, which still run on what came.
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
