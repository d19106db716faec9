#include "veltokit/testing/TestRunner.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

// The smaller of the two limits when both are given, else the one given.
std::optional<std::int64_t> effectiveLimit(std::optional<std::int64_t> test, std::optional<std::int64_t> prompt) {
    if (test && prompt) return std::min(*test, *prompt);
    return test ? test : prompt;
}

// An empty entry counts as contained, as the empty text is part of every text: in
// must_include it always passes, in must_not_include it always fails, so a stray empty
// entry shows up instead of silently checking nothing.
bool contains(std::string_view output, std::string_view entry) { return text::canonicalContains(output, entry); }

}  // namespace

TestSuiteStopped::TestSuiteStopped(std::size_t position, std::size_t total, const std::string& testName,
                                   std::exception_ptr cause, const std::string& causeMessage)
    : VeltoError("Stopped at test " + std::to_string(position) + " of " + std::to_string(total) + ", '" +
                 text::abbreviated(testName) + "', " +
                 (position <= 1 ? std::string("before any test ran")
                                : "after " + std::to_string(position - 1) + (position == 2 ? " test ran" : " tests ran")) +
                 ": " + causeMessage),
      position_(position),
      total_(total),
      testName_(testName),
      cause_(std::move(cause)) {}

TestRunner::TestRunner(std::shared_ptr<const LLMProvider> provider) : runner_(std::move(provider)) {}

TestSuiteResult TestRunner::runAll(const PromptDocument& prompt, const LLMRequestOptions& options,
                                   std::stop_token cancellation) const {
    TestSuiteResult suite;
    suite.promptId = prompt.id;
    suite.passed = true;
    for (std::size_t index = 0; index < prompt.tests.size(); ++index) {
        const TestCase& test = prompt.tests[index];
        InputValues inputs;
        for (const auto& [name, value] : test.inputs) inputs.insert_or_assign(name, value.stringValue());

        // A person reading the error looks for the test to mend: it is named.
        const auto stopped = [&](const std::string& message) {
            return TestSuiteStopped(index + 1, prompt.tests.size(), test.name, std::current_exception(), message);
        };
        PromptRunResult run;
        try {
            run = runner_.run(prompt, inputs, options, cancellation);
        } catch (const std::exception& error) {
            throw stopped(error.what());
        } catch (...) {
            throw stopped("The run failed for an unknown reason.");
        }

        TestResult result;
        result.name = test.name;
        result.failures = evaluateAssertions(prompt, test, run.output);
        // A reply cut short is no verdict on the prompt: its checks may pass on what came.
        if (run.cut) result.failures.insert(result.failures.begin(), TestFailure{"cut", run.cut->description()});
        result.passed = result.failures.empty();
        result.output = run.output;
        suite.passed = suite.passed && result.passed;
        suite.results.push_back(std::move(result));
    }
    return suite;
}

std::vector<TestFailure> TestRunner::evaluateAssertions(const PromptDocument& prompt, const TestCase& test,
                                                        std::string_view output) {
    const TestAssertion& assertion = test.assertion;
    std::vector<TestFailure> failures;

    if (assertion.mustInclude) {
        for (const std::string& entry : *assertion.mustInclude) {
            if (!contains(output, entry)) failures.push_back({"must_include", "Missing \"" + text::abbreviated(entry) + "\""});
        }
    }
    if (assertion.mustNotInclude) {
        for (const std::string& entry : *assertion.mustNotInclude) {
            if (contains(output, entry)) failures.push_back({"must_not_include", "Found forbidden \"" + text::abbreviated(entry) + "\""});
        }
    }
    if (assertion.matchRegex) {
        const std::string& pattern = *assertion.matchRegex;
        const std::optional<Regex> regex = Regex::compile(pattern);
        if (!regex) {
            failures.push_back({"match_regex", "Invalid regex: " + text::abbreviated(pattern)});
        } else {
            const RegexFirstMatch verdict = regex->searchFirst(output);
            switch (verdict.outcome) {
                case RegexSearch::found: break;
                case RegexSearch::notFound:
                    failures.push_back({"match_regex", "No match for /" + text::abbreviated(pattern) + "/"});
                    break;
                // The reply may well match: saying "No match" would send the author after the model.
                case RegexSearch::stopped:
                    failures.push_back({"match_regex", "The pattern /" + text::abbreviated(pattern) + "/ " + verdict.limit->described() + " to match"});
                    break;
            }
        }
    }

    const std::optional<OutputSpec>& spec = prompt.output;
    if (const auto limit = effectiveLimit(assertion.maxWords, spec ? spec->maxWords : std::nullopt)) {
        const std::int64_t count = wordCount(output);
        if (count > *limit) {
            failures.push_back({"max_words", "Word count " + std::to_string(count) + " exceeds " + std::to_string(*limit)});
        }
    }
    if (const auto limit = effectiveLimit(assertion.maxChars, spec ? spec->maxChars : std::nullopt)) {
        const auto count = static_cast<std::int64_t>(text::graphemeCount(output));
        if (count > *limit) {
            failures.push_back(
                {"max_chars", "Character count " + std::to_string(count) + " exceeds " + std::to_string(*limit)});
        }
    }
    return failures;
}

std::int64_t TestRunner::wordCount(std::string_view output) {
    std::int64_t count = 0;
    bool inWord = false;
    // Walked, not listed: a reply of megabytes would otherwise take many times its size.
    text::forEachGrapheme(output, [&](std::string_view character) {
        const char32_t first = text::firstCodePoint(character);
        const bool separator = text::isWhiteSpace(first) || text::isLineBreak(first);
        if (!separator && !inWord) ++count;
        inWord = !separator;
        return true;
    });
    return count;
}

}  // namespace velto
