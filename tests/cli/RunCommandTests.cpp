// velto run end to end: the built binary against a fake OpenAI service on loopback.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/BuildKind.hpp"
#include "support/CannedReplies.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

const std::string greeterId = promptId(1);
const std::string tribeId = promptId(2);

// greeter needs name and takes an optional greeting that defaults to Hello, so with only name=Ada
// it renders "Hello, Ada!".
const std::string greeter = promptfile(greeterId, "Greeter", "{{greeting}}, {{name}}!",
                                       "inputs:\n"
                                       "  name:\n"
                                       "    type: string\n"
                                       "  greeting:\n"
                                       "    type: string\n"
                                       "    required: false\n"
                                       "    default: Hello\n");

// Returns an empty list when folder is absent or is not a directory, so runFiles can be called
// before any run has created runs.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ws_.write("greeter.velto.md", greeter);
        // tribe has a tribe_id. As RecordsTribePromptsOnlyWhenAsked shows, that keeps its runs
        // unrecorded unless --save-run is given.
        ws_.write("tribe.velto.md", promptfile(tribeId, "Tribal", "Tribe says {{word}}",
                                               "tribe_id: team-a\ninputs:\n  word:\n    type: string\n"));
        ws_.setEnv("OPENAI_API_KEY", "sk-test");
        // Every request not matched by an enqueued reply gets this completion saying "Hi there".
        // Tests queue replies with enqueue for single runs.
        server_.setFallback(ScriptedReply::json(200, openAICompletion("Hi there")));
    }

    // velto run <id> <arguments> --base-url <fake service> --workspace <root>
    ProcessResult run(const std::string& id, std::vector<std::string> arguments = {}) {
        // The id comes first, then the caller's arguments, then --base-url pointing at the
        // loopback server, so every run reaches only the fake service.
        arguments.insert(arguments.begin(), id);
        arguments.push_back("--base-url");
        arguments.push_back(server_.baseUrl());
        return ws_.velto("run", arguments);
    }

    std::vector<fs::path> runFiles() const { return filesIn(ws_.path("runs")); }

    // Members are built in declaration order and destroyed in reverse, so noProxy_ exists before
    // the server and the workspace and outlives both.
    ProxyVariablesCleared noProxy_;
    LoopbackServer server_;
    CliWorkspace ws_;
};

TEST_F(RunCommand, PrintsTheReplyAndRecordsTheRun) {
    // Taken before the run, so the recorded timestamp can be checked to be no earlier.
    const auto before = currentInstant();

    auto result = run(greeterId, {"--inputs", "name=Ada"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "Hi there\n");
    EXPECT_EQ(result.err, "");

    ASSERT_EQ(server_.requestCount(), 1u);
    const RecordedRequest request = server_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const json::Json body = json::parse(request.body);
    // With no --model or model variable, the default gpt-4o-mini is sent. Temperature and
    // max_tokens are left out when not given, not sent as defaults.
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    EXPECT_EQ(body["messages"], json::parse(R"([{"role":"user","content":"Hello, Ada!"}])"));
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_FALSE(body.contains("max_tokens"));

    const auto files = runFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(greeterId + R"(_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.json)"))) << name;
    const json::Json record = json::parse(readFile(files[0]));
    EXPECT_EQ(record["prompt_id"], greeterId);
    EXPECT_EQ(record["provider"], "openai");
    // The requested model was gpt-4o-mini. The record holds the dated name, so it keeps the model
    // the reply reports.
    EXPECT_EQ(record["model"], "gpt-4o-mini-2024-07-18");
    EXPECT_EQ(record["output"], "Hi there");
    EXPECT_TRUE(record["duration_ms"].is_number_integer());
    // Only what was typed: the default greeting is not recorded.
    EXPECT_EQ(record["inputs"], json::parse(R"({"name":"Ada"})"));
    auto timestamp = parseInternetDateTime(record["timestamp"].get<std::string>());
    ASSERT_TRUE(timestamp);
    EXPECT_GE(*timestamp, before);
    EXPECT_EQ(name, greeterId + "_" + formatIso8601ForFileName(*timestamp) + ".json");
}

