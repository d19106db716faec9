// velto list and velto show over a small workspace: the index built on first use or read
// as stored, the pulse-mode filter, and the lookup by exact id.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

const std::string alpha = "0b7c2f9e-3d4a-4c1b-9e8f-1a2b3c4d5e6f";
const std::string beta = "6a1d3e5f-7b9c-4d2e-8f0a-b1c2d3e4f5a6";
const std::string gamma = "c3d4e5f6-a7b8-4c9d-8e0f-112233445566";

const std::string alphaLine = alpha + "\tAlpha plan\n";
const std::string betaLine = beta + "\tBeta launch\n";
const std::string gammaLine = gamma + "\tGamma / review\n";

class IndexedWorkspaceTest : public CliSandbox {
protected:
    void SetUp() override {
        for (const std::string file : {"alpha.velto.md", "sub/beta.velto.md", "gamma.velto.md"}) {
            write("ws/" + file, data("workspace/" + file));
        }
    }

    std::string ws() const { return root() + "/ws"; }
    std::filesystem::path indexFile() const { return sandbox_ / "ws/cache/index.v1.json"; }

    // An index as a former run stored it, with a fixed date.
    void storeIndex() const { write("ws/cache/index.v1.json", data("index.v1.json")); }

    ProcessResult inWorkspace(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--workspace", "ws"});
        return velto(arguments);
    }
};

