// velto test end to end: the built binary against a fake OpenAI service on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/CannedReplies.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

const std::string suiteId = promptId(1);
const std::string untestedId = promptId(2);

class TestCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ws_.write("suite.velto.md",
                  promptfile(suiteId, "Suite", "Say {{word}}",
                             "inputs:\n  word:\n    type: string\n"
                             "tests:\n"
                             "  - name: greets\n    inputs: {word: hello}\n    assert:\n      must_include: [Hi]\n"
                             "  - name: says goodbye\n    inputs: {word: bye}\n"
                             "    assert:\n      must_include: [Bye, Ciao]\n"));
        ws_.write("untested.velto.md", promptfile(untestedId, "Untested", "Nothing to check"));
        ws_.setEnv("OPENAI_API_KEY", "sk-test");
        server_.setFallback(ScriptedReply::json(200, openAICompletion("Hi there")));
    }

    ProcessResult test(const std::string& id, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), id);
        arguments.insert(arguments.end(), {"--base-url", server_.baseUrl()});
        return ws_.velto("test", arguments);
    }

    ProxyVariablesCleared noProxy_;
    LoopbackServer server_;
    CliWorkspace ws_;
};

TEST_F(TestCommand, ReportsFailedTestsAndStillSucceeds) {
    auto result = test(suiteId, {"--pretty"});

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "\u2717 Test failures\n"
              "[PASS] greets\n"
              "[FAIL] says goodbye\n"
              "  - must_include: Missing \"Bye\"\n"
              "  - must_include: Missing \"Ciao\"\n");
    EXPECT_EQ(result.err, "");
    ASSERT_GE(server_.requestCount(), 2u);
    EXPECT_EQ(json::parse(server_.requests()[0].body)["messages"][0]["content"], "Say hello");
    EXPECT_EQ(json::parse(server_.requests()[1].body)["messages"][0]["content"], "Say bye");
    EXPECT_FALSE(std::filesystem::exists(ws_.path("runs")));
}