TEST_F(RunCommand, PassesModelAndSamplingOptions) {
    // VELTO_OPENAI_MODEL supplies the model when --model is absent. In the second run --model
    // overrides it.
    ws_.setEnv("VELTO_OPENAI_MODEL", "from-variable");

    auto fromVariable = run(greeterId, {"--inputs", "name=Ada", "greeting=Hi"});
    // --inputs is given twice, and name=Bob from the later list replaces name=Ada.
    auto fromOptions = run(greeterId, {"--inputs", "name=Ada", "--model", "gpt-4.1", "--temperature", "0.5",
                                       "--max-tokens", "64", "--inputs", "name=Bob"});

    ASSERT_EQ(fromVariable.exitStatus, 0) << fromVariable.err;
    ASSERT_EQ(fromOptions.exitStatus, 0) << fromOptions.err;
    ASSERT_EQ(server_.requestCount(), 2u);
    const json::Json first = json::parse(server_.requests()[0].body);
    EXPECT_EQ(first["model"], "from-variable");
    EXPECT_EQ(first["messages"][0]["content"], "Hi, Ada!");
    const json::Json second = json::parse(server_.requests()[1].body);
    EXPECT_EQ(second["model"], "gpt-4.1");
    EXPECT_EQ(second["temperature"], 0.5);
    EXPECT_EQ(second["max_tokens"], 64);
    EXPECT_EQ(second["messages"][0]["content"], "Hello, Bob!");  // the later pair wins
}

TEST_F(RunCommand, PrintsTheRunResultAsJson) {
    struct Case {
        std::string usage;  // the service's "usage" member, "" for none
        std::string expected;
    };
    // Snake-case usage members become camelCase keys in the printed JSON. Absent members are left
    // out, and a reply without usage still prints an empty usage object.
    const std::vector<Case> cases = {
        {R"({"prompt_tokens":9,"completion_tokens":3,"total_tokens":12})",
         R"("usage":{"completionTokens":3,"promptTokens":9,"totalTokens":12})"},
        {R"({"total_tokens":12})", R"("usage":{"totalTokens":12})"},
        {"", R"("usage":{})"},  // OpenAI always reports usage, if only an empty one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        server_.enqueue(ScriptedReply::json(200, openAICompletion("Hi / there", c.usage)));

        auto result = run(greeterId, {"--inputs", "name=Ada", "--json"});

        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // A regex is used because duration_ms varies. Keys appear sorted, and the slash in the
        // output is printed as \/. The regex_replace escapes the braces of c.expected, so
        // {"totalTokens":12} is matched literally.
        const std::regex expected(R"(\{"duration_ms":\d+,"model":"gpt-4o-mini-2024-07-18","ok":true,)"
                                  R"("output":"Hi \\/ there","prompt_id":")" +
                                  greeterId + R"(","provider":"openai",)" + std::regex_replace(c.expected, std::regex(R"([{}])"), R"(\$&)") +
                                  R"(\}\n)");
        EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
    }

    // --pretty indents by two spaces and puts " : " between key and value. This run gets the
    // fallback reply "Hi there".
    auto pretty = run(greeterId, {"--inputs", "name=Ada", "--json", "--pretty"});
    ASSERT_EQ(pretty.exitStatus, 0) << pretty.err;
    EXPECT_NE(pretty.out.find("\n  \"ok\" : true,\n"), std::string::npos) << pretty.out;
    EXPECT_EQ(json::parse(pretty.out)["output"], "Hi there");
}

TEST_F(RunCommand, RecordsTribePromptsOnlyWhenAsked) {
    auto unsaved = run(tribeId, {"--inputs", "word=hey"});
    ASSERT_EQ(unsaved.exitStatus, 0) << unsaved.err;
    EXPECT_EQ(unsaved.out, "Hi there\n");
    // Without --save-run, even the runs folder is not created.
    EXPECT_FALSE(fs::exists(ws_.path("runs")));

    auto saved = run(tribeId, {"--inputs", "word=hey", "--save-run"});
    ASSERT_EQ(saved.exitStatus, 0) << saved.err;
    ASSERT_EQ(runFiles().size(), 1u);
    EXPECT_EQ(json::parse(readFile(runFiles()[0]))["prompt_id"], tribeId);
}

