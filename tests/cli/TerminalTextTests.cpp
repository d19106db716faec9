// Outside text on a terminal: what the built velto prints of titles, goals, ids, file names
// and a server's messages shows their control characters as visible escapes, so that nothing
// drives the terminal or forges a line; JSON output and the products (the reply of run, the
// prompt of render) stay byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/CannedReplies.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Success when `output` holds nothing a terminal acts on or reads as a line of its own: valid
// UTF-8, no C0 control but the line feed (and the tab where the command separates columns
// with it), no DEL, no C1 control, no line or paragraph separator, no direction control.
::testing::AssertionResult safeOnATerminal(const std::string& output, bool ownTabs = false) {
    if (!text::isValidUtf8(output)) return ::testing::AssertionFailure() << "ill-formed UTF-8 in " << output;
    for (const char32_t c : text::codePoints(output)) {
        if (c == U'\n' || (ownTabs && c == U'\t')) continue;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || text::isDirectionControl(c)) {
            return ::testing::AssertionFailure() << "U+" << std::hex << static_cast<unsigned>(c)
                                                 << " reaches the terminal in " << ::testing::PrintToString(output);
        }
    }
    return ::testing::AssertionSuccess();
}

const std::string evilId = promptId(1);
const std::string forgedId = promptId(2);

// The title and the goal as written in YAML, and as the terminal should show them.
constexpr std::string_view evilTitle = "Evil \\e]0;PWNED\\a\\e[31mRED\\e[0m";
const std::string evilTitleRaw = "Evil \x1b]0;PWNED\x07\x1b[31mRED\x1b[0m";
const std::string evilTitleShown = "Evil \\x1B]0;PWNED\\x07\\x1B[31mRED\\x1B[0m";
constexpr std::string_view evilGoal = "csi \\x9b2J del\\x7f nel\\N Invoice\\u202Egnp.exe IBAN \\u200F1111 2222";
const std::string evilGoalShown =
    "csi \\u{9B}2J del\\x7F nel\\u{85} Invoice\\u{202E}gnp.exe IBAN \\u{200F}1111 2222";
// A title that would print a line for a prompt that does not exist.
const std::string forgedTitleShown = "Fake\\n" + promptId(99) + "\\tForged";

// A file that does not parse, named to retitle the terminal and clear the screen.
const std::string hostileName = "x\x1b]0;T\x07\x1b[2J.velto.md";
const std::string hostileNameShown = "x\\x1B]0;T\\x07\\x1B[2J.velto.md";

// A provider's message as it travels in JSON, and as the terminal should show it.
const std::string serverMessage = R"(Bad key \u001b]0;PWNED\u0007\u009b2J\nError: forged)";
const std::string serverMessageShown = "Bad key \\x1B]0;PWNED\\x07\\u{9B}2J\\nError: forged";

class TerminalText : public ::testing::Test {
protected:
    void SetUp() override {
        prompts_.write("evil.velto.md",
                       "---\nid: " + evilId + "\ntitle: \"" + std::string(evilTitle) + "\"\ngoal: \"" +
                           std::string(evilGoal) +
                           "\"\npulse_mode: strategy\npulse_vibe: focused\n"
                           "inputs:\n  word:\n    type: string\n"
                           "tests:\n"
                           "  - name: \"greets \\e[2J\"\n    inputs: {word: hi}\n"
                           "    assert:\n      must_include: [\"Bye\\e]0;T\\a\"]\n"
                           "---\nSay {{word}}\n");
        prompts_.write("forged.velto.md", "---\nid: " + forgedId + "\ntitle: \"Fake\\n" + promptId(99) +
                                              "\\tForged\"\npulse_mode: strategy\npulse_vibe: focused\n---\nBody\n");
        prompts_.setEnv("OPENAI_API_KEY", "sk-test");
        broken_.write(hostileName, "---\nid: [\n");
        server_.setFallback(ScriptedReply::json(200, openAICompletion("Hi there")));
    }

    // The provider's options for run and test.
    std::vector<std::string> provider() const { return {"--base-url", server_.baseUrl()}; }

    ProxyVariablesCleared noProxy_;
    LoopbackServer server_;
    CliWorkspace prompts_;
    CliWorkspace broken_;
};

