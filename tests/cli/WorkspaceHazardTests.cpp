// Workspaces with files no reader should trust: a named pipe, links to endless devices, a
// huge file, a name that is not UTF-8, a broken Promptfile. Every command finishes and
// names the file it could not take.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WorkspaceFixture.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/Unprivileged.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous against a busy machine, but a command that blocks or reads without end is
// killed long before it could hang the suite or fill the memory.
constexpr auto hazardPatience = 30s;

struct Hazard {
    std::string file;
    std::function<void(const fs::path&)> make;
    std::string why;
};

const std::vector<Hazard>& hazards() {
    static const std::vector<Hazard> all = {
        {"x.velto.md", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "it is a named pipe, not a regular file"},
        {"z.velto.md", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "it is a character device, not a regular file"},
        {"u.velto.md", [](const fs::path& path) { fs::create_symlink("/dev/urandom", path); },
         "it is a character device, not a regular file"},
        // Sparse: the size is all that counts.
        {"huge.velto.md",
         [](const fs::path& path) {
             writeFile(path, "---\n");
             fs::resize_file(path, (std::uintmax_t{64} << 20) + 1);
         },
         "the file is larger than 64 MiB"},
    };
    return all;
}

TEST(WorkspaceHazard, EveryReaderRefusesWhatIsNotARegularPromptfileByName) {
    for (const Hazard& hazard : hazards()) {
        SCOPED_TRACE(hazard.file);
        CliWorkspace ws;
        ws.options().timeout = hazardPatience;
        ws.write("good.velto.md", promptfile(promptId(1), "Good", "Body"));
        hazard.make(ws.path(hazard.file));
        const std::string error =
            "Error: Cannot read '" + ws.path(hazard.file).string() + "': " + hazard.why + "\n";

        for (const char* command : {"reindex", "list"}) {
            const ProcessResult result = ws.velto(command);
            EXPECT_EQ(result.exitStatus, 1) << command;
            EXPECT_EQ(result.err, error) << command;
            EXPECT_EQ(result.out, "") << command;
        }
        EXPECT_FALSE(fs::exists(ws.path("cache/index.v1.json")));

        // The doctor lists what it could not parse.
        const ProcessResult doctor = ws.velto("doctor", {"--json"});
        EXPECT_NE(doctor.exitStatus, 128 + SIGKILL) << doctor.err;
        EXPECT_NE(doctor.out.find(hazard.file + ": Cannot read"), std::string::npos) << doctor.out;
    }
}

// The watcher goes on after a file it cannot read, and names it.
TEST(WorkspaceHazard, WatchNamesANamedPipeAndGoesOn) {
    CliWorkspace ws;
    ws.write("good.velto.md", promptfile(promptId(1), "Good", "Body"));
    auto watch = startVelto({"watch", "--workspace", ws.root().string()}, ws.options());
    ASSERT_TRUE(watch.waitForError("Watching ", hazardPatience)) << watch.err();

    ASSERT_EQ(::mkfifo(ws.path("x.velto.md").c_str(), 0600), 0);
    const std::string failed = "\u2717 Reindex failed: Cannot read '" + ws.path("x.velto.md").string() +
                               "': it is a named pipe, not a regular file\n";
    ASSERT_TRUE(watch.waitForError(failed, hazardPatience)) << watch.err();

    fs::remove(ws.path("x.velto.md"));
    ASSERT_TRUE(watch.waitForError("\u2713 Reindexed prompts\n", hazardPatience)) << watch.err();
    EXPECT_EQ(PromptIndex::decode(ws.read("cache/index.v1.json")).prompts.size(), 1u);
}

