// velto parse and velto render, run as a user runs them: paths typed on the command line,
// key=value inputs, the clipboard through fake tools on PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"

namespace velto::testing {
namespace {

class ParseCommandTest : public CliSandbox {
protected:
    void SetUp() override { write("greeting.velto.md", data("greeting.velto.md")); }
};

TEST_F(ParseCommandTest, PrintsTheDocumentAsOneSortedLineOrPrettyPrinted) {
    const std::string file = root() + "/greeting.velto.md";

    auto compact = velto({"parse", "greeting.velto.md"});
    EXPECT_EQ(compact.exitStatus, 0);
    EXPECT_EQ(compact.out, golden("greeting.parse.json", file));
    EXPECT_EQ(compact.err, "");

    auto pretty = velto({"parse", "greeting.velto.md", "--pretty"});
    EXPECT_EQ(pretty.exitStatus, 0);
    EXPECT_EQ(pretty.out, golden("greeting.parse.pretty.json", file));
    EXPECT_EQ(pretty.err, "");
}

TEST_F(ParseCommandTest, RecordsThePathMadeAbsoluteButNotNormalised) {
    std::filesystem::create_directories(sandbox_ / "sub");
    write("home/notes/greeting.velto.md", data("greeting.velto.md"));
    struct Case {
        std::string argument;
        std::string filePath;
    };
    const std::vector<Case> cases = {
        {"./greeting.velto.md", root() + "/./greeting.velto.md"},
        {"sub/../greeting.velto.md", root() + "/sub/../greeting.velto.md"},
        {"~/notes/greeting.velto.md", home() + "/notes/greeting.velto.md"},
        {root() + "/greeting.velto.md", root() + "/greeting.velto.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        auto result = velto({"parse", c.argument});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, golden("greeting.parse.json", c.filePath));
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ParseCommandTest, FailuresAreStatusOneWithNothingOnStandardOutput) {
    write("notes.velto.md", "Just some notes.\n");
    write("caf\xe9.velto.md", data("greeting.velto.md"));
    struct Case {
        std::string file;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing.velto.md", "Error: Cannot read '" + root() + "/missing.velto.md': No such file or directory\n"},
        {".", "Error: Cannot read '" + root() + "/.': Is a directory\n"},
        {"notes.velto.md", "Error: No YAML front matter found. Promptfile must start with '---'\n"},
        // A file name that is not UTF-8 cannot be written as JSON: an error, never "{}".
        {"caf\xe9.velto.md", "Error: Cannot write text that is not valid UTF-8 as JSON at 'filePath'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const auto& pretty : std::vector<std::string>{"", "--pretty"}) {
            std::vector<std::string> arguments = {"parse", c.file};
            if (!pretty.empty()) {
                arguments.push_back(pretty);
            }
            auto result = velto(arguments);
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
        }
    }
}

class RenderCommandTest : public CliSandbox {
protected:
    void SetUp() override { write("greeting.velto.md", data("greeting.velto.md")); }

    static std::vector<std::string> render(std::vector<std::string> tail) {
        tail.insert(tail.begin(), {"render", "greeting.velto.md"});
        return tail;
    }

    // An environment with an X11 display and `folder` first on PATH.
    std::map<std::string, std::string> x11With(const std::string& folder) const {
        return {{"DISPLAY", ":99"}, {"PATH", root() + "/" + folder + ":" + std::getenv("PATH")}};
    }
};

TEST_F(RenderCommandTest, FillsDefaultsAndTakesValuesAsTyped) {
    struct Case {
        std::vector<std::string> inputs;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-i", "name=Ada"}, "Write a warm welcome for Ada, one of our new users.\n"},
        {{"--input", "name=Ada"}, "Write a warm welcome for Ada, one of our new users.\n"},
        {{"-i", "name=Ada", "tone=dry"}, "Write a dry welcome for Ada, one of our new users.\n"},
        {{"-i", "name=Ada", "--input", "name=Bob"}, "Write a warm welcome for Bob, one of our new users.\n"},
        {{"-i", "=name=A=B"}, "Write a warm welcome for A=B, one of our new users.\n"},
        {{"-i", "name==Ada"}, "Write a warm welcome for =Ada, one of our new users.\n"},
        {{"-i", "name=Ada", "Audience= early birds "}, "Write a warm welcome for Ada, one of our  early birds .\n"},
        {{"-i", "name=Zoë ✓/\"x\""}, "Write a warm welcome for Zoë ✓/\"x\", one of our new users.\n"},
        // Each word is one item as typed: no list syntax, and "-5" is a value.
        {{"-i", "name=-5"}, "Write a warm welcome for -5, one of our new users.\n"},
        {{"-i", "name=[Ada]", "Audience=a,b"}, "Write a warm welcome for [Ada], one of our a,b.\n"},
        {{"-i", "name={}"}, "Write a warm welcome for {}, one of our new users.\n"},
        {{"-i", "name=Ada,x"}, "Write a warm welcome for Ada,x, one of our new users.\n"},
        {{"-iname=Ada", "tone=dry"}, "Write a dry welcome for Ada, one of our new users.\n"},
        {{"--input=name=Ada"}, "Write a warm welcome for Ada, one of our new users.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inputs));
        auto result = velto(render(c.inputs));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RenderCommandTest, InputsThatFailValidationAreStatusOne) {
    const auto unknown = [](const std::string& name) {
        return "Unknown input '" + name +
               "': the Promptfile neither declares it nor uses it as a placeholder. Declared inputs: name, tone, "
               "Audience\n";
    };
    struct Case {
        std::vector<std::string> inputs;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"-i", "name=Ada", "tone=loud"}, "Error: Invalid value 'loud' for 'tone'. Allowed: 'warm', 'dry'\n"},
        {{}, "Error: Missing required input: 'name'\n"},
        // A name the file neither declares nor uses is a slip, said before what it left
        // missing, with the declared names closest first. Blanks belong to the key: "name "
        // is another input; so are brackets: "[name" is another input.
        {{"-i", "nmae=Ada"}, "Error: " + unknown("nmae")},
        {{"-i", "name =Ada"}, "Error: " + unknown("name ")},
        {{"-i", "[name=Ada]"}, "Error: " + unknown("[name")},
        {{"-i", "[name=Ada,x]"}, "Error: " + unknown("[name")},
        // A slip beside a good value: the default never stands in for the value meant.
        {{"-i", "name=Ada", "Tone=dry"}, "Error: Unknown input 'Tone': the Promptfile neither declares it nor uses it "
                                         "as a placeholder. Declared inputs: tone, name, Audience\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inputs));
        auto result = velto(render(c.inputs));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// What a person wrote reaches the prompt as written: a plain default of a text input keeps
// its text, a file saved with CR LF gains no blank lines, a plain enum value is allowed as
// written and no other, and an input no placeholder can name is refused by name.
TEST_F(RenderCommandTest, ValuesReachThePromptAsWritten) {
    const std::string head = "---\nid: 00000000-0000-4000-8000-000000000001\ntitle: T\npulse_mode: Support\npulse_vibe: v\n";
    struct Case {
        std::string defaultValue;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{{"02134", "02134"}, {"12:30", "12:30"}, {"1.10", "1.10"}, {"007", "007"},
                                           {"0x1F", "0x1F"},   {"1e3", "1e3"},     {"NO", "NO"},     {"off", "off"},
                                           {"2024-01-01", "2024-01-01"}}) {
        SCOPED_TRACE(c.defaultValue);
        write("d.velto.md", head + "inputs:\n  d: {type: string, default: " + c.defaultValue + "}\n---\nSay {{d}}\n");
        auto result = velto({"render", "d.velto.md"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, "Say " + c.out + "\n");
    }

    write("crlf.velto.md", "---\r\nid: 00000000-0000-4000-8000-000000000001\r\ntitle: T\r\npulse_mode: Support\r\n"
                           "pulse_vibe: v\r\n---\r\nLine one\r\nLine two\r\n\r\nLine four\r\n");
    auto crlf = velto({"render", "crlf.velto.md"});
    EXPECT_EQ(crlf.exitStatus, 0) << crlf.err;
    EXPECT_EQ(crlf.out, "Line one\nLine two\n\nLine four\n");

    const std::string enumInputs = "inputs:\n  v: {type: enum, enum: [1, 2, 3]}\n---\nSay {{v}}\n";
    write("enum.velto.md", head + enumInputs);
    auto allowed = velto({"render", "enum.velto.md", "-i", "v=2"});
    EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;
    EXPECT_EQ(allowed.out, "Say 2\n");

    struct Refusal {
        std::string inputsAndBody;
        std::string input;
        std::string err;
    };
    const std::vector<Refusal> refusals = {
        {enumInputs, "v=zzz", "Error: Invalid value 'zzz' for 'v'. Allowed: '1', '2', '3'\n"},
        // One text that holds a comma is one allowed value, and reads as one.
        {"inputs:\n  target:\n    type: enum\n    enum: French, German\n---\nTo {{target}}\n", "target=French",
         "Error: Invalid value 'French' for 'target'. Allowed: 'French, German'\n"},
        // A json value that does not parse is said where it broke.
        {"inputs:\n  data: {type: json}\n---\nUse {{data}}\n", "data={\"a\": [1, 2}",
         "Error: Invalid JSON for 'data' at line 1, column 12: syntax error while parsing array - unexpected '}'; "
         "expected ']'\n"},
        {"inputs:\n  first-name: {type: string}\n---\nHi {{first-name}}\n", "first-name=Ada",
         "Error: Invalid input name 'first-name': a placeholder's name is an ASCII letter or '_', then ASCII "
         "letters, digits or '_'\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.input);
        write("refused.velto.md", head + r.inputsAndBody);
        auto refused = velto({"render", "refused.velto.md", "-i", r.input});
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, r.err);
    }
}

// A body of 70,000 placeholders with a default of a kilobyte would print 70 MB: the prompt
// is refused like inputs that fail validation (status 1: the command line is fine, the
// prompt it asks for is not), and nothing is printed.
TEST_F(RenderCommandTest, APromptBeyondItsBoundIsStatusOneWithNothingPrinted) {
    std::string body;
    for (int i = 0; i < 70'000; ++i) body += "{{v}}";
    write("many.velto.md", "---\nid: 00000000-0000-4000-8000-000000000001\ntitle: Many\npulse_mode: strategy\n"
                           "pulse_vibe: focused\ninputs:\n  v:\n    default: " + std::string(1000, 'd') + "\n---\n" +
                           body + "\n");
    for (const auto& inputs : std::vector<std::vector<std::string>>{{}, {"-i", "v=" + std::string(3000, 'g')}}) {
        std::vector<std::string> arguments = {"render", "many.velto.md"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        auto result = velto(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out.size(), 0u);
        EXPECT_EQ(result.err, "Error: The rendered prompt would be larger than 64 MiB.\n");
    }
}

TEST_F(RenderCommandTest, ABadInputItemIsReportedBeforeTheFileIsRead) {
    struct Case {
        std::vector<std::string> items;
        std::string reported;
    };
    const std::vector<Case> cases = {
        {{"name="}, "name="}, {{"="}, "="},       {{"==="}, "==="},
        {{"=name"}, "=name"}, {{"name"}, "name"}, {{""}, ""},
        {{"a=1", "bad", "=also"}, "bad"},
        {{"[]", "name=B"}, "[]"}, {{"{}"}, "{}"}, {{"[a,b]"}, "[a,b]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.items));
        std::vector<std::string> arguments = {"render", "missing.velto.md", "-i"};
        arguments.insert(arguments.end(), c.items.begin(), c.items.end());
        auto result = velto(arguments);
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport("Invalid input format: '" + c.reported + "'. Expected key=value",
                                               "render", "[OPTIONS] file"));
    }

    auto missing = velto({"render", "missing.velto.md", "-i", "name=Ada"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: Cannot read '" + root() + "/missing.velto.md': No such file or directory\n");
}

TEST_F(RenderCommandTest, CopyHandsTheTextWithoutTheNewlineToTheClipboardTool) {
    // Like the real xclip it talks on its own output; that must not reach ours.
    writeScript("bin/xclip", "cat > '" + root() + "/received'\n"
                             "printf '%s\\n' \"$@\" > '" + root() + "/arguments'\n"
                             "echo 'xclip noise'\necho 'xclip complaint' >&2\n");
    const std::string text = "Write a warm welcome for Zoë, one of our new users.";

    auto plain = velto(render({"-i", "name=Zoë"}), x11With("bin"));
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.out, text + "\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "received"));

    auto copied = velto(render({"-i", "name=Zoë", "--copy"}), x11With("bin"));
    EXPECT_EQ(copied.exitStatus, 0);
    EXPECT_EQ(copied.out, text + "\n");
    EXPECT_EQ(copied.err, "\u2713 Copied to clipboard\n");
    EXPECT_EQ(read("received"), text);
    EXPECT_EQ(read("arguments"), "-selection\nclipboard\n");
}

TEST_F(RenderCommandTest, AClipboardFailureIsAnErrorAfterTheTextAndNoCheckMark) {
    writeScript("failing/xclip", "cat > /dev/null\nexit 3\n");
    writeScript("killed/xclip", "cat > /dev/null\nkill -KILL $$\n");
    // Leaves without reading: the write meets a closed pipe, which must not end velto.
    writeScript("deaf/xclip", "exit 0\n");
    // More than a pipe holds, so that the deaf tool cannot take it all by accident.
    const std::string name(100000, 'a');
    const std::string text = "Write a warm welcome for " + name + ", one of our new users.";

    struct Case {
        std::string label;
        std::map<std::string, std::string> environment;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"failing", x11With("failing"),
         "Error: Clipboard tool '" + root() + "/failing/xclip' failed with exit status 3\n"},
        {"killed", x11With("killed"),
         "Error: Clipboard tool '" + root() + "/killed/xclip' was ended by signal 9 (SIGKILL)\n"},
        {"deaf", x11With("deaf"),
         "Error: Clipboard tool '" + root() + "/deaf/xclip' did not take the text: Broken pipe\n"},
        {"no display", {}, "Error: No clipboard tool found: install wl-clipboard (Wayland), xclip or xsel (X11).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = velto(render({"-i", "name=" + name, "--copy"}), c.environment);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, text + "\n");
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace velto::testing
