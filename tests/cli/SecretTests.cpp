// A sentinel API key, given by option and by each variable the tool reads keys from, never
// shows up in what the tool prints or in any file it writes (index, run records, events,
// watcher status, support packs), on success and on every error path; and it reaches the
// service only in the Authorization header.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/CannedReplies.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string sentinel = "sk-proj-SENTINEL-5f0c2e9a7b41d836-velto";
// The part any copy of the key holds, whether whole, escaped for JSON or a URL, or cut at
// either end.
const std::string sentinelCore = "5f0c2e9a7b41d836";

const std::string greeterId = promptId(1);
const std::string secretSuiteId = promptId(2);

// How the key reaches the tool.
struct KeySource {
    std::string name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
};

const std::vector<KeySource> keySources = {
    {"--api-key", {"--api-key", sentinel}, {}},
    {"VELTO_OPENAI_API_KEY", {}, {{"VELTO_OPENAI_API_KEY", sentinel}}},
    {"OPENAI_API_KEY", {}, {{"OPENAI_API_KEY", sentinel}}},
};

std::string apiError(const std::string& message) {
    return json::write(json::Json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}});
}

class Secrets : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so these two prompt files, the sandboxed temporary folder
    // and the fallback reply are set up again before every test.
    void SetUp() override {
        // The greeter takes one input, name, which run() always supplies as name=Ada.
        ws_.write("greeter.velto.md",
                  promptfile(greeterId, "Greeter", "Hello, {{name}}!", "inputs:\n  name:\n    type: string\n"));
        // The suite's single test passes when the reply includes "Hi", so the fallback "Hi there"
        // passes it; TestPrintsNoKey enqueues "Bye" to make it fail.
        ws_.write("suite.velto.md",
                  promptfile(secretSuiteId, "Suite", "Say {{word}}",
                             "inputs:\n  word:\n    type: string\n"
                             "tests:\n"
                             "  - name: greets\n    inputs: {word: hello}\n    assert:\n      must_include: [Hi]\n"));
        // Support packs without a workspace go to the temporary folder: keep it in view.
        fs::create_directories(ws_.temp() / "tmp");
        // TMPDIR points inside ws_.temp(), so the walk in expectNoSecretInFiles also covers
        // support packs written without a workspace; DoctorReportsAndPacksNoKey checks
        // tmp/velto-support at its end.
        ws_.setEnv("TMPDIR", (ws_.temp() / "tmp").string());
        // The first three runs of RunPrintsAndRecordsNoKey enqueue nothing and expect "Hi there",
        // which comes from this fallback.
        server_.setFallback(ScriptedReply::json(200, openAICompletion("Hi there")));
    }

    // velto <arguments...> with the key from `source` (none when null).
    ProcessResult velto(std::vector<std::string> arguments, const KeySource* source = nullptr,
                        const std::map<std::string, std::string>& environment = {}) {
        // Options start from ws_.options() on every call, so variables added for one run never
        // carry over to the next.
        ProcessOptions options = ws_.options();
        if (source != nullptr) {
            // Key arguments go after the caller's arguments, so with run() they follow
            // --workspace, for example "... --workspace <root> --api-key <key>".
            arguments.insert(arguments.end(), source->arguments.begin(), source->arguments.end());
            for (const auto& [name, value] : source->environment) options.environment[name] = value;
        }
        // Explicit variables are applied after the source's, so on a shared name they win.
        // DoctorReportsAndPacksNoKey uses this to give the option and OPENAI_API_KEY together.
        for (const auto& [name, value] : environment) options.environment[name] = value;
        return runVelto(arguments, options);
    }

    std::vector<std::string> workspace() const { return {"--workspace", ws_.root().string()}; }

    // Extras sit before --workspace. For example, run(greeterId, {"--json"}) yields run, the id,
    // --inputs, name=Ada, --base-url, the server URL, --json, --workspace and the root.
    std::vector<std::string> run(const std::string& id, std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"run", id, "--inputs", "name=Ada", "--base-url", server_.baseUrl()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {"--workspace", ws_.root().string()});
        return arguments;
    }

    // Nothing printed and nothing below the sandbox (home, XDG folders, temporary folder,
    // workspace) holds the key, in a file's content or its name.
    void expectNoSecret(const ProcessResult& result) const {
        // The search is for sentinelCore, not the whole key. The full stream is streamed into the
        // failure message so a leak can be seen in context.
        EXPECT_EQ(result.out.find(sentinelCore), std::string::npos) << "stdout: " << result.out;
        EXPECT_EQ(result.err.find(sentinelCore), std::string::npos) << "stderr: " << result.err;
        expectNoSecretInFiles();
    }

    void expectNoSecretInFiles() const {
        // The walk covers all of ws_.temp() after every run, so files left by earlier runs are
        // checked again, and one leak fails every later check in the same test.
        for (const auto& entry : fs::recursive_directory_iterator(ws_.temp().path())) {
            // Names are checked for every entry, including folders and links, before any content
            // is read.
            EXPECT_EQ(entry.path().string().find(sentinelCore), std::string::npos) << entry.path();
            // is_regular_file follows links, so the is_symlink test keeps a link's target from
            // being read through the link.
            if (entry.is_regular_file() && !entry.is_symlink()) {
                const std::string content = files::readFileBytes(entry.path());
                EXPECT_EQ(content.find(sentinelCore), std::string::npos) << entry.path() << ":\n" << content;
            }
        }
    }

    // The key went out only as the bearer token of each request.
    void expectKeyOnlyInAuthorization(std::size_t requests) const {
        const auto received = server_.requests();
        // The server's record spans the whole test, so callers pass the total number of requests
        // made by all of their runs.
        EXPECT_EQ(received.size(), requests);
        for (const RecordedRequest& request : received) {
            // The header is compared with the whole sentinel, so the key must arrive untrimmed and
            // unaltered.
            EXPECT_EQ(request.header("Authorization"), "Bearer " + sentinel);
            EXPECT_EQ(request.headerCount("Authorization"), 1u);
            for (const auto& [name, value] : request.headers) {
                // Only these two spellings are skipped; any other header holding the key fails.
                if (name != "Authorization" && name != "authorization") {
                    EXPECT_EQ(value.find(sentinelCore), std::string::npos) << name << ": " << value;
                }
            }
            // The target carries the path and any query, so the key must not travel in the URL
            // either.
            EXPECT_EQ(request.target.find(sentinelCore), std::string::npos) << request.target;
            EXPECT_EQ(request.body.find(sentinelCore), std::string::npos) << request.body;
        }
    }

    // Declared before server_ and ws_, so it is constructed first and destroyed last.
    ProxyVariablesCleared noProxy_;
    LoopbackServer server_;
    CliWorkspace ws_;
};