// A parse error names the file by its path below the workspace, wherever it shows; the
// exit statuses stay.
TEST(WorkspaceHazard, EveryCommandNamesTheBrokenPromptfile) {
    CliWorkspace ws;
    ws.options().timeout = hazardPatience;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("notes/b.velto.md", promptfile(promptId(2), "Beta", "B"));
    ASSERT_EQ(ws.velto("reindex").exitStatus, 0);

    // Broken after indexing: the commands that read it from the index name it.
    ws.write("notes/b.velto.md", "Just notes, no front matter\n");
    const std::string error =
        "Error: notes/b.velto.md: No YAML front matter found. Promptfile must start with '---'\n";
    for (const char* command : {"show", "run", "test"}) {
        const ProcessResult result = ws.velto(command, {promptId(2)});
        EXPECT_EQ(result.exitStatus, 1) << command;
        EXPECT_EQ(result.err, error) << command;
    }

    // Building the index meets it too.
    fs::remove(ws.path("cache/index.v1.json"));
    for (const char* command : {"reindex", "list"}) {
        const ProcessResult result = ws.velto(command);
        EXPECT_EQ(result.exitStatus, 1) << command;
        EXPECT_EQ(result.err, error) << command;
    }
    ws.write("notes/b.velto.md", "---\nid: [unclosed\ntitle: B\n---\n");
    const ProcessResult yaml = ws.velto("reindex");
    EXPECT_EQ(yaml.exitStatus, 1);
    EXPECT_EQ(yaml.err.rfind("Error: notes/b.velto.md: Invalid YAML in front matter: ", 0), 0u) << yaml.err;
}

// The index is JSON: a file name that is not UTF-8 is refused by name rather than listed
// under another name and then not found.
TEST(WorkspaceHazard, AFileNameThatIsNotUtf8IsRefusedByName) {
    CliWorkspace ws;
    ws.options().timeout = hazardPatience;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("bad\xFF\xFEname.velto.md", promptfile(promptId(2), "Odd", "B"));
    const std::string error =
        "Error: Cannot index 'bad\\xFF\\xFEname.velto.md': the file name is not valid UTF-8; rename the file\n";
    for (const char* command : {"reindex", "list"}) {
        const ProcessResult result = ws.velto(command);
        EXPECT_EQ(result.exitStatus, 1) << command;
        EXPECT_EQ(result.err, error) << command;
        EXPECT_EQ(result.out, "") << command;
    }
    // The doctor refuses it too, by the same name, rather than suggest a reindex that fails.
    const ProcessResult doctor = ws.velto("doctor", {"--json"});
    EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
    const json::Json report = json::parse(doctor.out);
    for (const json::Json& check : report.at("checks")) {
        if (check.at("id") != "prompt_parse") continue;
        EXPECT_EQ(check.at("status"), "fail");
        // What reindexing says, after the name.
        EXPECT_EQ(check.at("details").at("errors"),
                  "bad\\xFF\\xFEname.velto.md: " + error.substr(7, error.size() - 8));
    }
    fs::rename(ws.path("bad\xFF\xFEname.velto.md"), ws.path("renamed.velto.md"));
    const ProcessResult listed = ws.velto("list");
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.out, promptId(1) + "\tAlpha\n" + promptId(2) + "\tOdd\n");
    EXPECT_EQ(ws.velto("show", {promptId(2)}).exitStatus, 0);
}