TEST_F(IndexedWorkspaceTest, ListBuildsAndWritesTheIndexOnFirstUse) {
    ASSERT_FALSE(std::filesystem::exists(indexFile()));
    auto text = inWorkspace({"list"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out, alphaLine + betaLine + gammaLine);
    EXPECT_EQ(text.err, "");
    ASSERT_TRUE(std::filesystem::exists(indexFile()));

    // The JSON form is the stored index, on one line.
    auto document = inWorkspace({"list", "--json"});
    EXPECT_EQ(document.exitStatus, 0);
    EXPECT_EQ(document.err, "");
    ASSERT_FALSE(document.out.empty());
    EXPECT_EQ(document.out.find('\n'), document.out.size() - 1);
    EXPECT_NE(document.out.find("\"path\":\"sub\\/beta.velto.md\""), std::string::npos) << document.out;
    EXPECT_EQ(json::parse(document.out), json::parse(readFile(indexFile())));
}

TEST_F(IndexedWorkspaceTest, ListOfAMissingWorkspaceWritesAnEmptyIndex) {
    auto text = velto({"list", "--workspace", "nowhere"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(std::filesystem::exists(sandbox_ / "nowhere/cache/index.v1.json"));

    auto document = velto({"list", "--workspace", "nowhere-too", "--json"});
    EXPECT_EQ(document.exitStatus, 0);
    EXPECT_TRUE(std::regex_match(
        document.out, std::regex(R"(\{"generated_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","prompts":\[\],"version":1\}\n)")))
        << document.out;
    EXPECT_EQ(document.err, "");
}

TEST_F(IndexedWorkspaceTest, ListPrintsTheStoredIndexCompactOrPretty) {
    storeIndex();
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"list", "--json"}, data("list.json")},
        {{"list", "--json", "--pretty"}, data("list.pretty.json")},
        {{"list", "--pretty"}, alphaLine + betaLine + gammaLine},
        {{"list", "--json", "--mode", "strategy"}, data("list-strategy.json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        auto result = inWorkspace(c.arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(IndexedWorkspaceTest, TheModeFilterIgnoresCaseAndBlanks) {
    storeIndex();
    struct Case {
        std::string mode;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"strategy", alphaLine + gammaLine},
        {"STRATEGY", alphaLine + gammaLine},
        {"  Strategy \n", alphaLine + gammaLine},
        {"\u017Ftrategy", alphaLine + gammaLine},  // a long s, which folds to s
        {"shipping", betaLine},
        {"Testing", ""},
        {"", alphaLine + betaLine + gammaLine},
        {"   ", alphaLine + betaLine + gammaLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.mode + "'");
        auto result = inWorkspace({"list", "--mode", c.mode});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// A text that names no pulse mode is a slip on the command line, not a mode without prompts:
// an empty list would read as "none of that mode".
TEST_F(IndexedWorkspaceTest, AModeThatIsNoPulseModeIsRefusedNamingTheModes) {
    storeIndex();
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"list", "--mode", " shopping "},
                                                                       {"list", "--mode", "shopping", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        auto result = inWorkspace(arguments);
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport("Invalid pulse mode 'shopping'. Use one of: "
                                               "Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|"
                                               "Testing",
                                               "list", "[OPTIONS]"));
    }
}

TEST_F(IndexedWorkspaceTest, AStoredIndexIsUsedAsItIs) {
    storeIndex();
    // Added after indexing: not listed and not found.
    ASSERT_EQ(inWorkspace({"new", "Delta", "--mode", "support"}).exitStatus, 0);
    // Removed after indexing: still listed, but it cannot be shown.
    std::filesystem::remove(sandbox_ / "ws/gamma.velto.md");

    auto listed = inWorkspace({"list"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.out, alphaLine + betaLine + gammaLine);

    auto removed = inWorkspace({"show", gamma});
    EXPECT_EQ(removed.exitStatus, 1);
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err, "Error: The index is out of date (run 'velto reindex'): Cannot read '" + ws() +
                               "/gamma.velto.md': No such file or directory\n");
}

// An indexed file that holds another id now (its id edited, another file moved into its
// place) is never shown, run or tested under the id asked for: the index is out of date.
// A file moved away says the same; one that cannot be read for another reason does not.
TEST_F(IndexedWorkspaceTest, AFileThatNoLongerHoldsTheIdAskedForIsAnIndexOutOfDate) {
    storeIndex();
    const std::string edited = "d4e5f6a7-b8c9-4d0e-8f1a-223344556677";
    std::string text = readFile(sandbox_ / "ws/alpha.velto.md");
    text.replace(text.find(alpha), alpha.size(), edited);
    write("ws/alpha.velto.md", text);
    std::filesystem::rename(sandbox_ / "ws/sub/beta.velto.md", sandbox_ / "ws/beta-moved.velto.md");
    std::filesystem::remove(sandbox_ / "ws/gamma.velto.md");
    std::filesystem::create_directory(sandbox_ / "ws/gamma.velto.md");

    const std::string outOfDate = "Error: The index is out of date (run 'velto reindex'): ";
    const struct {
        std::string id;
        std::string err;
    } cases[] = {
        {alpha, outOfDate + "'alpha.velto.md' holds prompt '" + edited + "' now, not '" + alpha + "'\n"},
        {beta, outOfDate + "Cannot read '" + ws() + "/sub/beta.velto.md': No such file or directory\n"},
        // A folder where the file was is no move: its own error, without the hint.
        {gamma, "Error: Cannot read '" + ws() + "/gamma.velto.md': Is a directory\n"},
    };
    for (const auto& c : cases) {
        for (const std::string command : {"show", "run", "test"}) {
            SCOPED_TRACE(command + " " + c.id);
            auto result = inWorkspace({command, c.id});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "ws/runs"));

    // Rebuilt, the new id is found and the old one is not.
    ASSERT_EQ(inWorkspace({"reindex"}).exitStatus, 0);
    auto shown = inWorkspace({"show", edited});
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "Alpha plan");
    EXPECT_EQ(inWorkspace({"show", alpha}).exitStatus, 64);
}

// Whatever keeps the index from being read, every command that reads it says it is damaged
// and how to rebuild it, and `doctor` agrees: a version this build does not read included.
TEST_F(IndexedWorkspaceTest, AnIndexThatCannotBeReadIsDamagedForEveryCommand) {
    const std::string entry = R"({"confidentiality":"low","has_tests":false,"id":"i","inputs":[],"path":"p",)"
                              R"("pulse_mode":"m","pulse_vibe":"v","tags":[])";
    const std::string frame = R"({"generated_at":"2025-01-02T03:04:05Z","prompts":[)";
    struct Case {
        const char* what;
        std::string text;
        std::string reason;  // what follows the damaged prefix
    };
    const std::vector<Case> cases{
        {"cut short", "{\"version\": 1,", "The given data was not valid JSON: "},
        {"fractional version", frame + R"(],"version":1.0})", "Expected an integer at 'version'"},
        {"null title", frame + entry + R"(,"title":null}],"version":1})", "Missing key 'title' at 'prompts[0]'"},
        {"number overflow", frame + R"(],"version":1)" + std::string(400, '9') + "}",
         "The given data was not valid JSON: number overflow parsing"},
        {"another version", frame + R"(],"version":99})", "Version mismatch: expected 1, got 99"},
    };
    const std::string damaged = "Error: The index is damaged (run 'velto reindex'): ";
    for (const Case& c : cases) {
        write("ws/cache/index.v1.json", c.text);
        for (const auto& arguments :
             std::vector<std::vector<std::string>>{{"list"}, {"list", "--json"}, {"list", "--mode", "strategy"}, {"show", alpha}}) {
            SCOPED_TRACE(std::string(c.what) + ": " + arguments.front());
            auto result = inWorkspace(arguments);
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind(damaged + c.reason, 0), 0u) << result.err;
        }
        auto doctor = inWorkspace({"doctor"});
        EXPECT_EQ(doctor.exitStatus, 2) << c.what;
        EXPECT_NE(doctor.out.find("[FAIL] index_loadable: Index file exists but could not be loaded: The index is damaged "
                                  "(run 'velto reindex'): " + c.reason),
                  std::string::npos)
            << c.what << ": " << doctor.out;
    }
}