TEST_F(Secrets, RunPrintsAndRecordsNoKey) {
    for (const KeySource& source : keySources) {
        SCOPED_TRACE(source.name);
        auto result = velto(run(greeterId), &source);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, "Hi there\n");
        expectNoSecret(result);
    }
    // One run record for each of the three successful runs above; the error cases below come after
    // this count.
    EXPECT_EQ(std::distance(fs::directory_iterator(ws_.path("runs")), fs::directory_iterator()), 3);

    // The JSON result and the service's errors, each key source in turn.
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        ScriptedReply reply;
        int status;
    };
    // Status 0 is expected only for the JSON case; each service error and the malformed reply
    // expect 1.
    const std::vector<Case> cases = {
        {"json", {"--json", "--pretty"}, ScriptedReply::json(200, openAICompletion("Hi there")), 0},
        {"401", {}, ScriptedReply::json(401, apiError("Incorrect API key provided.")), 1},
        {"500 without a JSON body", {}, ScriptedReply::text(500, "upstream exploded"), 1},
        {"bad model", {"--model", "no-such-model"}, ScriptedReply::json(404, apiError("The model does not exist.")),
         1},
        {"a reply that is no completion", {"--json"}, ScriptedReply::json(200, R"({"choices": 7})"), 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // With five cases and three sources, i % 3 gives sources 0, 1, 2, 0, 1, so each source
        // meets at least one failing reply.
        const KeySource& source = keySources[i % keySources.size()];
        SCOPED_TRACE(c.name + " with " + source.name);
        // Each case queues its own reply, so its run meets that reply instead of the fallback.
        server_.enqueue(c.reply);
        auto result = velto(run(greeterId, c.extra), &source);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        expectNoSecret(result);
    }
    // 3 + 5 = 8, one request per run, including the bad model and the reply that is no completion.
    expectKeyOnlyInAuthorization(3 + cases.size());
}

