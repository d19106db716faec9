// The README's "Using Velto" and "What Velto does not do on Linux" sections, run as a new
// user would: the example Promptfile saved where the text says, every command of the table
// and every shell block run through sh with the built velto first on PATH, against a fake
// OpenAI service on loopback. The examples cannot drift from the tool.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandTree.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/CannedReplies.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ollamaRoot = "http://127.0.0.1:11434";
const std::string reply = "- Velto now indexes faster.";

struct CodeBlock {
    std::string language;
    std::string text;
    std::string before;  // the prose between the previous block and this one
};

struct Section {
    std::string text;
    std::vector<CodeBlock> blocks;
    std::vector<std::string> lines;
};

// The README's "## <title>" section, up to the next "## " heading.
Section readmeSection(const std::string& title) {
    const std::string readme = readFile(fs::path(VELTO_SOURCE_DIR) / "README.md");
    const std::string heading = "\n## " + title + "\n";
    const std::size_t start = readme.find(heading);
    if (start == std::string::npos) throw std::runtime_error("README has no section " + title);
    const std::size_t end = readme.find("\n## ", start + heading.size());
    Section section;
    section.text = readme.substr(start + heading.size(), end == std::string::npos ? end : end - start - heading.size());

    std::size_t at = 0;
    CodeBlock* open = nullptr;
    std::string prose;
    while (at < section.text.size()) {
        std::size_t next = section.text.find('\n', at);
        if (next == std::string::npos) next = section.text.size();
        const std::string line = section.text.substr(at, next - at);
        at = next + 1;
        section.lines.push_back(line);
        if (line.starts_with("```")) {
            if (open == nullptr) {
                section.blocks.push_back({line.substr(3), "", prose});
                open = &section.blocks.back();
                prose.clear();
            } else {
                open = nullptr;
            }
        } else if (open != nullptr) {
            open->text += line + "\n";
        } else {
            prose += line + "\n";
        }
    }
    return section;
}

// The code spans of a Markdown line.
std::vector<std::string> codeSpans(std::string_view line) {
    std::vector<std::string> spans;
    for (std::size_t open = line.find('`'); open != std::string_view::npos; open = line.find('`', open)) {
        const std::size_t close = line.find('`', open + 1);
        if (close == std::string_view::npos) break;
        spans.emplace_back(line.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return spans;
}

// Runs of white space made one blank, so that a sentence wrapped in the Markdown source
// compares with the tool's one line.
std::string collapsed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out.push_back(space ? ' ' : c);
    }
    return out;
}

class Readme : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setFallback(ScriptedReply::json(200, openAICompletion(reply)));
        options_ = isolatedOptions(sandbox_.path());
        options_.environment["PATH"] =
            fs::path(veltoBinary()).parent_path().string() + ":" + std::string(std::getenv("PATH"));
        // The key a reader exports in "Choosing a provider", and the fake service in place
        // of OpenAI's.
        options_.environment["OPENAI_API_KEY"] = "sk-test";
        options_.environment["VELTO_OPENAI_BASE_URL"] = server_.baseUrl();
    }

    fs::path workspace() const { return sandbox_ / "home/Documents/Velto"; }

    // Saves the section's Promptfile where the text says.
    void savePromptfile(const Section& section) const {
        for (const CodeBlock& block : section.blocks) {
            if (block.language != "markdown") continue;
            ASSERT_NE(block.before.find("Save this as `~/Documents/Velto/changelog.velto.md`"), std::string::npos);
            writeFile(workspace() / "changelog.velto.md", block.text);
            return;
        }
        FAIL() << "no Promptfile in the section";
    }

    // A script through sh, with the local Ollama server played by the fake service.
    ProcessResult shell(std::string script) const {
        for (std::size_t at = script.find(ollamaRoot); at != std::string::npos; at = script.find(ollamaRoot, at)) {
            script.replace(at, ollamaRoot.size(), server_.baseUrl());
        }
        return runProcess("/bin/sh", {"-ec", script}, options_);
    }

    TempDir sandbox_;
    LoopbackServer server_;
    ProcessOptions options_;
};