TEST_F(IndexedWorkspaceTest, ShowPrintsTitleGoalAndResolvedPath) {
    struct Case {
        std::string id;
        std::string out;
    };
    const std::vector<Case> cases = {
        {alpha, "Alpha plan\nPlan the quarter\n" + ws() + "/alpha.velto.md\n"},
        // No goal: an empty line in its place.
        {beta, "Beta launch\n\n" + ws() + "/sub/beta.velto.md\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto result = inWorkspace({"show", c.id});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_TRUE(std::filesystem::exists(indexFile()));
}

TEST_F(IndexedWorkspaceTest, ShowJsonIsTheWholeDocumentWithTheResolvedPath) {
    storeIndex();
    const std::string file = ws() + "/sub/beta.velto.md";
    for (const std::string layout : {"", "--pretty"}) {
        SCOPED_TRACE(layout);
        std::vector<std::string> show = {"show", beta, "--json"};
        std::vector<std::string> parse = {"parse", file};
        if (!layout.empty()) {
            show.push_back(layout);
            parse.push_back(layout);
        }
        auto shown = inWorkspace(show);
        EXPECT_EQ(shown.exitStatus, 0);
        EXPECT_EQ(shown.err, "");
        EXPECT_EQ(shown.out, velto(parse).out);
        EXPECT_NE(shown.out.find(escapedSlashes(file)), std::string::npos) << shown.out;
    }
    EXPECT_EQ(inWorkspace({"show", beta, "--json"}).out, golden("beta.show.json", file));
}

TEST_F(IndexedWorkspaceTest, ShowMatchesTheIdExactly) {
    storeIndex();
    std::string upper = alpha;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& id : std::vector<std::string>{upper, " " + alpha, alpha + " ", alpha.substr(0, 8), "list"}) {
        SCOPED_TRACE(id);
        auto result = inWorkspace({"show", id});
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport("Prompt not found in index. Run 'velto reindex' first.", "show",
                                               "[OPTIONS] id"));
    }
}

}  // namespace
}  // namespace velto::testing