// The reply has been paid for: it is printed before the failed save is reported.
TEST_F(RunCommand, ShowsTheOutputWhenTheRecordCannotBeSaved) {
    // A plain file where the runs folder belongs makes saving the record fail after the model has
    // answered.
    ws_.write("runs", "a file where the runs folder belongs");

    auto text = run(greeterId, {"--inputs", "name=Ada"});
    auto asJson = run(greeterId, {"--inputs", "name=Ada", "--json"});

    EXPECT_EQ(text.exitStatus, 1);
    EXPECT_EQ(text.out, "Hi there\n");
    EXPECT_EQ(text.err.rfind("Error: ", 0), 0u) << text.err;
    EXPECT_EQ(asJson.exitStatus, 1);
    // "ok" says the model answered; the record that was not written says so beside it.
    const json::Json printed = json::parse(asJson.out);
    EXPECT_EQ(printed["ok"], true);
    EXPECT_EQ(printed["output"], "Hi there");
    ASSERT_EQ(asJson.err.rfind("Error: ", 0), 0u) << asJson.err;
    // record_error is the error line without its 7-character "Error: " prefix and trailing
    // newline. For example, "Error: x\n" (9 characters) gives "x", hence size() - 8.
    EXPECT_EQ(printed["record_error"], asJson.err.substr(7, asJson.err.size() - 8));
    EXPECT_NE(asJson.err.find(ws_.path("runs").string()), std::string::npos) << asJson.err;
    // The blocking file is left in place, not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(ws_.path("runs")));

    // A run recorded says nothing of the kind.
    fs::remove(ws_.path("runs"));
    auto recorded = run(greeterId, {"--inputs", "name=Ada", "--json"});
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    EXPECT_FALSE(json::parse(recorded.out).contains("record_error"));
}