// A service that repeats the key in its error message: the tool does not pass it on.
TEST_F(Secrets, AKeyTheServiceEchoesIsNotRepeated) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        // The expected stderr keeps the status line and the service's text, with only the key
        // replaced by "[redacted]".
        std::string message;
    };
    const std::vector<Case> cases = {
        {"in the error record", ScriptedReply::json(401, apiError("Incorrect API key provided: " + sentinel + ".")),
         "Error: Provider error: HTTP 401 Unauthorized: Incorrect API key provided: [redacted].\n"},
        {"in a plain body", ScriptedReply::text(403, "key " + sentinel + " is blocked"),
         "Error: Provider error: HTTP 403 Forbidden: key [redacted] is blocked\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Two cases take sources 0 and 1, so the key comes by option and then by
        // VELTO_OPENAI_API_KEY.
        const KeySource& source = keySources[i % keySources.size()];
        SCOPED_TRACE(cases[i].name + " with " + source.name);
        server_.enqueue(cases[i].reply);
        auto result = velto(run(greeterId), &source);
        EXPECT_EQ(result.exitStatus, 1);
        // An exact match, so a partly masked key or extra output fails as well.
        EXPECT_EQ(result.err, cases[i].message);
        expectNoSecret(result);
    }
}

// A service that quotes the key in a successful reply, as its model and in its content: what
// run prints and what its record keeps show "[redacted]" in its place.
TEST_F(Secrets, AKeyTheServiceEchoesInItsReplyIsRedactedInTheRecordAndTheOutput) {
    // One reply is built and enqueued for both runs, with the key in both the content and the
    // model.
    json::Json reply = json::parse(openAICompletion("Your key is " + sentinel + ", Ada."));
    reply["model"] = sentinel;
    // extras[i] pairs with keySources[i]: a plain run with the option, then --json with
    // VELTO_OPENAI_API_KEY.
    const std::vector<std::vector<std::string>> extras = {{}, {"--json"}};
    std::vector<std::string> printed;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        SCOPED_TRACE(keySources[i].name);
        server_.enqueue(ScriptedReply::json(200, json::write(reply)));
        auto result = velto(run(greeterId, extras[i]), &keySources[i]);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        expectNoSecret(result);
        printed.push_back(result.out);
    }
    EXPECT_EQ(printed[0], "Your key is [redacted], Ada.\n");
    const json::Json printedJson = json::parse(printed[1]);
    EXPECT_EQ(printedJson.at("output"), "Your key is [redacted], Ada.");
    EXPECT_EQ(printedJson.at("model"), "[redacted]");
    std::size_t records = 0;
    for (const auto& entry : fs::directory_iterator(ws_.path("runs"))) {
        const json::Json record = json::parse(readFile(entry.path()));
        EXPECT_EQ(record.at("output"), "Your key is [redacted], Ada.") << entry.path();
        EXPECT_EQ(record.at("model"), "[redacted]") << entry.path();
        ++records;
    }
    EXPECT_EQ(records, 2u);
}