TEST_F(TestCommand, PrintsTheSuiteAsJson) {
    auto result = test(suiteId, {"--json"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
    EXPECT_EQ(result.out.rfind(R"({"passed":false,"prompt_id":")" + suiteId + R"(","results":[{"failures":[],)", 0),
              0u)
        << result.out;
    const json::Json suite = json::parse(result.out);
    ASSERT_EQ(suite["results"].size(), 2u);
    EXPECT_EQ(suite["results"][0], json::parse(R"({"failures":[],"name":"greets","output":"Hi there","passed":true})"));
    EXPECT_EQ(suite["results"][1]["failures"][0], json::parse(R"({"kind":"must_include","message":"Missing \"Bye\""})"));
    EXPECT_EQ(suite["results"][1]["passed"], false);
}

TEST_F(TestCommand, APassingSuite) {
    ws_.write("suite.velto.md", promptfile(suiteId, "Suite", "Say hi",
                                           "tests:\n  - name: one\n    inputs: {}\n    assert: {must_include: [Hi]}\n"
                                           "  - name: two\n    inputs: {}\n    assert: {max_words: 5}\n"));

    auto result = test(suiteId);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "\u2713 All tests passed\n[PASS] one\n[PASS] two\n");

    auto untested = test(untestedId);
    EXPECT_EQ(untested.exitStatus, 0) << untested.err;
    EXPECT_EQ(untested.out, "\u2713 All tests passed\n");
    auto untestedJson = test(untestedId, {"--json"});
    EXPECT_EQ(untestedJson.out, R"({"passed":true,"prompt_id":")" + untestedId + R"(","results":[]})" "\n");
}

TEST_F(TestCommand, ASearchStoppedAtItsStepLimitIsNoVerdictOnTheReply) {
    // The reply matches at its end, but from its start the nested quantifiers backtrack
    // without end, so the search is stopped before it gets there. The escape character in
    // the pattern is shown as the report shows every outside text.
    ws_.write("suite.velto.md", promptfile(suiteId, "Suite", "Say it",
                                           "tests:\n  - name: runaway\n    inputs: {}\n"
                                           "    assert: {match_regex: \"(a+)+b\\e?\"}\n"));
    server_.setFallback(ScriptedReply::json(200, openAICompletion(std::string(40, 'a') + "!ab")));

    auto report = test(suiteId);
    EXPECT_EQ(report.exitStatus, 0) << report.err;
    EXPECT_EQ(report.out,
              "\u2717 Test failures\n"
              "[FAIL] runaway\n"
              "  - match_regex: The pattern /(a+)+b\\x1B?/ took more than 150,000 match steps to match\n");

    auto asJson = test(suiteId, {"--json"});
    ASSERT_EQ(asJson.exitStatus, 0) << asJson.err;
    const json::Json suite = json::parse(asJson.out);
    EXPECT_EQ(suite["passed"], false);
    EXPECT_EQ(suite["results"][0]["failures"],
              json::parse(R"([{"kind":"match_regex",)"
                          R"("message":"The pattern \/(a+)+b\u001b?\/ took more than 150,000 match steps to match"}])"));
}

// A test judged on a reply the provider cut short is not passed, whatever its checks say: the
// word limit below passes on the part that came, cut because the model went on too long.
TEST_F(TestCommand, ATestOnAReplyCutShortIsNotPassed) {
    ws_.write("suite.velto.md", promptfile(suiteId, "Suite", "Say hi",
                                           "tests:\n  - name: brief\n    inputs: {}\n    assert: {max_words: 5}\n"));
    server_.setFallback(ScriptedReply::json(200, openAICompletionCutShort("Hi there")));
    const std::string reason = R"(The reply was cut short: the token limit was reached (finish_reason "length"))";

    auto report = test(suiteId);
    EXPECT_EQ(report.exitStatus, 0) << report.err;
    EXPECT_EQ(report.out, "\u2717 Test failures\n[FAIL] brief\n  - cut: " + reason + "\n");

    auto asJson = test(suiteId, {"--json"});
    ASSERT_EQ(asJson.exitStatus, 0) << asJson.err;
    const json::Json suite = json::parse(asJson.out);
    EXPECT_EQ(suite["passed"], false);
    EXPECT_EQ(suite["results"][0]["passed"], false);
    EXPECT_EQ(suite["results"][0]["output"], "Hi there");
    EXPECT_EQ(suite["results"][0]["failures"], json::Json::array({{{"kind", "cut"}, {"message", reason}}}));
}

// An error ends the suite without a report, naming the test it stopped at by position and
// name, and how many ran before it, in text and JSON alike.
TEST_F(TestCommand, ErrorsEndTheSuiteWithoutAReportNamingTheTest) {
    ws_.write("suite.velto.md",
              promptfile(suiteId, "Suite", "Say {{word}} in {{lang}}",
                         "inputs:\n  word: {type: string}\n  lang: {type: enum, enum: [en, fr], default: en}\n"
                         "tests:\n"
                         "  - name: greets\n    inputs: {word: hello}\n    assert: {must_include: [Hi]}\n"
                         "  - name: names the product\n    inputs: {word: Velto}\n    assert: {must_include: [Velto]}\n"
                         "  - name: in Spanish\n    inputs: {word: hola, lang: es}\n    assert: {max_words: 9}\n"));
    // The provider fails on the second test.
    server_.enqueue(ScriptedReply::json(200, openAICompletion("Hi")));
    server_.enqueue(ScriptedReply::json(500, R"({"error":{"message":"overloaded"}})"));
    for (const bool asJson : {false, true}) {
        auto failed = test(suiteId, asJson ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, asJson ? "Error: Stopped at test 3 of 3, 'in Spanish', after 2 tests ran: Invalid value "
                                       "'es' for 'lang'. Allowed: 'en', 'fr'\n"
                                     : "Error: Stopped at test 2 of 3, 'names the product', after 1 test ran: "
                                       "Provider error: HTTP 500 Internal Server Error: overloaded\n");
    }
    EXPECT_EQ(server_.requestCount(), 4u);  // two, then two again before the third refused its input

    // A test's input name that nothing declares is a slip, not a value to drop while the
    // default stands in: the file is refused when it is read, and nothing is sent for it.
    ws_.write("typo.velto.md", promptfile(promptId(5), "Typo", "About {{product}}",
                                          "inputs:\n  product: {type: string, default: Acme}\n"
                                          "tests:\n  - name: names the product\n    inputs: {prodcut: Velto}\n"
                                          "    assert: {must_include: [Velto]}\n"));
    const std::string slip = "typo.velto.md: Unknown input 'prodcut' in a test at line 10: the Promptfile declares no "
                             "such input. Declared inputs: product\n";
    const auto reindexed = ws_.velto("reindex");
    EXPECT_EQ(reindexed.exitStatus, 1);
    EXPECT_NE(reindexed.err.find(slip), std::string::npos) << reindexed.err;
    const auto parsed = runVelto({"parse", ws_.path("typo.velto.md").string()}, ws_.options());
    EXPECT_EQ(parsed.exitStatus, 1);
    EXPECT_NE(parsed.err.find(slip.substr(slip.find(' ') + 1)), std::string::npos) << parsed.err;
    EXPECT_EQ(server_.requestCount(), 4u);

    // The provider is built even when there is nothing to test.
    ws_.options().environment.erase("OPENAI_API_KEY");
    auto noKey = test(untestedId);
    EXPECT_EQ(noKey.exitStatus, 1);
    EXPECT_EQ(noKey.out, "");
    EXPECT_EQ(noKey.err, "Error: Missing API key. Set OPENAI_API_KEY or pass --api-key.\n");

    // The prompt is looked up first.
    auto unknown = test(promptId(99), {"--provider", "bogus"});
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_EQ(unknown.err.rfind("Error: Prompt not found in index. Run 'velto reindex' first.\n", 0), 0u);
}

// The first test's inputs make a prompt beyond its bound: the suite ends before anything is
// sent, as for any input the renderer refuses.
TEST_F(TestCommand, APromptBeyondItsBoundEndsTheSuiteBeforeSending) {
    std::string body;
    for (int i = 0; i < 70'000; ++i) body += "{{v}}";
    const std::string id = promptId(3);
    ws_.write("many.velto.md",
              promptfile(id, "Many", body,
                         "inputs:\n  v:\n    type: string\n"
                         "tests:\n  - name: long\n    inputs: {v: " + std::string(1000, 'd') +
                             "}\n    assert: {max_words: 1}\n"));

    auto result = test(id);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Error: Stopped at test 1 of 1, 'long', before any test ran: The rendered prompt would be larger than "
              "64 MiB.\n");
    EXPECT_EQ(server_.requestCount(), 0u);
}

// A check written with a plain number, boolean, date or null, or as one text, is checked as
// the text it was written as; a check that cannot serve stops the suite with an error that
// names it. None is dropped, so no test passes for want of its checks.
TEST_F(TestCommand, EveryCheckWrittenIsCheckedOrRefusedByName) {
    server_.setFallback(ScriptedReply::json(200, openAICompletion("hello from fake")));
    struct Case {
        std::string assertion;
        std::string out;  // empty: the suite fails with `err`
        std::string err = {};
    };
    const std::string file = "checks.velto.md";  // as the workspace names it
    const std::vector<Case> cases = {
        {"{must_include: [2024]}", "[FAIL] t\n  - must_include: Missing \"2024\"\n"},
        {"{must_not_include: [hello, yes]}", "[FAIL] t\n  - must_not_include: Found forbidden \"hello\"\n"},
        {"{must_include: [1.10, 2024-01-01, null]}",
         "[FAIL] t\n  - must_include: Missing \"1.10\"\n  - must_include: Missing \"2024-01-01\"\n"
         "  - must_include: Missing \"null\"\n"},
        {"{must_include: hello}", "[PASS] t\n"},
        {"{must_include: bye}", "[FAIL] t\n  - must_include: Missing \"bye\"\n"},
        {"{match_regex: 2024}", "[FAIL] t\n  - match_regex: No match for /2024/\n"},
        {"{max_words: 1}", "[FAIL] t\n  - max_words: Word count 3 exceeds 1\n"},
        {"{max_words: \"1\"}", "",
         "Error: " + file + ": Invalid type for field 'tests[].assert.max_words': expected a whole number without quotes\n"},
        {"{max_words: 1.0}", "",
         "Error: " + file + ": Invalid type for field 'tests[].assert.max_words': expected a whole number without quotes\n"},
        {"{match_regex: [a]}", "",
         "Error: " + file + ": Invalid type for field 'tests[].assert.match_regex': expected a text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assertion);
        ws_.write("checks.velto.md", promptfile(promptId(4), "Checks", "Say it",
                                                "tests:\n  - name: t\n    inputs: {}\n    assert: " + c.assertion + "\n"));
        auto result = test(promptId(4));
        if (c.out.empty()) {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
        } else {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            const bool passed = c.out.starts_with("[PASS]");
            EXPECT_EQ(result.out, std::string(passed ? "\u2713 All tests passed\n" : "\u2717 Test failures\n") + c.out);
        }
    }

    // Tests written as a mapping, or holding a scalar, are refused rather than dropped.
    for (const auto& [tests, expected] : std::vector<std::pair<std::string, std::string>>{
             {"{name: t, inputs: {}, assert: {must_include: [bye]}}", "'tests': expected a list of tests"},
             {"\n  - oops", "'tests[]': expected a mapping with name, inputs and assert"}}) {
        ws_.write("checks.velto.md", promptfile(promptId(4), "Checks", "Say it", "tests: " + tests + "\n"));
        auto result = test(promptId(4));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: " + file + ": Invalid type for field " + expected + "\n");
    }
}

// Each of these read as "All tests passed" against a reply that passes none of the checks the
// person meant: now the file is refused, naming the key and its line, before any request.
TEST_F(TestCommand, SlipsThatReadAsPassedAreRefusedBeforeAnyRequest) {
    server_.setFallback(ScriptedReply::json(200, openAICompletion("hello from fake")));
    const std::string item = "tests:\n  - name: t\n    inputs: {}\n";
    struct Case {
        std::string frontMatter;  // from line 6
        std::string err;
    };
    const std::vector<Case> cases = {
        {item + "    assert:\n      must_include: [zzz]\n      must_include: [hello]\n",
         "Invalid YAML in front matter: found duplicate key 'must_include' at line 11, column 7 (first at line 10, column 7)"},
        {item + "    assert: {must_include: [zzz]}\ntests:\n  - {name: u, inputs: {}, assert: {}}\n",
         "Invalid YAML in front matter: found duplicate key 'tests' at line 10, column 1 (first at line 6, column 1)"},
        {"Tests:\n  - name: t\n    inputs: {}\n    assert: {must_include: [zzz]}\n",
         "Unknown key 'Tests' at line 6: did you mean 'tests'?"},
        {"test:\n  - name: t\n    inputs: {}\n    assert: {must_include: [zzz]}\n",
         "Unknown key 'test' at line 6: did you mean 'tests'?"},
        {item + "    assert: {max_words: 5}\n    asserts: {must_include: [zzz]}\n",
         "Unknown key 'tests[].asserts' at line 10: did you mean 'assert'?"},
        {item + "    assert:\n      max_words:\n", "No value for field 'tests[].assert.max_words' at line 10: write one, or remove the key"},
        {item + "    assert:\n      must_not_include: ~\n",
         "No value for field 'tests[].assert.must_not_include' at line 10: write one, or remove the key"},
        {"output:\n  max_words:\n" + item + "    assert: {}\n",
         "No value for field 'output.max_words' at line 7: write one, or remove the key"},
        {item + "    assert: {match_regex: '[a-'}\n",
         "Field 'tests[].assert.match_regex' at line 9 can never serve: the pattern '[a-' does not compile: a range of "
         "characters that is not valid (U_REGEX_INVALID_RANGE) at character 3"},
        {item + "    assert: {max_words: -5}\n",
         "Field 'tests[].assert.max_words' at line 9 can never serve: -5 is too small: a limit is a whole number from 1 to "
         "9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frontMatter);
        ws_.write("checks.velto.md", promptfile(promptId(4), "Checks", "Say it", c.frontMatter));
        const std::size_t before = server_.requestCount();
        auto result = test(promptId(4));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: checks.velto.md: " + c.err + "\n");
        EXPECT_EQ(server_.requestCount(), before);
    }
}

// A slip in a Promptfile (a key written twice or misspelt, a check without a value, a check
// or a default that can never serve) is said by every command that reads the file, with the
// same words, and never reads as a success.

const std::string slipId = promptId(7);

struct Slip {
    std::string name;
    std::string frontMatter;  // from line 6
    std::string body;
    std::string error;        // what the parser says, without the file's name
};

const std::vector<Slip>& slips() {
    static const std::vector<Slip> all = {
        {"duplicate default", "inputs:\n  product:\n    default: Acme\n    default: Velto\n", "About {{product}}",
         "Invalid YAML in front matter: found duplicate key 'default' at line 9, column 5 (first at line 8, column 5)"},
        {"misspelt default", "inputs:\n  product:\n    defualt: Acme\n", "About {{product}}",
         "Unknown key 'inputs.product.defualt' at line 8: did you mean 'default'?"},
        {"misspelt output", "ouput:\n  max_words: 5\n", "About it", "Unknown key 'ouput' at line 6: did you mean 'output'?"},
        {"empty limit", "output:\n  max_words:\n", "About it",
         "No value for field 'output.max_words' at line 7: write one, or remove the key"},
        {"broken pattern", "inputs:\n  v: {pattern: '[a-'}\n", "About {{v}}",
         "Field 'inputs.v.pattern' at line 7 can never serve: the pattern '[a-' does not compile: a range of characters "
         "that is not valid (U_REGEX_INVALID_RANGE) at character 3"},
        {"default outside its enum", "inputs:\n  lang: {type: enum, enum: [en, fr], default: es}\n", "In {{lang}}",
         "Invalid default for input 'lang' at line 7: Invalid value 'es' for 'lang'. Allowed: 'en', 'fr'"},
    };
    return all;
}

class PromptfileSlips : public ::testing::Test {
protected:
    void SetUp() override {
        ws_.setEnv("OPENAI_API_KEY", "sk-test");
        server_.setFallback(ScriptedReply::json(200, openAICompletion("hello from fake")));
    }

    std::string write(const Slip& slip) {
        ws_.write("slip.velto.md", promptfile(slipId, "Slip", slip.body, slip.frontMatter));
        return ws_.path("slip.velto.md").string();
    }

    ProxyVariablesCleared noProxy_;
    LoopbackServer server_;
    CliWorkspace ws_;
};

TEST_F(PromptfileSlips, ParseAndRenderRefuseTheFile) {
    for (const Slip& slip : slips()) {
        SCOPED_TRACE(slip.name);
        const std::string path = write(slip);
        // The value given is one the check would take: the check is blamed, never the value.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"parse", path}, std::vector<std::string>{"render", path, "-i", "v=abc", "product=x"}}) {
            const ProcessResult result = runVelto(command, ws_.options());
            EXPECT_EQ(result.exitStatus, 1) << command[0];
            EXPECT_EQ(result.out, "") << command[0];
            EXPECT_EQ(result.err, "Error: " + slip.error + "\n") << command[0];
        }
    }
}

TEST_F(PromptfileSlips, TheWorkspaceCommandsRefuseTheFileAndNameIt) {
    for (const Slip& slip : slips()) {
        SCOPED_TRACE(slip.name);
        write(slip);
        std::filesystem::remove(ws_.path("cache/index.v1.json"));
        const std::string named = "slip.velto.md: " + slip.error;

        const ProcessResult reindex = ws_.velto("reindex");
        EXPECT_EQ(reindex.exitStatus, 1);
        EXPECT_EQ(reindex.err, "Error: " + named + "\n");
        EXPECT_FALSE(std::filesystem::exists(ws_.path("cache/index.v1.json")));

        for (const char* command : {"run", "test"}) {
            const ProcessResult result = ws_.velto(command, {slipId, "--base-url", server_.baseUrl()});
            EXPECT_EQ(result.exitStatus, 1) << command;
            EXPECT_EQ(result.out, "") << command;
            EXPECT_EQ(result.err, "Error: " + named + "\n") << command;
        }
        EXPECT_EQ(server_.requestCount(), 0u);

        const ProcessResult doctor = ws_.velto("doctor", {"--json"});
        EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
        bool checked = false;
        const json::Json report = json::parse(doctor.out);
        for (const json::Json& check : report.at("checks")) {
            if (check.at("id") != "prompt_parse") continue;
            EXPECT_EQ(check.at("status"), "fail");
            EXPECT_EQ(check.at("details").at("errors"), named);
            checked = true;
        }
        EXPECT_TRUE(checked) << doctor.out;
    }
}

}  // namespace
}  // namespace velto::testing
