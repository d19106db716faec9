// Velto writes under the workspace only through real folders: cache/, cache/support/ or runs/
// as a link to a folder outside the workspace is refused by name, and nothing is written,
// made or removed where it leads. Promptfiles are still read through links.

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

namespace fs = std::filesystem;

std::string linkRefusal(const fs::path& folder) {
    return "Cannot write in '" + folder.string() +
           "': it is a symbolic link, and Velto does not write through a link, as it may lead out of the workspace";
}

// A workspace of one Promptfile whose `linked` folder leads to an outside folder holding a
// file of someone else's and the temporary file a killed writer would have left there.
class LinkedWorkspace {
public:
    explicit LinkedWorkspace(const std::string& linked) {
        ws.write("greeter.velto.md", promptfile(promptId(1), "Greeter", "Hello, {{name}}!",
                                                "inputs:\n  name:\n    type: string\n"));
        writeFile(outside() / "notes.txt", "mine\n");
        writeFile(outside() / ".notes.txt.tmp-Q1w2E3", "half\n");
        fs::create_directories(ws.path(linked).parent_path());
        fs::create_directory_symlink(outside(), ws.path(linked));
        ws.setEnv("OPENAI_API_KEY", "sk-test");
    }

    fs::path outside() const { return ws.temp() / "outside"; }

    // The outside folder holds what it held, and the link is still there.
    void expectUntouched(const std::string& linked) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".notes.txt.tmp-Q1w2E3", "notes.txt"}));
        EXPECT_TRUE(fs::is_symlink(ws.path(linked)));
    }

    CliWorkspace ws;
};

TEST(WorkspaceLinks, TheIndexIsNotWrittenThroughALinkedCacheFolder) {
    LinkedWorkspace linked("cache");
    for (const char* command : {"reindex", "list"}) {
        SCOPED_TRACE(command);
        const ProcessResult result = linked.ws.velto(command);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Error: " + linkRefusal(linked.ws.path("cache")) + "\n");
        linked.expectUntouched("cache");
    }
}

// The doctor reports a pack it cannot write, and logs nothing where the link leads.
TEST(WorkspaceLinks, TheDoctorWritesNoEventAndNoPackThroughALinkedFolder) {
    for (const std::string folder : {"cache", "cache/support"}) {
        SCOPED_TRACE(folder);
        LinkedWorkspace linked(folder);
        const ProcessResult plain = linked.ws.velto("doctor");
        EXPECT_EQ(plain.exitStatus, 0) << plain.out;
        linked.expectUntouched(folder);

        const ProcessResult bundled = linked.ws.velto("doctor", {"--bundle", "--json"});
        EXPECT_EQ(bundled.exitStatus, 2) << bundled.out;
        const json::Json report = json::parse(bundled.out);
        const json::Json& last = report.at("checks").back();
        EXPECT_EQ(last.at("id"), "support_pack_write");
        EXPECT_EQ(last.at("message"), "Failed to write support pack: " + linkRefusal(linked.ws.path(folder)));
        linked.expectUntouched(folder);
    }
}

// The reply is printed, the record is refused by name, and the clearing of killed saves
// removes nothing where the link leads.
TEST(WorkspaceLinks, NoRunRecordIsWrittenThroughALinkedRunsFolder) {
    ProxyVariablesCleared noProxy;
    LoopbackServer server;
    server.setFallback(ScriptedReply::json(200, openAICompletion("Hi there")));
    LinkedWorkspace linked("runs");
    const ProcessResult result =
        linked.ws.velto("run", {promptId(1), "--inputs", "name=Ada", "--base-url", server.baseUrl()});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "Hi there\n");
    EXPECT_EQ(result.err, "Error: " + linkRefusal(linked.ws.path("runs")) + "\n");
    linked.expectUntouched("runs");
}

// Links elsewhere in the workspace are the user's to make: a Promptfile reached through a
// linked folder is indexed, and a workspace path that is a link is written through.
TEST(WorkspaceLinks, PromptfilesAreReadThroughLinksAndTheWorkspaceItselfMayBeALink) {
    CliWorkspace ws;
    writeFile(ws.temp() / "shared/shared.velto.md", promptfile(promptId(2), "Shared", "x"));
    fs::create_directories(ws.root());
    fs::create_symlink(ws.temp() / "shared/shared.velto.md", ws.path("shared.velto.md"));
    fs::create_directory_symlink(ws.root(), ws.temp() / "ws-link");
    const ProcessResult result =
        runVelto({"reindex", "--workspace", (ws.temp() / "ws-link").string()}, ws.options());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(ws.read("cache/index.v1.json").find("shared.velto.md"), std::string::npos);
}

}  // namespace
}  // namespace velto::testing