TEST_F(Secrets, TestPrintsNoKey) {
    // Three replies for three runs, taken in loop order: the first passes the suite's check, the
    // second fails it, and the third meets a 401.
    server_.enqueue(ScriptedReply::json(200, openAICompletion("Hi there")));
    server_.enqueue(ScriptedReply::json(200, openAICompletion("Bye")));  // a failing test
    server_.enqueue(ScriptedReply::json(401, apiError("Incorrect API key provided.")));
    // Only the second run asks for JSON.
    const std::vector<std::vector<std::string>> extras = {{}, {"--json"}, {}};
    for (std::size_t i = 0; i < keySources.size(); ++i) {
        SCOPED_TRACE(keySources[i].name);
        std::vector<std::string> arguments = {"test", secretSuiteId, "--base-url", server_.baseUrl()};
        arguments.insert(arguments.end(), extras[i].begin(), extras[i].end());
        arguments.insert(arguments.end(), {"--workspace", ws_.root().string()});
        auto result = velto(arguments, &keySources[i]);
        // Exit statuses differ across pass, fail and error, so only some output is required.
        EXPECT_NE(result.out + result.err, "");
        expectNoSecret(result);
    }
    // The suite holds one test, so each of the three runs makes one request.
    expectKeyOnlyInAuthorization(3);
}

TEST_F(Secrets, DoctorReportsAndPacksNoKey) {
    // The index is written before doctor runs, so its file sits in the sandbox and is checked as
    // well.
    const Indexer indexer{Workspace(ws_.root())};
    indexer.writeIndex(indexer.buildIndex());
    // Model-list bodies serve probes; the queued replies below are answered first.
    server_.setFallback(ScriptedReply::json(200, R"({"object": "list", "data": []})"));
    server_.enqueue(ScriptedReply::json(200, R"({"object": "list", "data": []})"));
    // The second probe meets a 401 whose message repeats the key.
    server_.enqueue(ScriptedReply::json(401, apiError("Incorrect API key provided: " + sentinel)));
    const std::vector<std::vector<std::string>> extras = {
        {"--probe-provider"},
        {"--probe-provider", "--json", "--bundle"},  // the probe fails: an event is logged too
        {"--json", "--pretty", "--bundle-path", (ws_.temp() / "packs").string()},
    };
    for (std::size_t i = 0; i < keySources.size(); ++i) {
        SCOPED_TRACE(keySources[i].name);
        std::vector<std::string> arguments = {"doctor", "--base-url", server_.baseUrl(), "--workspace",
                                              ws_.root().string()};
        arguments.insert(arguments.end(), extras[i].begin(), extras[i].end());
        auto result = velto(arguments, &keySources[i]);
        EXPECT_NE(result.out, "");
        expectNoSecret(result);
    }
    expectKeyOnlyInAuthorization(2);
    EXPECT_TRUE(fs::exists(ws_.path("cache/support/events.jsonl")));
    EXPECT_FALSE(fs::is_empty(ws_.temp() / "packs"));

    // No workspace: the pack goes to the temporary folder (the event logged afterwards
    // creates the folder).
    for (const char* output : {"text", "json"}) {
        // Each output format gets its own nonexistent workspace under temp.
        std::vector<std::string> arguments = {"doctor", "--bundle", "--workspace",
                                              (ws_.temp() / ("absent-" + std::string(output))).string()};
        if (output == std::string("json")) arguments.push_back("--json");
        auto result = velto(arguments, &keySources[0], {{"OPENAI_API_KEY", sentinel}});
        // Doctor exits 2 for a missing workspace, in text and in JSON.
        EXPECT_EQ(result.exitStatus, 2) << result.out << result.err;
        expectNoSecret(result);
    }
    EXPECT_FALSE(fs::is_empty(ws_.temp() / "tmp" / "velto-support"));
}