TEST_F(Readme, UsingVeltoRunsAsWritten) {
    const Section section = readmeSection("Using Velto");
    savePromptfile(section);

    // The table: every command of the tool in its order, each example run in turn.
    std::vector<std::string> names;
    for (const std::string& line : section.lines) {
        const std::vector<std::string> spans = codeSpans(line);
        if (!line.starts_with("| `") || spans.size() < 2 || !spans.back().starts_with("velto ")) continue;
        names.push_back(spans.front());
        const std::string& example = spans.back();
        SCOPED_TRACE(example);
        EXPECT_TRUE(example == "velto " + spans.front() || example.starts_with("velto " + spans.front() + " "));
        if (spans.front() == "watch") {
            BackgroundProcess watch("/bin/sh", {"-ec", "exec " + example}, options_);
            ASSERT_TRUE(watch.waitForError("Watching " + workspace().string() + " for changes...\n",
                                           std::chrono::seconds(30)))
                << watch.err();
            watch.signal(SIGINT);
            EXPECT_EQ(watch.waitForExit(std::chrono::seconds(30)), 128 + SIGINT) << watch.err();
            continue;
        }
        const ProcessResult result = shell(example);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out + result.err, "");
    }
    std::vector<std::string> commands;
    for (const cli::CommandEntry& entry : cli::veltoCommands()) commands.push_back(entry.name);
    EXPECT_EQ(names, commands);
    // run and test reached the provider: one request each.
    EXPECT_EQ(server_.requestCount(), 2u);

    // The shell blocks, and the output shown after one.
    for (std::size_t i = 0; i < section.blocks.size(); ++i) {
        const CodeBlock& block = section.blocks[i];
        if (block.language != "sh") continue;
        SCOPED_TRACE(block.text);
        const std::size_t requests = server_.requestCount();
        const ProcessResult result = shell(block.text);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        if (i + 1 < section.blocks.size() && section.blocks[i + 1].language == "text") {
            EXPECT_EQ(result.out, section.blocks[i + 1].text);
        }
        if (block.text.find("velto run") != std::string::npos) {
            EXPECT_EQ(result.out, reply + "\n");
            ASSERT_EQ(server_.requestCount(), requests + 1);
            const RecordedRequest request = server_.requests().back();
            EXPECT_EQ(request.path, "/v1/chat/completions");
            // The key and model the block sets.
            const bool ollama = block.text.find(ollamaRoot) != std::string::npos;
            EXPECT_EQ(request.header("Authorization"), ollama ? "Bearer ollama" : "Bearer sk-your-key");
            EXPECT_EQ(json::parse(request.body).at("model"), ollama ? "llama3.2" : "gpt-4o-mini");
        }
    }

    // Where things live.
    EXPECT_TRUE(fs::is_regular_file(workspace() / "cache/index.v1.json"));
    EXPECT_FALSE(fs::is_empty(workspace() / "runs"));
    EXPECT_TRUE(fs::is_directory(workspace() / "cache/support"));
}

// What "What Velto stores" says a support pack holds is what one holds: the model and base
// URL the environment sets, the URL without its credentials, and no key.
TEST_F(Readme, ASupportPackHoldsWhatTheSecuritySectionSays) {
    const std::string security = collapsed(readmeSection("Security").text);
    const std::size_t start = security.find("- Support packs (`velto doctor --bundle`)");
    ASSERT_NE(start, std::string::npos);
    const std::string said = security.substr(start, security.find("`velto` writes below", start) - start);
    for (const char* claim : {"`VELTO_OPENAI_MODEL`", "`VELTO_OPENAI_BASE_URL`",
                              "without a user name, password, query or fragment", "They hold no API key or token."}) {
        EXPECT_NE(said.find(claim), std::string::npos) << claim << " in: " << said;
    }

    const std::string key = "sk-readme-key-0123456789";
    const std::string root = server_.baseUrl();  // http://127.0.0.1:<port>
    const std::string withCredentials =
        "http://someone:pa55word@" + root.substr(std::string("http://").size()) + "/v1?key=qu3ry#fr4gment";
    ProcessOptions options = options_;
    options.environment["OPENAI_API_KEY"] = key;
    options.environment["VELTO_OPENAI_MODEL"] = "in-house-model";
    options.environment["VELTO_OPENAI_BASE_URL"] = withCredentials;
    const ProcessResult doctor =
        runProcess(veltoBinary(), {"doctor", "--bundle", "--probe-provider", "--json", "--workspace",
                                   workspace().string()},
                   options);
    const json::Json report = json::parse(doctor.out);
    ASSERT_TRUE(report.contains("support_pack_path")) << doctor.out << doctor.err;
    const std::string pack = readFile(report.at("support_pack_path").get<std::string>());
    const json::Json provider = json::parse(pack).at("provider");
    EXPECT_EQ(provider.at("model"), "in-house-model");
    EXPECT_EQ(provider.at("base_url"), root + "/v1");
    for (const std::string& secret : {key, std::string("pa55word"), std::string("someone"), std::string("qu3ry"),
                                      std::string("fr4gment")}) {
        EXPECT_EQ(pack.find(secret), std::string::npos) << secret;
    }
}

TEST_F(Readme, WhatVeltoDoesNotDoOnLinuxIsWhatTheToolSays) {
    savePromptfile(readmeSection("Using Velto"));
    const Section section = readmeSection("What Velto does not do on Linux");
    std::size_t examples = 0;
    for (const std::string& example : codeSpans(collapsed(section.text))) {
        if (!example.starts_with("velto ")) continue;
        ++examples;
        SCOPED_TRACE(example);
        const std::size_t requests = server_.requestCount();
        const ProcessResult result = shell(example);
        if (example.find("--provider apple") != std::string::npos) {
            // Refused with the message the list quotes.
            EXPECT_EQ(result.exitStatus, 64);
            ASSERT_TRUE(result.err.starts_with("Error: ")) << result.err;
            const std::string message = result.err.substr(7, result.err.find('\n') - 7);
            EXPECT_NE(collapsed(section.text).find("\"" + message + "\" (status 64)"), std::string::npos) << message;
            EXPECT_EQ(server_.requestCount(), requests);
        } else {
            // auto: OpenAI.
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.out, reply + "\n");
            EXPECT_EQ(server_.requestCount(), requests + 1);
        }
    }
    EXPECT_EQ(examples, 2u);
}

}  // namespace
}  // namespace velto::testing