// A folder the tool cannot read is named wherever a bad Promptfile is, with the same exit
// statuses; the folders it skips on purpose stay skipped, readable or not.
TEST(WorkspaceHazard, AFolderThatCannotBeReadIsNamedByEveryReader) {
    CliWorkspace ws;
    ws.options().timeout = hazardPatience;
    ws.write("a.velto.md", promptfile(promptId(1), "Alpha", "A"));
    ws.write("b.velto.md", promptfile(promptId(2), "Beta", "B"));
    ws.write("locked/h.velto.md", promptfile(promptId(3), "Locked", "H"));
    ws.write(".drafts/d.velto.md", "draft");
    ws.write("runs/r.velto.md", "not a promptfile");
    fs::permissions(ws.temp().path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(ws.root().c_str(), unprivilegedId, unprivilegedId), 0);
        for (const auto& entry : fs::recursive_directory_iterator(ws.root())) {
            ASSERT_EQ(::chown(entry.path().c_str(), unprivilegedId, unprivilegedId), 0);
        }
    }
    for (const char* folder : {"locked", ".drafts", "runs"}) fs::permissions(ws.path(folder), fs::perms::none);
    const auto velto = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--workspace", ws.root().string()});
        const auto [program, all] = unprivilegedCommand(veltoBinary(), arguments);
        return runProcess(program, all, ws.options());
    };
    const std::string denied = "Cannot read folder '" + ws.path("locked").string() + "': Permission denied";

    for (const char* command : {"reindex", "list"}) {
        const ProcessResult result = velto({command});
        EXPECT_EQ(result.exitStatus, 1) << command;
        EXPECT_EQ(result.err, "Error: " + denied + "\n") << command;
        EXPECT_EQ(result.out, "") << command;
    }
    EXPECT_FALSE(fs::exists(ws.path("cache/index.v1.json")));

    const ProcessResult doctor = velto({"doctor", "--json"});
    EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
    const json::Json report = json::parse(doctor.out);
    for (const json::Json& check : report.at("checks")) {
        if (check.at("id") != "prompt_parse") continue;
        EXPECT_EQ(check.at("status"), "fail");
        EXPECT_EQ(check.at("details").at("errors"), "locked: " + denied);
    }
    const auto& actions = report.at("suggested_actions");
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Fix or remove 'locked'."), actions.end()) << doctor.out;

    {
        const auto [program, arguments] = unprivilegedCommand(veltoBinary(), {"watch", "--workspace", ws.root().string()});
        BackgroundProcess watch(program, arguments, ws.options());
        ASSERT_TRUE(watch.waitForError("Watching ", hazardPatience)) << watch.err();
        ws.write("c.velto.md", promptfile(promptId(4), "Gamma", "C"));
        ASSERT_TRUE(watch.waitForError("\u2717 Reindex failed: " + denied + "\n", hazardPatience)) << watch.err();
    }

    // Readable again, the folder's prompt is listed; the folders skipped on purpose still are.
    fs::permissions(ws.path("locked"), fs::perms::owner_all);
    const ProcessResult reindexed = velto({"reindex"});
    EXPECT_EQ(reindexed.exitStatus, 0) << reindexed.err;
    const ProcessResult listed = velto({"list"});
    EXPECT_EQ(listed.out, promptId(1) + "\tAlpha\n" + promptId(2) + "\tBeta\n" + promptId(4) + "\tGamma\n" +
                              promptId(3) + "\tLocked\n");
    for (const char* folder : {".drafts", "runs"}) fs::permissions(ws.path(folder), fs::perms::owner_all);
}

// What else may lie where Velto keeps its own files under cache/support (a workspace that
// was shared or unpacked can hold anything): the doctor and the watch finish as they do
// when the file cannot be written, and nothing is written through a link. The event log
// is left as it is; the watcher status is replaced, as every file Velto writes whole is.
TEST(WorkspaceHazard, TheSupportFilesAreNeverWaitedOnNorWrittenThroughALink) {
    using Make = std::function<void(const fs::path& at, const fs::path& outside)>;
    const std::vector<std::pair<std::string, Make>> planted = {
        {"a named pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
        {"a link to a file outside",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "precious.txt", at); }},
        {"a link to a missing file outside",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "missing.txt", at); }},
    };
    // The folder itself too: nothing is created or written in its place.
    for (const std::string name : {"events.jsonl", "watcher-status.json", ""}) {
        for (const auto& [what, make] : planted) {
            SCOPED_TRACE((name.empty() ? "the support folder" : name) + " as " + what);
            CliWorkspace ws;
            ws.options().timeout = hazardPatience;
            const fs::path outside = ws.temp().path() / "outside";
            writeFile(outside / "precious.txt", "precious\n");
            fs::create_directories(ws.path("cache/support"));
            const fs::path at = name.empty() ? ws.path("cache/support") : ws.path("cache/support/" + name);
            if (name.empty()) fs::remove(at);
            make(at, outside);
            const fs::file_type type = fs::symlink_status(at).type();
            const fs::path target = type == fs::file_type::symlink ? fs::read_symlink(at) : fs::path();
            const auto leftAlone = [&] {
                EXPECT_EQ(fs::symlink_status(at).type(), type);
                if (type == fs::file_type::symlink) {
                    EXPECT_EQ(fs::read_symlink(at), target);
                }
            };
            const auto outsideUnchanged = [&] {
                EXPECT_EQ(readFile(outside / "precious.txt"), "precious\n");
                EXPECT_FALSE(fs::exists(outside / "missing.txt"));
            };

            // An empty workspace warns, so the doctor appends an event; its pack reads both files.
            const fs::path pack = ws.temp().path() / "pack.json";
            const ProcessResult doctor = ws.velto("doctor", {"--bundle-path", pack.string()});
            EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
            EXPECT_EQ(doctor.err, "");
            if (fs::exists(pack)) {
                const json::Json written = json::parse(readFile(pack));
                EXPECT_EQ(written.at("recent_events"), json::Json::array());
                EXPECT_FALSE(written.contains("watcher"));
            } else {
                ADD_FAILURE() << doctor.out;
            }
            leftAlone();
            outsideUnchanged();

            auto watch = startVelto({"watch", "--workspace", ws.root().string()}, ws.options());
            EXPECT_TRUE(watch.waitForError("Watching ", hazardPatience)) << watch.err();
            watch.signal(SIGINT);
            EXPECT_EQ(watch.waitForExit(hazardPatience), 128 + SIGINT) << watch.err();
            if (name == "watcher-status.json") {
                EXPECT_EQ(json::parse(ws.read("cache/support/" + name)).at("status"), "running");
            } else {
                leftAlone();
            }
            outsideUnchanged();
        }
    }
}

