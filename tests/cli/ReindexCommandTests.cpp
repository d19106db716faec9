// velto reindex against real workspaces: what it writes, what it prints, and that a
// failed build leaves the stored index alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto::testing {
namespace {

// Two promptfiles, one in a subfolder, must both reach cache/index.v1.json. The checks expect
// promptId(1) first and paths stored relative to the workspace root. The success tick goes to
// standard error, and standard output stays empty.
TEST(ReindexCommand, WritesTheIndexOfEveryPromptfile) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("nested/b.velto.md", promptfile(promptId(2), "Beta", "B"));

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\u2713 Index updated\n");
    // The stored index is decoded rather than compared as text, so the test does not depend on the
    // JSON layout, only on what the file holds.
    auto index = PromptIndex::decode(ws.read("cache/index.v1.json"));
    ASSERT_EQ(index.prompts.size(), 2u);
    EXPECT_EQ(index.prompts[0].id, promptId(1));
    EXPECT_EQ(index.prompts[1].path, "nested/b.velto.md");
}

// With no promptfiles at all, reindex still succeeds and writes an index whose prompt list is
// empty rather than failing or writing nothing.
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

    // ws.velto is bypassed for runVelto with the bare command and ws.options(), so no --workspace
    // option is passed and the root can only come from VELTO_WORKSPACE.
    auto result = runVelto({"reindex"}, ws.options());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.size(), 1u);
}

TEST(ReindexCommand, ABrokenPromptfileFailsAndKeepsTheStoredIndex) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);
    // The bytes of the first, good index are kept so the failing second run can be shown to leave
    // the file exactly as it was. The broken promptfile has unclosed YAML front matter.
    const std::string before = ws.read("cache/index.v1.json");
    ws.write("broken.velto.md", "---\ntitle: [unclosed\n---\nbody\n");

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // rfind with start position 0 matches only at the beginning, so this checks that standard
    // error starts with "Error: ".
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("\u2713"), std::string::npos);
    EXPECT_EQ(ws.read("cache/index.v1.json"), before);
}

TEST(ReindexCommand, AFailedWriteIsReported) {
    CliWorkspace ws;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    // A plain file named cache sits where the cache folder must go, so writing the index fails;
    // the command must exit 1 with an error and no tick.
    ws.write("cache", "a file where the cache folder belongs");

    auto result = ws.velto("reindex");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("\u2713"), std::string::npos);
}

TEST(ReindexCommand, DatesOfEveryYearADateTextHolds) {
    CliWorkspace ws;
    const std::vector<std::string> dates = {"3000-01-01", "9999-12-31T23:59:59Z", "0001-01-01", "1600-01-01"};
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // Each dated promptfile carries an updated_at front-matter value; the years run from 0001
        // to 9999, so both ends of the four-digit range are covered.
        ws.write("d" + std::to_string(i) + ".velto.md",
                 promptfile(promptId(static_cast<int>(i)), "D" + std::to_string(i), "Body",
                            "updated_at: '" + dates[i] + "'\n"));
    }
    // A modification time long after 2262 stands in for a missing date.
    const auto undated = ws.write("undated.velto.md", promptfile(promptId(9), "Undated", "Body"));
    // The time is set after the file is written, since writing it would set a fresh modification
    // time.
    setModificationTime(undated, 15032385535);  // 2446-05-10T22:38:55Z

    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);
    // Date-only values come back as midnight UTC in full form, for example "0001-01-01" becomes
    // "0001-01-01T00:00:00Z". The last entry is the undated file's modification time.
    const std::vector<std::string> expected = {"3000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z",
                                               "1600-01-01T00:00:00Z", "2446-05-10T22:38:55Z"};
    auto listed = ws.velto("list", {"--json"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    const auto index = PromptIndex::decode(listed.out);
    ASSERT_EQ(index.prompts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(formatIso8601(*index.prompts[i].updatedAt), expected[i]);
        // The raw JSON text must hold the same string, so the check rests on what list prints and
        // not only on decode and formatIso8601 agreeing.
        EXPECT_NE(listed.out.find("\"updated_at\":\"" + expected[i] + "\""), std::string::npos) << expected[i];
    }
    // show --json prints the largest date in the same form as list.
    auto shown = ws.velto("show", {promptId(1), "--json"});
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"updated_at\":\"9999-12-31T23:59:59Z\""), std::string::npos) << shown.out;
}

TEST(ReindexCommand, AModificationTimeNoDateHoldsIsAnErrorNamingTheFile) {
    CliWorkspace ws;
    // The workspace lives under /dev/shm, and ws only supplies the process options. Year 10000 has
    // no four-digit form, so reindex must fail naming the file's full path, print nothing on
    // standard output and create no index.
    TempDir shm("/dev/shm");  // tmpfs keeps file times that ext4 clamps
    const auto far = shm.write("ws/far.velto.md", promptfile(promptId(1), "Far", "Body"));
    setModificationTime(far, 253402300800);  // 10000-01-01T00:00:00Z

    auto result = runVelto({"reindex", "--workspace", (shm / "ws").string()}, ws.options());

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Error: The modification time of '" + far.string() + "' lies outside the years 0001 to 9999\n");
    EXPECT_FALSE(std::filesystem::exists(shm / "ws/cache/index.v1.json"));
}

}  // namespace
}  // namespace velto::testing