TEST_F(TerminalText, EveryTextCommandShowsOutsideTextWithVisibleEscapes) {
    struct Case {
        std::string name;
        std::function<ProcessResult()> run;
        int status;
        std::string out;  // exact, unless `contains`
        std::string err;
        bool contains = false;  // `out` and `err` need only be part of what is printed
        bool ownTabs = false;
    };
    const fs::path missing = prompts_.temp() / "nope\x1b[2J\xff.velto.md";
    const std::string missingShown = (prompts_.temp() / "nope\\x1B[2J\\xFF.velto.md").string();
    const fs::path hostileFolder = prompts_.temp() / "bin\x1b[2J";
    const std::string hostileFolderShown = (prompts_.temp() / "bin\\x1B[2J").string();
    const std::vector<Case> cases = {
        {"list: a title with OSC and CSI, a title with a line break, a fake id and a tab",
         [&] { return prompts_.velto("list"); }, 0,
         evilId + "\t" + evilTitleShown + "\n" + forgedId + "\t" + forgedTitleShown + "\n", "", false, true},
        {"show: the title, a goal with C1, DEL, NEL and a direction override, the path",
         [&] { return prompts_.velto("show", {evilId}); }, 0,
         evilTitleShown + "\n" + evilGoalShown + "\n" + prompts_.path("evil.velto.md").string() + "\n", ""},
        {"show: a title with a line break", [&] { return prompts_.velto("show", {forgedId}); }, 0,
         forgedTitleShown + "\n\n" + prompts_.path("forged.velto.md").string() + "\n", ""},
        {"reindex: the error names the file", [&] { return broken_.velto("reindex"); }, 1, "",
         "Error: " + hostileNameShown + ": ", true},
        {"list: the index build's error names the file", [&] { return broken_.velto("list"); }, 1, "",
         "Error: " + hostileNameShown + ": ", true},
        {"doctor: the parse check names the file", [&] { return broken_.velto("doctor"); }, 2,
         "  - errors: " + hostileNameShown + ": ", "", true},
        {"doctor: the workspace path", [&] { return runVelto({"doctor", "--workspace", hostileFolder.string()},
                                                              prompts_.options()); },
         2, "Workspace: " + hostileFolderShown + "\n", "", true},
        {"parse: a file that cannot be read, its name with CSI and a byte of no character",
         [&] { return runVelto({"parse", missing.string()}, prompts_.options()); }, 1, "",
         "Error: Cannot read '" + missingShown + "': No such file or directory\n"},
        {"render: the same", [&] { return runVelto({"render", missing.string()}, prompts_.options()); }, 1, "",
         "Error: Cannot read '" + missingShown + "': No such file or directory\n"},
        {"run: the provider's error text",
         [&] {
             server_.enqueue(ScriptedReply::json(401, R"({"error":{"message":")" + serverMessage + R"("}})"));
             std::vector<std::string> arguments{evilId, "--inputs", "word=hi"};
             for (const std::string& option : provider()) arguments.push_back(option);
             return prompts_.velto("run", arguments);
         },
         1, "", "Error: Provider error: HTTP 401 Unauthorized: " + serverMessageShown + "\n"},
        {"test: the provider's error text",
         [&] {
             server_.enqueue(ScriptedReply::json(500, R"({"error":{"message":")" + serverMessage + R"("}})"));
             std::vector<std::string> arguments{evilId};
             for (const std::string& option : provider()) arguments.push_back(option);
             return prompts_.velto("test", arguments);
         },
         1, "",
         "Error: Stopped at test 1 of 1, 'greets \\x1B[2J', before any test ran: Provider error: HTTP 500 Internal "
         "Server Error: " + serverMessageShown + "\n"},
        {"test: a test's name and the text its check quotes",
         [&] {
             std::vector<std::string> arguments{evilId};
             for (const std::string& option : provider()) arguments.push_back(option);
             return prompts_.velto("test", arguments);
         },
         0, "\u2717 Test failures\n[FAIL] greets \\x1B[2J\n  - must_include: Missing \"Bye\\x1B]0;T\\x07\"\n", ""},
        {"new: the path of the file written",
         [&] { return prompts_.velto("new", {"Made", "--mode", "shipping", "--file", "made\x1b[2J.velto.md"}); }, 0,
         "Created " + prompts_.path("made\\x1B[2J.velto.md").string() + "\n", ""},
        {"link-cli: the paths and the advice that quotes them",
         [&] {
             return runVelto({"link-cli", "--target", (hostileFolder / "velto").string()}, prompts_.options());
         },
         0, "  " + hostileFolderShown + "/velto -> ", "", true},
        {"a parser error echoes the argument", [&] { return prompts_.velto("list", {"--bogus\x1b[2J"}); }, 64, "",
         "--bogus\\x1B[2J", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = c.run();
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        if (c.contains) {
            EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_TRUE(safeOnATerminal(result.out, c.ownTabs));
        EXPECT_TRUE(safeOnATerminal(result.err));
    }
}

// JSON is for scripts: its encoder escapes controls itself, and its texts are the originals.
TEST_F(TerminalText, JsonOutputKeepsTheTextsAsTheyAre) {
    const ProcessResult list = prompts_.velto("list", {"--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    const json::Json index = json::parse(list.out);
    ASSERT_EQ(index["prompts"].size(), 2u);
    EXPECT_EQ(index["prompts"][0]["title"], evilTitleRaw);
    EXPECT_EQ(index["prompts"][1]["title"], "Fake\n" + promptId(99) + "\tForged");
    EXPECT_NE(list.out.find(R"(Evil \u001b]0;PWNED\u0007)"), std::string::npos) << list.out;

    const ProcessResult show = prompts_.velto("show", {evilId, "--json"});
    ASSERT_EQ(show.exitStatus, 0) << show.err;
    EXPECT_EQ(json::parse(show.out)["title"], evilTitleRaw);
    EXPECT_EQ(json::parse(show.out)["goal"], "csi \u009b2J del\x7f nel\u0085 Invoice\u202Egnp.exe IBAN \u200F1111 2222");

    const ProcessResult doctor = broken_.velto("doctor", {"--json"});
    EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
    const json::Json report = json::parse(doctor.out);
    bool named = false;
    for (const json::Json& check : report["checks"]) {
        if (check["id"] == "prompt_parse") {
            named = check["details"]["errors"].get<std::string>().rfind(hostileName + ": ", 0) == 0;
        }
    }
    EXPECT_TRUE(named) << doctor.out;
}

// The reply is what run exists to print, and the rendered prompt what render does: both go
// out byte for byte, control characters and all, as a pipe or a file needs them.
TEST_F(TerminalText, TheProductsStayByteForByte) {
    const std::string reply = "Hi \x1b]0;T\x07\n\tthere\x1b[2J \u009b \u202Egnp.exe \x7f";
    server_.enqueue(ScriptedReply::json(200, openAICompletion(reply)));
    std::vector<std::string> arguments{evilId, "--inputs", "word=hi"};
    for (const std::string& option : provider()) arguments.push_back(option);
    const ProcessResult run = prompts_.velto("run", arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, reply + "\n");

    server_.enqueue(ScriptedReply::json(200, openAICompletion(reply)));
    arguments.push_back("--json");
    const ProcessResult asJson = prompts_.velto("run", arguments);
    ASSERT_EQ(asJson.exitStatus, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out)["output"], reply);

    const fs::path file = prompts_.temp().write(
        "render.velto.md", promptfile(promptId(5), "Render", "Colour \x1b[31m{{word}}\x1b[0m\tend \u202E",
                                      "inputs:\n  word:\n    type: string\n"));
    const ProcessResult render =
        runVelto({"render", file.string(), "-i", "word=\x1b]0;T\x07\nnext"}, prompts_.options());
    ASSERT_EQ(render.exitStatus, 0) << render.err;
    EXPECT_EQ(render.out, "Colour \x1b[31m\x1b]0;T\x07\nnext\x1b[0m\tend \u202E\n");
}

// watch reports on standard error while it runs: the folder it watches and a failed rebuild
// that names a file.
TEST(TerminalTextWatch, StatusLinesShowTheFolderAndTheFileWithVisibleEscapes) {
    CliWorkspace ws;
    const fs::path root = ws.temp() / "ws\x1b]0;T\x07";
    fs::create_directories(root);
    auto watch = startVelto({"watch", "--workspace", root.string()}, ws.options());
    const std::string started = "Watching " + (ws.temp() / "ws\\x1B]0;T\\x07").string() + " for changes...\n";
    ASSERT_TRUE(watch.waitForError(started, 20s)) << watch.err();

    ws.temp().write("ws\x1b]0;T\x07/" + hostileName, "---\nid: [\n");
    ASSERT_TRUE(watch.waitForError("\u2717 Reindex failed: " + hostileNameShown + ": ", 20s)) << watch.err();
    EXPECT_TRUE(safeOnATerminal(watch.err()));
    EXPECT_EQ(watch.out(), "");
}

}  // namespace
}  // namespace velto::testing