// The server's words come with the status they came with; a web page only as a few of its words.
TEST_F(RunCommand, ReportsProviderErrorsWithTheirStatus) {
    struct Case {
        ScriptedReply reply;
        std::string message;
    };
    // JSON error bodies give the service's message after the status and reason phrase. An HTML
    // page is cut down to its text words. An error member fails even with status 200, and an empty
    // completion counts as an invalid response.
    const std::vector<Case> cases{
        {ScriptedReply::json(401, R"({"error":{"message":"Incorrect API key provided"}})"),
         "Error: Provider error: HTTP 401 Unauthorized: Incorrect API key provided\n"},
        {ScriptedReply::json(429, R"({"error":{"message":"Rate limit reached","type":"requests"}})"),
         "Error: Provider error: HTTP 429 Too Many Requests: Rate limit reached\n"},
        {ScriptedReply::text(500, "<html>\r\n<head><title>500 Internal Server Error</title></head>\r\n<body>\r\n"
                                  "<center><h1>500 Internal Server Error</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                  "</body>\r\n</html>\r\n"),
         "Error: Provider error: HTTP 500 Internal Server Error: 500 Internal Server Error 500 Internal Server Error "
         "nginx\n"},
        {ScriptedReply::json(200, R"({"error":{"message":"model overloaded"}})"),
         "Error: Provider error: HTTP 200 OK: model overloaded\n"},
        {ScriptedReply::json(200, openAICompletion("")),
         "Error: Invalid provider response: The provider returned an empty reply\n"},
    };
    for (const Case& c : cases) {
        server_.enqueue(c.reply);

        auto result = run(greeterId, {"--inputs", "name=Ada"});

        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
    }
    // None of the failed replies leaves a record.
    EXPECT_FALSE(fs::exists(ws_.path("runs")));
}

// Token counts are a by-product: counts that cannot be read never cost the reply.
TEST_F(RunCommand, KeepsAReplyWhoseTokenCountsCannotBeRead) {
    // prompt_tokens is a string, so it is dropped, while the readable total_tokens is kept and the
    // run succeeds.
    server_.enqueue(ScriptedReply::json(200, openAICompletion("Hi there", R"({"prompt_tokens":"5","total_tokens":7})")));

    auto result = run(greeterId, {"--inputs", "name=Ada", "--json"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(json::parse(result.out)["output"], "Hi there");
    EXPECT_EQ(json::parse(result.out)["usage"], json::parse(R"({"totalTokens":7})"));
}

// What came of a reply the service cut short is printed, as the product it is, but never
// passes for the whole: the reason on standard error, "ok" false and the reason in JSON, the
// record marked, and its own status, 3.
TEST_F(RunCommand, AReplyCutShortIsPrintedMarkedAndEndsWithThree) {
    // The fallback is set rather than queued, so both the text and the JSON runs receive the
    // cut-short reply.
    server_.setFallback(ScriptedReply::json(200, openAICompletionCutShort("The first half")));
    const std::string reason = R"(The reply was cut short: the token limit was reached (finish_reason "length"))";

    auto text = run(greeterId, {"--inputs", "name=Ada"});

    EXPECT_EQ(text.exitStatus, 3);
    EXPECT_EQ(text.out, "The first half\n");
    EXPECT_EQ(text.err, "Warning: " + reason + "\n");
    // Even cut short, the reply is recorded, and the record carries a cut object with the reason
    // code, the service's detail and the message.
    ASSERT_EQ(runFiles().size(), 1u);
    const json::Json record = json::parse(readFile(runFiles()[0]));
    EXPECT_EQ(record["output"], "The first half");
    EXPECT_EQ(record["cut"], json::Json({{"reason", "token_limit"},
                                         {"detail", R"(finish_reason "length")"},
                                         {"message", reason}}));
    // Removing the record leaves the JSON run's record as the only file to check.
    fs::remove(runFiles()[0]);

    auto asJson = run(greeterId, {"--inputs", "name=Ada", "--json"});

    EXPECT_EQ(asJson.exitStatus, 3);
    const json::Json document = json::parse(asJson.out);
    EXPECT_EQ(document["ok"], false);
    EXPECT_EQ(document["output"], "The first half");
    EXPECT_EQ(document["cut"], record["cut"]);
    EXPECT_EQ(asJson.err, "Warning: " + reason + "\n");
    ASSERT_EQ(runFiles().size(), 1u);
    EXPECT_EQ(json::parse(readFile(runFiles()[0]))["cut"], record["cut"]);

    // A whole reply still ends with 0 and "ok" true, and its record has no "cut".
    server_.enqueue(ScriptedReply::json(200, openAICompletion("Whole", "", "stop")));
    auto whole = run(greeterId, {"--inputs", "name=Ada", "--json"});
    EXPECT_EQ(whole.exitStatus, 0) << whole.err;
    EXPECT_EQ(json::parse(whole.out)["ok"], true);
    EXPECT_FALSE(json::parse(whole.out).contains("cut"));
}

TEST_F(RunCommand, ReportsARedirectWithItsStatusAndHost) {
    ScriptedReply redirect = ScriptedReply::text(302, "");
    redirect.headers.emplace_back("Location", "https://login.example.com/sso?session=abc123");
    server_.enqueue(redirect);

    auto result = run(greeterId, {"--inputs", "name=Ada"});

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Only the host of Location appears; its path and query string are kept out of the message.
    EXPECT_EQ(result.err,
              "Error: Provider error: the server answered 302 Found and redirected to login.example.com (redirects "
              "are not followed)\n");
    EXPECT_EQ(server_.requestCount(), 1u);  // not followed
    EXPECT_FALSE(fs::exists(ws_.path("runs")));
}

// A reply whose message is `size` bytes of 'a', plain or as a gzip stream of a few
// kilobytes; made while it is sent.
StreamedReply hugeCompletion(std::uint64_t size, bool gzipped) {
    // The completion JSON is built around a marker and split into prefix and suffix, so the body
    // can be generated piece by piece around size bytes of content.
    const std::string marker = "@@content@@";
    const std::string whole = openAICompletion(marker);
    const std::string prefix = whole.substr(0, whole.find(marker));
    const std::string suffix = whole.substr(whole.find(marker) + marker.size());
    StreamedReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    if (gzipped) {
        reply.headers.emplace_back("Content-Encoding", "gzip");
        reply.body = gzippedRun(prefix, 'a', size, suffix);
    } else {
        constexpr std::size_t piece = 1024 * 1024;
        // Plain case: one 1 MiB piece repeated size / piece times, then the remainder with the
        // suffix. For 300,000,000 bytes that is 286 pieces (299,892,736 bytes) plus 107,264 bytes.
        reply.body = {BodyPiece{prefix}, BodyPiece{std::string(piece, 'a'), size / piece},
                      BodyPiece{std::string(size % piece, 'a') + suffix}};
    }
    return reply;
}

// Sanitizers reserve terabytes of address space for their own use.
constexpr bool addressSpaceCanBeLimited = !testing::sanitized;

// velto run, in an address space of 384 MiB: several times the reply limit, well below
// the replies. In a sanitized build it runs free.
ProcessResult runInSmallAddressSpace(CliWorkspace& ws, const std::string& baseUrl) {
    std::vector<std::string> arguments{"run", greeterId, "--inputs", "name=Ada", "--base-url", baseUrl,
                                       "--workspace", ws.root().string()};
    // Sanitized builds run velto directly, with no limit.
    if (!addressSpaceCanBeLimited) return runVelto(arguments, ws.options());
    // In sh -c, $0 becomes veltoBinary() and "$@" the remaining arguments. ulimit -v counts KiB,
    // so 393216 gives 384 MiB. exec replaces the shell, so the limit applies to velto and its exit
    // status is the one reported.
    arguments.insert(arguments.begin(), {"-c", "ulimit -v 393216 && exec \"$0\" \"$@\"", veltoBinary()});
    return runProcess("/bin/sh", arguments, ws.options());
}

TEST_F(RunCommand, RefusesAReplyPastTheLimitWithoutFillingMemory) {
    struct Case {
        const char* what;
        std::uint64_t size;
        bool gzipped;
    };
    for (const Case& c : std::vector<Case>{
             {"a plain reply of 300 MB", 300'000'000, false},
             {"a gzip reply of about 1 MB that inflates to 1 GiB", 1024ull * 1024 * 1024, true},
         }) {
        StreamingLoopbackServer huge(hugeCompletion(c.size, c.gzipped));

        auto result = runInSmallAddressSpace(ws_, huge.baseUrl());

        // Both replies go past 32 MiB and must fail with a network error and no record, instead of
        // exhausting the 384 MiB address space.
        EXPECT_EQ(result.exitStatus, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, "Error: Network error: the reply is larger than 32 MiB\n") << c.what;
        EXPECT_FALSE(fs::exists(ws_.path("runs"))) << c.what;
        // Reading stopped near the limit.
        if (!c.gzipped) {
            // Checked only for the plain reply: sending under 100 MB of 300 MB shows that velto
            // stopped reading rather than draining the stream.
            EXPECT_LT(huge.bodyBytesSent(), 100'000'000u) << c.what;
        }
    }
    // The same confinement leaves an ordinary run alone.
    auto ordinary = runInSmallAddressSpace(ws_, server_.baseUrl());
    // An ordinary reply fits under the same limit, so failures above come from the reply size
    // alone.
    EXPECT_EQ(ordinary.exitStatus, 0) << ordinary.err;
    EXPECT_EQ(ordinary.out, "Hi there\n");
}

TEST_F(RunCommand, FailsBeforeSendingAnything) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int status;
        std::string message;  // the start of standard error
    };
    const std::string missingKey = "Error: Missing API key. Set OPENAI_API_KEY or pass --api-key.\n";
    // "-" in environment leaves the variable unset, and OPENAI_API_KEY is otherwise sk-test. Usage
    // errors exit 64, the others 1, and message is a prefix only. In "a malformed input pair" and
    // "an unknown prompt id" the provider is bogus, yet those errors are the ones reported.
    const std::vector<Case> cases = {
        {"no key at all", {greeterId, "--inputs", "name=Ada"}, {{"OPENAI_API_KEY", "-"}}, 1, missingKey},
        {"an empty VELTO_OPENAI_API_KEY hides OPENAI_API_KEY",
         {greeterId, "--inputs", "name=Ada"}, {{"VELTO_OPENAI_API_KEY", ""}}, 1, missingKey},
        {"auto takes OpenAI, which needs a key",
         {greeterId, "--provider", "auto", "--inputs", "name=Ada"}, {{"OPENAI_API_KEY", "-"}}, 1, missingKey},
        {"an empty provider variable",
         {greeterId, "--inputs", "name=Ada"}, {{"VELTO_PROVIDER", ""}}, 64,
         "Error: Unknown provider ''. Use openai, apple, or auto.\n"},
        {"an unknown provider",
         {greeterId, "--provider", "Ollama"}, {}, 64, "Error: Unknown provider 'ollama'. Use openai, apple, or auto.\n"},
        {"the on-device model", {greeterId, "--provider", "apple"}, {}, 64,
         "Error: Apple Intelligence provider requires macOS 26.0 or newer.\n"},
        {"a service root that is no URL", {greeterId, "--base-url", "not a url"}, {}, 64,
         "Error: Invalid base URL 'not a url'. Use an http or https URL with a host.\n"},
        {"a malformed input pair", {greeterId, "--inputs", "name"}, {{"VELTO_PROVIDER", "bogus"}}, 64,
         "Error: Invalid input format: 'name'. Expected key=value\n"},
        {"an unknown prompt id", {promptId(99)}, {{"VELTO_PROVIDER", "bogus"}}, 64,
         "Error: Prompt not found in index. Run 'velto reindex' first.\n"},
        {"a required input missing", {greeterId}, {}, 1, "Error: "},
        // Sent, it would have greeted with the default and recorded the value not sent.
        {"a misspelt input name", {greeterId, "--inputs", "name=Ada", "greting=Hi"}, {}, 1,
         "Error: Unknown input 'greting': the Promptfile neither declares it nor uses it as a placeholder. Declared "
         "inputs: greeting, name\n"},
        {"a temperature that cannot be sent", {greeterId, "--inputs", "name=Ada", "--temperature", "nan"}, {}, 1,
         "Error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh workspace, but all of them share server_, so the final count of
        // zero covers every case.
        CliWorkspace ws;
        ws.write("greeter.velto.md", greeter);
        for (const auto& [name, value] : c.environment) {
            if (value != "-") ws.setEnv(name, value);
        }
        if (c.environment.count("OPENAI_API_KEY") == 0) ws.setEnv("OPENAI_API_KEY", "sk-test");
        std::vector<std::string> arguments = c.arguments;
        // --base-url is added only when the case does not give its own, so the invalid URL case
        // keeps "not a url".
        if (std::find(arguments.begin(), arguments.end(), "--base-url") == arguments.end()) {
            arguments.insert(arguments.end(), {"--base-url", server_.baseUrl()});
        }

        auto result = ws.velto("run", arguments);

        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_FALSE(fs::exists(ws.path("runs")));
    }
    EXPECT_EQ(server_.requestCount(), 0u);
}

// A prompt that would render beyond its bound (70,000 placeholders of a kilobyte each) ends
// the command before anything is sent, like any input the renderer refuses.
TEST_F(RunCommand, APromptBeyondItsBoundIsRefusedBeforeSending) {
    std::string body;
    // 70,000 placeholders of 1,000 bytes each render about 70,000,000 bytes, over 64 MiB
    // (67,108,864 bytes). A 3,000-byte input gives about 210,000,000 bytes. Both must be refused.
    for (int i = 0; i < 70'000; ++i) body += "{{v}}";
    const std::string id = promptId(3);
    ws_.write("many.velto.md",
              promptfile(id, "Many", body, "inputs:\n  v:\n    default: " + std::string(1000, 'd') + "\n"));

    for (const auto& inputs : std::vector<std::vector<std::string>>{{}, {"--inputs", "v=" + std::string(3000, 'g')}}) {
        auto result = run(id, inputs);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: The rendered prompt would be larger than 64 MiB.\n");
    }
    EXPECT_EQ(server_.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(ws_.path("runs")));
}

TEST_F(RunCommand, AutoTakesOpenAIWithAKey) {
    // "AUTO" in capitals is accepted, and with a key present it resolves to openai.
    auto result = run(greeterId, {"--provider", "AUTO", "--inputs", "name=Ada", "--json"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(json::parse(result.out)["provider"], "openai");
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(RunCommand, CopiesThePlainReply) {
    // A stand-in X11 clipboard tool that keeps what it receives.
    const fs::path clipboard = ws_.temp() / "clipboard.txt";
    // This xclip script writes whatever it receives on standard input to clipboard.txt. Putting
    // its folder first in PATH and setting DISPLAY leads velto to it.
    const fs::path tool = ws_.temp().write("bin/xclip", "#!/bin/sh\ncat > '" + clipboard.string() + "'\n");
    ::chmod(tool.c_str(), 0755);
    ws_.setEnv("PATH", (ws_.temp() / "bin").string() + ":" + std::getenv("PATH"));
    ws_.setEnv("DISPLAY", ":0");

    auto text = run(greeterId, {"--inputs", "name=Ada", "--copy"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "Hi there\n");
    EXPECT_EQ(text.err, "\u2713 Copied to clipboard\n");
    // The clipboard gets the reply without the trailing newline that standard output adds.
    EXPECT_EQ(readFile(clipboard), "Hi there");

    fs::remove(clipboard);
    auto asJson = run(greeterId, {"--inputs", "name=Ada", "--copy", "--json"});
    ASSERT_EQ(asJson.exitStatus, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out)["ok"], true);
    EXPECT_EQ(asJson.err, "\u2713 Copied to clipboard\n");
    // In JSON mode the clipboard still gets the plain reply, not the JSON document.
    EXPECT_EQ(readFile(clipboard), "Hi there");
}

}  // namespace
}  // namespace velto::testing
