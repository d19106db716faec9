// velto reindex against real workspaces: what it writes, what it prints, and that a
// failed build leaves the stored index alone.

#include <gtest/gtest.h>

#include <filesystem>

#include "WorkspaceFixture.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto::testing {
namespace {

TEST(ReindexCommand, WritesTheIndexOfEveryPromptfile) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("nested/b.velto.md", promptfile(promptId(2), "Beta", "B"));

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\u2713 Index updated\n");
    auto index = PromptIndex::decode(ws.read("cache/index.v1.json"));
    ASSERT_EQ(index.prompts.size(), 2u);
    EXPECT_EQ(index.prompts[0].id, promptId(1));
    EXPECT_EQ(index.prompts[1].path, "nested/b.velto.md");
}

TEST(ReindexCommand, AMissingWorkspaceGetsAnEmptyIndex) {
    CliWorkspace ws;

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "\u2713 Index updated\n");
    EXPECT_TRUE(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.empty());
}

TEST(ReindexCommand, TakesTheWorkspaceFromTheEnvironment) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.setEnv("VELTO_WORKSPACE", ws.root().string());

    auto result = runVelto({"reindex"}, ws.options());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.size(), 1u);
}

TEST(ReindexCommand, ABrokenPromptfileFailsAndKeepsTheStoredIndex) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);
    const std::string before = ws.read("cache/index.v1.json");
    ws.write("broken.velto.md", "---\ntitle: [unclosed\n---\nbody\n");

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("\u2713"), std::string::npos);
    EXPECT_EQ(ws.read("cache/index.v1.json"), before);
}

TEST(ReindexCommand, AFailedWriteIsReported) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("cache", "a file where the cache folder belongs");

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("\u2713"), std::string::npos);
}

}  // namespace
}  // namespace velto::testing
