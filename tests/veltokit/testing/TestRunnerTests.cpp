/*
 * Checks TestRunner, which runs each test of a prompt document in the order declared, through one
 * provider. It renders each test's inputs as text and judges the reply by the test's assertions
 * and the document's output limits. Failed checks are collected and fail the suite without
 * stopping it; a cut reply fails its test, but the test's checks still run on what came. A render
 * or provider error ends the suite with TestSuiteStopped, which names the test, gives the counts
 * and holds the cause. The static evaluateAssertions and wordCount are checked directly:
 * containment, regex with a step limit, word and grapheme counts, and the smaller of two limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/FakeProvider.hpp"
#include "support/PeakMemory.hpp"
#include "support/SampleDocument.hpp"
#include "veltokit/testing/TestRunner.hpp"

namespace velto {

// Readable failure output for EXPECT_EQ on failures.
void PrintTo(const TestFailure& failure, std::ostream* os) { *os << failure.kind << ": " << failure.message; }

namespace {

using testing::FakeProvider;

// Default body {{reply}} with no declared inputs; each test passes its own.
PromptDocument document(std::vector<TestCase> tests, std::string body = "{{reply}}") {
    return testing::sampleDocument(std::move(body), {}, std::move(tests));
}

// Takes the assertion before the inputs, the reverse of TestCase's field order, and reorders them.
TestCase test(std::string name, TestAssertion assertion = {}, text::CanonicalMap<AnyCodableValue> inputs = {}) {
    return TestCase{std::move(name), std::move(inputs), std::move(assertion)};
}

// Set options, so each provider call can be compared with what runAll received.
LLMRequestOptions testOptions() {
    LLMRequestOptions options;
    options.model = "m";
    options.temperature = 0.0;
    return options;
}

// The first message of each recorded call, in call order; each run sends a single user message.
std::vector<std::string> messagesSent(const FakeProvider& provider) {
    std::vector<std::string> sent;
    for (const auto& call : provider.calls()) sent.push_back(call.messages.at(0).content);
    return sent;
}

// ---- running a suite --------------------------------------------------------------------

TEST(TestRunner, APromptWithoutTestsPassesWithoutCallingTheProvider) {
    auto provider = std::make_shared<FakeProvider>();
    // An empty test list: the suite passes with no results and never calls the provider.
    const TestSuiteResult suite = TestRunner(provider).runAll(document({}), testOptions());
    // The id is the sample document's fixed id, the same one RunHistoryTests uses.
    EXPECT_EQ(suite, (TestSuiteResult{"A1B2C3D4-0000-4000-8000-000000000001", true, {}}));
    EXPECT_EQ(provider->callCount(), 0u);
}

TEST(TestRunner, RunsTestsInDeclarationOrderWithTheirInputsAsText) {
    auto provider = std::make_shared<FakeProvider>();  // echoes the rendered prompt
    const PromptDocument doc = document(
        {
            test("numbers", {}, {{"a", AnyCodableValue::integer(3)}, {"b", AnyCodableValue::boolean(true)},
                                 {"c", AnyCodableValue::number(0.5)}}),
            test("more", {}, {{"a", AnyCodableValue::number(3.0)}, {"b", AnyCodableValue::null()},
                              {"c", AnyCodableValue::array({AnyCodableValue::string("x/y"), AnyCodableValue::integer(1)})}}),
            test("words", {}, {{"a", AnyCodableValue::string("one")}, {"b", AnyCodableValue::string("")},
                               {"c", AnyCodableValue::string("three")}}),
        },
        "{{a}}|{{b}}|{{c}}");

    const TestSuiteResult suite = TestRunner(provider).runAll(doc, testOptions());

    // Inputs become text: integer 3 as 3, number 3.0 keeps its .0, true as true, null and the
    // empty string as nothing, and an array as JSON with its slash escaped.
    EXPECT_EQ(messagesSent(*provider), (std::vector<std::string>{"3|true|0.5", "3.0||[\"x\\/y\",1]", "one||three"}));
    // Every test gets the same options the suite was given.
    for (const auto& call : provider->calls()) EXPECT_EQ(call.options, testOptions());
    ASSERT_EQ(suite.results.size(), 3u);
    EXPECT_EQ(suite.results[0].name, "numbers");
    EXPECT_EQ(suite.results[1].name, "more");
    EXPECT_EQ(suite.results[2].name, "words");
    EXPECT_EQ(suite.results[2].output, "one||three");
    // No test has assertions, so each passes on the echo and the suite passes.
    EXPECT_TRUE(suite.passed);
}

TEST(TestRunner, AFailingTestDoesNotStopTheSuiteButFailsIt) {
    auto provider = std::make_shared<FakeProvider>();
    // Replies are used in order, one per test, so the second test gets goodbye.
    provider->reply("hello world");
    provider->reply("goodbye");
    TestAssertion wantsHello;
    wantsHello.mustInclude = std::vector<std::string>{"hello"};
    const PromptDocument doc = document({test("first", wantsHello), test("second", wantsHello)}, "x");

    const TestSuiteResult suite = TestRunner(provider).runAll(doc, testOptions());

    // The second test fails but the suite still returns a result, with passed false; each failure
    // names its check in snake_case and holds its text.
    EXPECT_EQ(suite, (TestSuiteResult{doc.id, false,
                                      {TestResult{"first", true, {}, "hello world"},
                                       TestResult{"second", false, {{"must_include", "Missing \"hello\""}}, "goodbye"}}}));
}

// A reply the provider cut short is no verdict on the prompt: a word limit passes on the part
// that came, because the model was cut for being long. The test fails and says why; its own
// checks still run on what came, and the suite goes on.
TEST(TestRunner, ATestJudgedOnACutReplyFailsWithTheReason) {
    auto provider = std::make_shared<FakeProvider>();
    const LLMCutReason tokenLimit{LLMCutReason::Kind::tokenLimit, R"(finish_reason "length")"};
    // This reply hit the token limit; its one word fits under maxWords 3 and passes the check, yet
    // the test fails for the cut alone.
    provider->reply(LLMResponse{"short", "m", std::nullopt, tokenLimit});
    provider->reply(LLMResponse{"nothing of it", "m", std::nullopt, LLMCutReason{LLMCutReason::Kind::refusal, "refusal"}});
    // A plain reply with no cut, so the third test passes; a cut earlier does not stop the suite.
    provider->reply("short and whole");
    TestAssertion brief;
    brief.maxWords = 3;
    TestAssertion greets;
    greets.mustInclude = std::vector<std::string>{"hello"};
    const PromptDocument doc = document({test("brief", brief), test("greets", greets), test("whole")}, "x");

    const TestSuiteResult suite = TestRunner(provider).runAll(doc, testOptions());

    const std::string cutShort = R"(The reply was cut short: the token limit was reached (finish_reason "length"))";
    const std::string refused = "The reply was cut short: the model refused to go on (refusal)";
    // The cut failure comes first, ahead of the test's own check failures, which still run on the
    // partial text.
    EXPECT_EQ(suite, (TestSuiteResult{doc.id, false,
                                      {TestResult{"brief", false, {{"cut", cutShort}}, "short"},
                                       TestResult{"greets", false, {{"cut", refused}, {"must_include", "Missing \"hello\""}},
                                                  "nothing of it"},
                                       TestResult{"whole", true, {}, "short and whole"}}}));
}

// The suite ends at the first run that fails, naming that test by position and name and
// holding the run's own error; the tests after it never run.
TEST(TestRunner, AProviderErrorAbortsTheSuiteNamingTheTestItStoppedAt) {
    auto provider = std::make_shared<FakeProvider>();
    provider->reply("one");
    // The second run fails, so the third test is never reached.
    provider->fail(LLMProviderError::transportError("timed out"));
    const PromptDocument doc = document({test("first"), test("names the product"), test("third")}, "x");

    try {
        TestRunner(provider).runAll(doc, testOptions());
        ADD_FAILURE() << "the suite finished";
    } catch (const TestSuiteStopped& stopped) {
        // Position counts from 1, total is the number of tests, and ranBefore counts the tests
        // that finished before the stop.
        EXPECT_EQ(stopped.position(), 2u);
        EXPECT_EQ(stopped.total(), 3u);
        EXPECT_EQ(stopped.testName(), "names the product");
        EXPECT_EQ(stopped.ranBefore(), 1u);
        EXPECT_EQ(std::string(stopped.what()), "Stopped at test 2 of 3, 'names the product', after 1 test ran: " +
                                                   std::string(LLMProviderError::transportError("timed out").what()));
        try {
            // cause holds the original exception, which can be rethrown and caught as its own
            // type.
            std::rethrow_exception(stopped.cause());
        } catch (const LLMProviderError& error) {
            EXPECT_EQ(error, LLMProviderError::transportError("timed out"));
        }
    }
    EXPECT_EQ(provider->callCount(), 2u);  // the third test never ran
}

TEST(TestRunner, ARenderErrorFromATestsInputsAbortsTheSuiteNamingTheTest) {
    auto provider = std::make_shared<FakeProvider>();
    PromptDocument doc = document({test("fine", {}, {{"reply", AnyCodableValue::string("ok")}}), test("missing"),
                                   test("never")});
    // The second test supplies no reply, so its rendering fails before any provider call of its
    // own.
    doc.inputs = {{"reply", InputDefinition{}}};  // a required string

    try {
        TestRunner(provider).runAll(doc, testOptions());
        ADD_FAILURE() << "the suite finished";
    } catch (const TestSuiteStopped& stopped) {
        EXPECT_STREQ(stopped.what(), "Stopped at test 2 of 3, 'missing', after 1 test ran: Missing required input: 'reply'");
        EXPECT_THROW(std::rethrow_exception(stopped.cause()), RenderError);
    }
    // Only the first test reached the provider.
    EXPECT_EQ(provider->callCount(), 1u);

    // A slip in the first test's input names: nothing is sent, and no test ran before it.
    PromptDocument slip = document({test("typo", {}, {{"replly", AnyCodableValue::string("ok")}}), test("fine")});
    // Same declared input as before; the misspelt name is neither declared nor a placeholder, so
    // rendering rejects it as unknown.
    slip.inputs = doc.inputs;
    try {
        TestRunner(provider).runAll(slip, testOptions());
        ADD_FAILURE() << "the suite finished";
    } catch (const TestSuiteStopped& stopped) {
        EXPECT_STREQ(stopped.what(),
                     "Stopped at test 1 of 2, 'typo', before any test ran: Unknown input 'replly': the Promptfile "
                     "neither declares it nor uses it as a placeholder. Declared inputs: reply");
    }
    // Still one call in total, from the earlier suite on the same provider.
    EXPECT_EQ(provider->callCount(), 1u);

    // Tests 3 of 3 after two ran.
    PromptDocument third = document({test("a", {}, {{"reply", AnyCodableValue::string("ok")}}),
                                     test("b", {}, {{"reply", AnyCodableValue::string("ok")}}), test("c")});
    third.inputs = doc.inputs;
    try {
        TestRunner(provider).runAll(third, testOptions());
        ADD_FAILURE() << "the suite finished";
    } catch (const TestSuiteStopped& stopped) {
        // With two tests done, the message says tests in the plural; the suite above, with none
        // done, said before any test ran.
        EXPECT_STREQ(stopped.what(), "Stopped at test 3 of 3, 'c', after 2 tests ran: Missing required input: 'reply'");
    }
}

// ---- assertions --------------------------------------------------------------------------

struct AssertionCase {
    std::string label;
    TestAssertion assertion;
    // The document's output limits, or none; when absent, only the test's own limits apply.
    std::optional<OutputSpec> outputSpec;
    std::string output;
    // The failures expected, in the order evaluateAssertions reports them.
    std::vector<TestFailure> expected;
};

TestAssertion includes(std::vector<std::string> entries) {
    TestAssertion a;
    a.mustInclude = std::move(entries);
    return a;
}
TestAssertion excludes(std::vector<std::string> entries) {
    TestAssertion a;
    a.mustNotInclude = std::move(entries);
    return a;
}
TestAssertion matches(std::string pattern) {
    TestAssertion a;
    a.matchRegex = std::move(pattern);
    return a;
}
TestAssertion limits(std::optional<std::int64_t> words, std::optional<std::int64_t> chars) {
    TestAssertion a;
    a.maxWords = words;
    a.maxChars = chars;
    return a;
}
// The first OutputSpec field is left empty; only the word and character limits matter here.
OutputSpec spec(std::optional<std::int64_t> words, std::optional<std::int64_t> chars) {
    return OutputSpec{std::nullopt, words, chars};
}
// Single-letter words joined by single spaces, so words(25) has exactly 25 words.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "w" : " w");
    return text;
}

TEST(TestRunnerAssertions, ReportEveryFailureWithItsText) {
    // One grapheme built from several code points joined by zero-width joiners.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Two regional indicators that form a single flag grapheme.
    const std::string flag = "\U0001F1EB\U0001F1F7";
    // Containment compares canonical forms, so a decomposed e with a combining accent matches the
    // precomposed é. A regex search that runs past 150,000 steps reports the limit instead of a
    // mismatch. Where both the test and the output spec set a limit, the smaller one applies, even
    // a negative one, and a limit equal to the count passes.
    const std::vector<AssertionCase> cases = {
        {"two missing entries, in list order", includes({"alpha", "present", "beta"}), {}, "present",
         {{"must_include", "Missing \"alpha\""}, {"must_include", "Missing \"beta\""}}},
        {"containment is case-sensitive", includes({"Hello"}), {}, "hello", {{"must_include", "Missing \"Hello\""}}},
        {"containment is canonical", includes({"cafe\u0301"}), {}, "un caf\u00E9 noir", {}},
        {"entries are inserted unescaped", includes({"say \"hi\" \\ /"}), {}, "",
         {{"must_include", "Missing \"say \"hi\" \\ /\""}}},
        {"forbidden entries", excludes({"secret", "absent", "Caf\u00E9"}), {}, "the secret Cafe\u0301",
         {{"must_not_include", "Found forbidden \"secret\""}, {"must_not_include", "Found forbidden \"Caf\u00E9\""}}},
        // The empty text is part of every text.
        {"an empty must_include entry is contained", includes({""}), {}, "", {}},
        {"an empty must_not_include entry is found", excludes({""}), {}, "anything",
         {{"must_not_include", "Found forbidden \"\""}}},
        {"a pattern that does not compile", matches("["), {}, "[", {{"match_regex", "Invalid regex: ["}}},
        {"the search is not anchored", matches("ok"), {}, "it is ok now", {}},
        {"anchors are the pattern's own", matches("^ok$"), {}, "it is ok now", {{"match_regex", "No match for /^ok$/"}}},
        {"no options: case matters", matches("a/b"), {}, "A/B", {{"match_regex", "No match for /a/b/"}}},
        // The reply matches at its end, but the search backtracks without end from the start
        // and is stopped first: it must not read as a reply that fails to match.
        {"a runaway search", matches("(a+)+b"), {}, std::string(40, 'a') + "!ab",
         {{"match_regex", "The pattern /(a+)+b/ took more than 150,000 match steps to match"}}},
        // Each start reads the first line to its end, then backtracks: some 12 million steps,
        // the square of the line, which a budget in proportion to the text refused.
        {"an honest search over a long line", matches(".*\\bVelto\\b.*"), {},
         std::string(5'000, 'x') + "\nsay Velto here\n", {}},
        {"the smaller word limit: the output's", limits(50, {}), spec(20, {}), words(25),
         {{"max_words", "Word count 25 exceeds 20"}}},
        {"the smaller word limit: the test's", limits(20, {}), spec(50, {}), words(25),
         {{"max_words", "Word count 25 exceeds 20"}}},
        {"the test's word limit alone", limits(20, {}), {}, words(25), {{"max_words", "Word count 25 exceeds 20"}}},
        {"equal to the limit passes", limits(20, {}), spec(20, 39), words(20), {}},
        {"the output's character limit applies to tests without one", {}, spec({}, 10), "eleven char",
         {{"max_chars", "Character count 11 exceeds 10"}}},
        {"the smaller character limit", limits({}, 3), spec({}, 10), "four", {{"max_chars", "Character count 4 exceeds 3"}}},
        {"characters are graphemes", limits({}, 3), {}, "a\r\n" + family, {}},
        {"a flag is one character", limits({}, 1), {}, flag, {}},
        {"a zero limit passes the empty output", limits(0, 0), {}, "", {}},
        {"a zero limit fails one character", limits(0, 0), {}, "a",
         {{"max_words", "Word count 1 exceeds 0"}, {"max_chars", "Character count 1 exceeds 0"}}},
        {"a negative limit fails even the empty output", limits(-1, -1), {}, "",
         {{"max_words", "Word count 0 exceeds -1"}, {"max_chars", "Character count 0 exceeds -1"}}},
        {"a negative output limit wins", limits(5, {}), spec(-3, {}), "", {{"max_words", "Word count 0 exceeds -3"}}},
        {"no limit anywhere checks nothing", {}, spec({}, {}), words(500), {}},
    };
    for (const AssertionCase& c : cases) {
        // A fresh document for each case, so one case's output spec does not carry into the next.
        PromptDocument doc = document({});
        doc.output = c.outputSpec;
        // The label is printed on a mismatch, to show which case broke.
        EXPECT_EQ(TestRunner::evaluateAssertions(doc, test("t", c.assertion), c.output), c.expected) << c.label;
    }
}

TEST(TestRunnerAssertions, RunInTheirOrderAndCollectEveryFailure) {
    TestAssertion all;
    all.mustInclude = std::vector<std::string>{"x"};
    all.mustNotInclude = std::vector<std::string>{"a"};
    all.matchRegex = "^z";
    all.maxWords = 1;
    all.maxChars = 2;
    // Output 'a b' lacks x, contains a, does not start with z, and has 2 words and 3 characters,
    // so all five checks fail.
    const std::vector<TestFailure> failures = TestRunner::evaluateAssertions(document({}), test("t", all), "a b");
    // The order is fixed: must_include, must_not_include, match_regex, max_words, max_chars.
    EXPECT_EQ(failures, (std::vector<TestFailure>{{"must_include", "Missing \"x\""},
                                                  {"must_not_include", "Found forbidden \"a\""},
                                                  {"match_regex", "No match for /^z/"},
                                                  {"max_words", "Word count 2 exceeds 1"},
                                                  {"max_chars", "Character count 3 exceeds 2"}}));
}

TEST(TestRunnerAssertions, WordsAreSeparatedByWhiteSpaceAndLineBreakCharacters) {
    struct Case {
        std::string text;
        std::int64_t words;
    };
    // Unicode spaces and line separators split words but a zero-width space does not; text with no
    // spaces inside counts as one word, and ill-formed bytes count as characters.
    for (const Case& c : std::vector<Case>{
             {"", 0},
             {" \n\t\r\n ", 0},
             {"one two\n\n\tthree", 3},
             {"  lead and trail  ", 3},
             {"a\u00A0b\u2028c\u0085d\u3000e", 5},  // no-break space, line and next-line separators, ideographic space
             {"a\u200Bb", 1},                        // a zero-width space is not white space
             {"a\r\nb", 2},
             {"a \u0301b", 2},  // a blank carrying a combining mark still separates
             {"e\u0301t\u00E9 x", 2},
             {"日本語のテキスト です", 2},                        // no spaces between words: one word
             {"مرحبا بالعالم", 2},
             {"नमस्ते दुनिया", 2},                                 // virama and vowel signs
             {"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA\U0001F44D\U0001F3FD x", 3},
             {"a\u0301\u0302\u2003b\u3000\u0E01\u0E34", 3},  // stacked marks, em and ideographic spaces
             {"Grüße,\tWelt!\n", 2},
             {"\xFF \xC3", 2},  // ill-formed bytes are characters of their own
         }) {
        // The text is printed on a mismatch, to name the failing case.
        EXPECT_EQ(TestRunner::wordCount(c.text), c.words) << c.text;
    }
}

// A reply of megabytes is counted where it lies: never as a list of its characters, which
// took some fifty times its size.
TEST(TestRunnerAssertions, CountsALongReplyWithoutCopyingIt) {
    std::string reply;
    // 700,000 repeats of three bytes: 2,100,000 characters and 700,000 words.
    for (int i = 0; i < 700'000; ++i) reply += "ab ";  // 2 MiB
    TestAssertion limits;
    limits.maxWords = 100;
    limits.maxChars = 100;
    std::vector<TestFailure> failures;
    // Measures how far the peak resident memory grows while the evaluation alone runs.
    const std::size_t growth = testing::residentPeakGrowth(
        [&] { failures = TestRunner::evaluateAssertions(document({}), test("t", limits), reply); });
    EXPECT_EQ(failures, (std::vector<TestFailure>{{"max_words", "Word count 700000 exceeds 100"},
                                                  {"max_chars", "Character count 2100000 exceeds 100"}}));
    // 16u << 20 is 16 MiB, about eight times the 2 MiB reply.
    EXPECT_LT(growth, 16u << 20);
}

}  // namespace
}  // namespace velto