// The index is read only when it is a regular file of a bounded size; reindexing replaces
// whatever is in its place.
TEST(WorkspaceHazard, AnIndexThatIsNotARegularFileOfABoundedSizeIsRefusedByName) {
    const std::vector<std::pair<std::function<void(const fs::path&)>, std::string>> planted = {
        {[](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a named pipe, not a regular file"},
        {[](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
         "it is a character device, not a regular file"},
        // Sparse: the size is all that counts.
        {[](const fs::path& at) {
             writeFile(at, "{");
             fs::resize_file(at, (std::uintmax_t{1} << 30) + 1);
         },
         "the file is larger than 1024 MiB"},
    };
    for (const auto& [make, why] : planted) {
        SCOPED_TRACE(why);
        CliWorkspace ws;
        ws.options().timeout = hazardPatience;
        ws.write("good.velto.md", promptfile(promptId(1), "Good", "Body"));
        fs::create_directories(ws.path("cache"));
        make(ws.path("cache/index.v1.json"));
        const std::string error = "Cannot read '" + ws.path("cache/index.v1.json").string() + "': " + why;

        const ProcessResult listed = ws.velto("list");
        EXPECT_EQ(listed.exitStatus, 1);
        EXPECT_EQ(listed.err, "Error: " + error + "\n");
        const ProcessResult doctor = ws.velto("doctor", {"--json"});
        EXPECT_EQ(doctor.exitStatus, 2) << doctor.err;
        const json::Json checks = json::parse(doctor.out).at("checks");
        const auto loadable = std::find_if(checks.begin(), checks.end(),
                                           [](const json::Json& check) { return check.at("id") == "index_loadable"; });
        ASSERT_NE(loadable, checks.end()) << doctor.out;
        EXPECT_EQ(loadable->at("message"), "Index file exists but could not be loaded: " + error + ".");

        EXPECT_EQ(ws.velto("reindex").exitStatus, 0);
        EXPECT_EQ(ws.velto("list").out, promptId(1) + "\tGood\n");
    }
}

// Some editors on other systems begin a file with a byte-order mark.
TEST(WorkspaceHazard, APromptfileWithAByteOrderMarkIsListedAndShown) {
    CliWorkspace ws;
    ws.options().timeout = hazardPatience;
    ws.write("bom.velto.md", "\xEF\xBB\xBF" + promptfile(promptId(1), "Marked", "Body"));
    const ProcessResult listed = ws.velto("list");
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.out, promptId(1) + "\tMarked\n");
    const ProcessResult shown = ws.velto("show", {promptId(1)});
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_NE(shown.out.find("Marked"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace velto::testing