// Failures before, during and instead of a request.
TEST_F(Secrets, ErrorPathsPrintNoKey) {
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
    const KeySource& option = keySources[0];
    const KeySource& veltoVariable = keySources[1];
    const KeySource& openAIVariable = keySources[2];
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        const KeySource* source;
        std::map<std::string, std::string> environment;
    };
    // Cases with a null source put the key inline, either in the arguments or in the environment.
    // The line-break cases pass the key with control characters.
    const std::vector<Case> cases = {
        {"a closed port", {"run", greeterId, "--inputs", "name=Ada", "--base-url", closedPort}, &option, {}},
        {"doctor probing a closed port", {"doctor", "--probe-provider", "--json", "--base-url", closedPort},
         &veltoVariable, {}},
        {"an unknown prompt", {"run", promptId(99)}, &openAIVariable, {}},
        {"a missing input", {"run", greeterId, "--base-url", closedPort}, &veltoVariable, {}},
        {"an unknown option", {"run", greeterId, "--bogus"}, &option, {}},
        {"a command that takes no key", {"reindex"}, &option, {}},
        {"the key with '=' to a command that takes none", {"reindex", "--api-key=" + sentinel}, nullptr, {}},
        {"the key before the command", {"--api-key", sentinel, "list"}, nullptr, {}},
        {"a key with a line break", {"run", greeterId, "--inputs", "name=Ada", "--base-url", closedPort}, nullptr,
         {{"OPENAI_API_KEY", sentinel + "\n"}}},
        {"an option with a line break",
         {"run", greeterId, "--inputs", "name=Ada", "--base-url", closedPort, "--api-key", sentinel + "\n"}, nullptr,
         {}},
        {"doctor with a key holding a header", {"doctor", "--probe-provider", "--base-url", closedPort}, nullptr,
         {{"VELTO_OPENAI_API_KEY", sentinel + "\r\nX-Injected: 1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        // --workspace is appended last, after even a misplaced --api-key.
        arguments.insert(arguments.end(), {"--workspace", ws_.root().string()});
        auto result = velto(arguments, c.source, c.environment);
        // Every case must fail and print something, yet never the key.
        EXPECT_NE(result.exitStatus, 0) << result.out;
        EXPECT_NE(result.err + result.out, "");
        expectNoSecret(result);
    }
    EXPECT_EQ(server_.requestCount(), 0u);
}

// Commands that never use a key, with the key in every variable the tool reads.
TEST_F(Secrets, CommandsWithoutKeysStoreNone) {
    // The key sits in both variables at once, though none of these commands uses it.
    const std::map<std::string, std::string> keys = {{"OPENAI_API_KEY", sentinel}, {"VELTO_OPENAI_API_KEY", sentinel}};
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"reindex"}, std::vector<std::string>{"list", "--json"}}) {
        SCOPED_TRACE(arguments[0]);
        std::vector<std::string> withWorkspace = arguments;
        withWorkspace.insert(withWorkspace.end(), {"--workspace", ws_.root().string()});
        // No source is given, so the key reaches these commands only through the environment.
        auto result = velto(withWorkspace, nullptr, keys);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        expectNoSecret(result);
    }

    // The watcher writes its status file and events; one change and one broken file.
    ProcessOptions options = ws_.options();
    for (const auto& [name, value] : keys) options.environment[name] = value;
    auto watch = startVelto({"watch", "--workspace", ws_.root().string()}, options);
    // Waiting for the startup line ensures the broken file is written after the watcher is already
    // watching.
    ASSERT_TRUE(watch.waitForError("for changes...\n", 20s)) << watch.err();
    // Unclosed YAML front matter makes the rebuild fail, so the watcher writes a failure event.
    ws_.write("broken.velto.md", "---\ntitle: [unclosed\n---\nbody\n");
    EXPECT_TRUE(watch.waitForError("Reindex failed", 20s)) << watch.err();
    // After SIGINT the test waits for exit, so the watcher is no longer writing while its files
    // are checked.
    watch.signal(SIGINT);
    watch.waitForExit(20s);
    EXPECT_TRUE(fs::exists(ws_.path("cache/support/watcher-status.json")));
    EXPECT_TRUE(fs::exists(ws_.path("cache/support/events.jsonl")));
    // The watcher's captured streams are wrapped in a ProcessResult so the same check covers both
    // streams and every sandbox file.
    expectNoSecret({0, watch.out(), watch.err()});
}

}  // namespace
}  // namespace velto::testing
