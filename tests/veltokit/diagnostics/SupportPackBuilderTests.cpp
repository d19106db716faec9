/*
 * Tests the support-pack builder with a fixture that points HOME, PATH and TMPDIR into a fresh
 * temporary directory and swaps the clock, system, executable and file-existence probes for fixed
 * stubs, so every expected path and field can be written out literally. The tests cover filling
 * each pack field, the list of tool path candidates, reading the promptfile count, the app
 * version, the PATH search, recent events and watcher status, and where writeSupportPack puts the
 * file. The fixture helpers build and write a fresh pack on each call, so a test changes `clock`,
 * `existing` or the environment first and then calls them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/Instants.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportPackBuilder.hpp"
#include "veltokit/foundation/Error.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnvironment;
using testing::TempDir;

using testing::at;

// Members are destroyed in reverse order, so `scoped` restores the environment before `dir` is
// removed.
class SupportPackBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Redirecting HOME keeps paths starting with "~" and the home candidates inside the
        // temporary directory; PATH names a folder nothing here creates, so by default no velto
        // binary is found.
        scoped.set("HOME", (dir / "home").string());
        scoped.set("PATH", (dir / "no-bin").string());
        scoped.set("TMPDIR", (dir / "tmp").string());
        // Captures `this` rather than the value, so a test that moves `clock` after SetUp changes
        // what the next build sees.
        sources.now = [this] { return clock; };
        sources.operatingSystemVersion = [] { return std::string("Debian GNU/Linux 12 (bookworm); Linux 6.1.0"); };
        sources.machineArchitecture = [] { return std::string("aarch64"); };
        sources.runningExecutable = (dir / "prefix/bin/velto-app").string();
        // Existence is answered from the `existing` set, not the disk, so the test decides which
        // candidates count as present.
        sources.fileExists = [this](const std::string& path) { return existing.count(path) > 0; };
        // Goes through the real lookup, which reads TMPDIR at call time, so writes without a
        // workspace land under dir/tmp.
        sources.temporaryDirectory = [] { return SupportPackBuilder::temporaryDirectory(); };
    }

    // The workspace folder dir/ws is not created here; only writes or event logging create parts
    // of it.
    Workspace workspace() const { return Workspace(dir / "ws"); }

    // Every pack gets the same provider info and one suggested action, so only `checks` and the
    // fixture state vary between builds.
    SupportPack build(const std::vector<DoctorCheckResult>& checks = {}) const {
        return SupportPackBuilder::buildSupportPack(
            workspace(), true, DoctorProviderInfo{"auto", "openai", "env", "gpt-4o-mini", "https://api.openai.com"},
            checks, {"velto reindex --workspace \"/w\""}, sources);
    }

    // Builds a new pack for each write, so the file name stamp follows the current `clock`.
    std::string write(const std::optional<std::string>& explicitPath, bool workspaceExists = true) const {
        return SupportPackBuilder::writeSupportPack(build(), workspace(), explicitPath, workspaceExists, sources);
    }

    TempDir dir;
    ScopedEnvironment scoped;
    SupportPackSources sources;
    // The stamped file names come from this instant, with the colons of the time turned into
    // hyphens.
    Instant clock = at("2026-12-11T02:15:56Z");
    std::set<std::string> existing;
};

// The expected count of 3 comes from the "count" detail of the promptfiles_discovered check, and
// the candidate list ends with the velto beside the running velto-app.
TEST_F(SupportPackBuilderTest, FillsEveryFieldFromItsSource) {
    const SupportPack pack = build({{"promptfiles_discovered", DoctorCheckStatus::pass, "Discovered 3 promptfile(s).",
                                     DoctorDetails{{"count", "3"}}}});
    EXPECT_EQ(pack.schemaVersion, 1);
    EXPECT_EQ(pack.generatedAt, clock);
    EXPECT_EQ(pack.app, (SupportPackAppInfo{"0.4.1", "0.4.1", "0.4.1"}));
    EXPECT_EQ(pack.system, (SupportPackSystemInfo{"Debian GNU/Linux 12 (bookworm); Linux 6.1.0", "aarch64"}));
    EXPECT_EQ(pack.workspace, (DoctorWorkspaceInfo{(dir / "ws").string(), true, 3}));
    EXPECT_EQ(pack.provider.source, "env");
    EXPECT_EQ(pack.suggestedActions, std::vector<std::string>{"velto reindex --workspace \"/w\""});
    EXPECT_EQ(pack.raycast.cliPathCandidates,
              (std::vector<std::string>{"/usr/local/bin/velto", (dir / "home/bin/velto").string(),
                                        (dir / "home/.local/bin/velto").string(),
                                        (dir / "prefix/bin/velto").string()}));
    // Empty because `existing` is still empty, so the stubbed probe rejects every candidate.
    EXPECT_TRUE(pack.raycast.existingCLIPaths.empty());
    EXPECT_FALSE(pack.raycast.pathHasVeltoBinary);
    EXPECT_EQ(pack.watcher, std::nullopt);
    EXPECT_TRUE(pack.recentEvents.empty());

    // The result keeps candidate order and drops the paths the probe rejects.
    existing = {(dir / "prefix/bin/velto").string(), (dir / "home/.local/bin/velto").string()};
    EXPECT_EQ(build().raycast.existingCLIPaths,
              (std::vector<std::string>{(dir / "home/.local/bin/velto").string(),
                                        (dir / "prefix/bin/velto").string()}));
}

// Each case gives a running executable and the full expected list: the three fixed places always
// come first, and extra entries are appended after them.
TEST_F(SupportPackBuilderTest, CandidatesAreLinuxPlacesThenTheToolBesideTheRunningProgramThenTheProgram) {
    const std::vector<std::string> fixed = {"/usr/local/bin/velto", (dir / "home/bin/velto").string(),
                                            (dir / "home/.local/bin/velto").string()};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = fixed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        std::optional<std::string> running;
        std::vector<std::string> expected;
    };
    // In the third case the tool already is a fixed candidate, so nothing is appended twice; with
    // no known executable only the fixed places remain.
    const Case cases[] = {
        // velto-app: the velto of its prefix, not the application itself.
        {"/opt/My Apps/bin/velto-app", with({"/opt/My Apps/bin/velto"})},
        // The tool itself, once.
        {"/opt/velto/bin/velto", with({"/opt/velto/bin/velto"})},
        {(dir / "home/.local/bin/velto").string(), fixed},
        // A tool under another name: the one beside it and itself.
        {"/srv/build/velto-dev", with({"/srv/build/velto", "/srv/build/velto-dev"})},
        {std::nullopt, fixed},
    };
    // Streaming the running path into the failure message names the case that broke; no candidate
    // may contain an "Applications" component.
    for (const Case& c : cases) {
        EXPECT_EQ(SupportPackBuilder::cliPathCandidates(c.running), c.expected) << c.running.value_or("(unknown)");
        for (const std::string& candidate : c.expected) {
            EXPECT_EQ(candidate.find("Applications"), std::string::npos);
        }
    }
    // The real sources name the program that runs (this test).
    EXPECT_EQ(SupportPackSources::system().runningExecutable, fs::read_symlink("/proc/self/exe").string());
}

// The link is created while its target is missing, so the first probe sees a dangling link and
// reports false; once the target exists it reports true, which shows the probe follows links.
TEST_F(SupportPackBuilderTest, DefaultCandidateProbeFollowsLinks) {
    const fs::path target = dir / "target";
    fs::create_directories(dir / "home/.local/bin");
    fs::create_symlink(target / "velto", dir / "home/.local/bin/velto");
    const SupportPackSources real = SupportPackSources::system();
    EXPECT_FALSE(real.fileExists((dir / "home/.local/bin/velto").string()));
    testing::writeFile(target / "velto", "#!/bin/sh\n");
    EXPECT_TRUE(real.fileExists((dir / "home/.local/bin/velto").string()));
}

// Only the first promptfiles_discovered check is read: the later one with "5" and the
// workspace_exists count of 9 never affect the result.
TEST_F(SupportPackBuilderTest, PromptfileCountReadsTheFirstDiscoveryCheck) {
    struct Case {
        std::optional<DoctorDetails> details;
        std::int64_t expected;
    };
    // A sign is accepted, but trailing text, leading space, a value too large for int64, a missing
    // key or missing details all give 0.
    const std::vector<Case> cases = {
        {DoctorDetails{{"count", "+7"}}, 7},
        {DoctorDetails{{"count", "-2"}}, -2},
        {DoctorDetails{{"count", "12abc"}}, 0},
        {DoctorDetails{{"count", " 4"}}, 0},
        {DoctorDetails{{"count", "99999999999999999999"}}, 0},
        {DoctorDetails{{"other", "4"}}, 0},
        {std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::vector<DoctorCheckResult> checks = {
            {"workspace_exists", DoctorCheckStatus::pass, "Workspace is accessible.", DoctorDetails{{"count", "9"}}},
            {"promptfiles_discovered", DoctorCheckStatus::pass, "m", c.details},
            {"promptfiles_discovered", DoctorCheckStatus::pass, "m", DoctorDetails{{"count", "5"}}},
        };
        EXPECT_EQ(build(checks).workspace.promptfileCount, c.expected);
    }
    EXPECT_EQ(build().workspace.promptfileCount, 0);
}

// With no bundle info the first and third fields fall back to VELTO_VERSION; CFBundleVersion
// replaces only the third and CFBundleShortVersionString only the first, while the second stays
// fixed.
TEST_F(SupportPackBuilderTest, AppVersionComesFromTheProgramElseTheBuild) {
    EXPECT_EQ(SupportPackBuilder::gatherAppInfo(sources), (SupportPackAppInfo{VELTO_VERSION, "0.4.1", VELTO_VERSION}));
    sources.mainBundleInfo = {{"CFBundleVersion", "88"}};
    EXPECT_EQ(SupportPackBuilder::gatherAppInfo(sources), (SupportPackAppInfo{VELTO_VERSION, "0.4.1", "88"}));
    sources.mainBundleInfo = {{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "99"}};
    EXPECT_EQ(SupportPackBuilder::gatherAppInfo(sources), (SupportPackAppInfo{"2.0", "0.4.1", "99"}));
}

// A folder named velto and a file without execute permission both fail the search, as does the
// default PATH.
TEST_F(SupportPackBuilderTest, FindsOnlyExecutableRegularFilesOnTheProcessPath) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin / "folder/velto");
    testing::writeFile(dir / "plain/velto", "not executable");
    fs::permissions(dir / "plain/velto", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(SupportPackBuilder::isExecutableOnPATH("velto"));

    // Empty entries at both ends and in the middle are skipped without error.
    scoped.set("PATH", "::" + (bin / "folder").string() + ":" + (dir / "plain").string() + ":");
    EXPECT_FALSE(SupportPackBuilder::isExecutableOnPATH("velto"));

    testing::writeFile(bin / "velto", "#!/bin/sh\n");
    fs::permissions(bin / "velto", fs::perms::owner_all);
    // The non-executable file comes first, so the search has to go past it to the executable one
    // in bin.
    scoped.set("PATH", (dir / "plain").string() + ":" + bin.string());
    EXPECT_TRUE(SupportPackBuilder::isExecutableOnPATH("velto"));
    // The pack's flag follows the same process PATH lookup.
    EXPECT_TRUE(build().raycast.pathHasVeltoBinary);

    // An empty PATH and an unset PATH both mean there is nothing to search.
    scoped.set("PATH", "");
    EXPECT_FALSE(SupportPackBuilder::isExecutableOnPATH("velto"));
    scoped.unset("PATH");
    EXPECT_FALSE(SupportPackBuilder::isExecutableOnPATH("velto"));
}

// Twenty-five events with rising timestamps; the pack keeps the last twenty, oldest first, so the
// list runs from event 6 to event 25.
TEST_F(SupportPackBuilderTest, CarriesTheWatcherStatusAndTheLastTwentyEvents) {
    for (int i = 1; i <= 25; ++i) {
        SupportEventLogger::appendEvent(workspace(), "watch", "info", "event " + std::to_string(i), std::nullopt,
                                        at("2026-12-11T00:00:00Z") + std::chrono::seconds(i));
    }
    SupportEventLogger::writeWatcherHeartbeat(workspace(), "running", std::string("Watching"), at("2026-12-11T01:00:00Z"));
    const SupportPack pack = build();
    ASSERT_EQ(pack.recentEvents.size(), 20u);
    EXPECT_EQ(pack.recentEvents.front().message, "event 6");
    EXPECT_EQ(pack.recentEvents.back().message, "event 25");
    EXPECT_EQ(pack.watcher, (WatcherHeartbeat{"running", at("2026-12-11T01:00:00Z"), std::string("Watching")}));

    // A heartbeat file that does not parse gives no watcher instead of an error.
    dir.write("ws/cache/support/watcher-status.json", "{broken");
    EXPECT_EQ(build().watcher, std::nullopt);
}

// Without a chosen path the file goes to ws/cache/support under a name stamped with the clock.
TEST_F(SupportPackBuilderTest, WritesIntoTheWorkspaceUnderTheStampedName) {
    const std::string path = write(std::nullopt);
    EXPECT_EQ(path, (dir / "ws/cache/support/support-pack-2026-12-11T02-15-56Z.json").string());
    const SupportPack read = json::fromJson<SupportPack>(json::parse(testing::readFile(path)));
    EXPECT_EQ(read.generatedAt, at("2026-12-11T02:15:56Z"));
    // The file equals the pretty JSON of a fresh build, which holds because the clock and all
    // sources are fixed.
    EXPECT_EQ(testing::readFile(path), json::write(json::toJson(build()), json::Style::pretty));

    // A blank path counts as none; a second pack in the same second replaces the first.
    EXPECT_EQ(write(std::string(" \n\t")), path);
    // Only one file remains, so the second write used the same name and replaced the first.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ws/cache/support"), fs::directory_iterator{}), 1);
}

// An existing folder, with or without a trailing slash, or a link to one, receives the stamped
// file name; the returned path keeps the link name rather than its target.
TEST_F(SupportPackBuilderTest, WritesIntoAChosenFolderOrToAChosenFile) {
    fs::create_directories(dir / "packs");
    EXPECT_EQ(write((dir / "packs").string()), (dir / "packs/support-pack-2026-12-11T02-15-56Z.json").string());
    EXPECT_EQ(write((dir / "packs").string() + "/"), (dir / "packs/support-pack-2026-12-11T02-15-56Z.json").string());

    fs::create_symlink(dir / "packs", dir / "link-to-packs");
    EXPECT_EQ(write((dir / "link-to-packs").string()),
              (dir / "link-to-packs/support-pack-2026-12-11T02-15-56Z.json").string());

    // Not an existing folder: the path itself is the file, folders made as needed, untrimmed.
    EXPECT_EQ(write("~/Desktop/case.json"), (dir / "home/Desktop/case.json").string());
    // "~" expands to HOME, and the missing Desktop folder is created.
    EXPECT_TRUE(fs::is_regular_file(dir / "home/Desktop/case.json"));
    // The leading space in the file name survives because chosen paths are not trimmed.
    EXPECT_EQ(write("~/new/ x.json"), (dir / "home/new/ x.json").string());
    // A trailing "/" does not make a folder of a path that does not exist.
    EXPECT_EQ(write("~/packs/"), (dir / "home/packs").string());
    // "packs" did not exist, so it became a regular file despite the slash.
    EXPECT_TRUE(fs::is_regular_file(dir / "home/packs"));
    // The explicit path wins over the workspace and over the temporary folder.
    EXPECT_FALSE(fs::exists(dir / "ws/cache"));
    // Neither the workspace cache nor the temporary folder was created.
    EXPECT_FALSE(fs::exists(dir / "tmp"));
}

TEST_F(SupportPackBuilderTest, RelativeChosenPathIsTakenAgainstTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::create_directories(dir / "cwd");
    fs::current_path(dir / "cwd");
    std::string path;
    EXPECT_NO_THROW(path = write(std::string("out/pack.json")));
    // The working directory belongs to the whole process, and `dir` is deleted at teardown, so it
    // is restored before any assertion; EXPECT_NO_THROW does not abort the test.
    fs::current_path(previous);
    EXPECT_EQ(path, (dir / "cwd/out/pack.json").string());
}

// With workspaceExists false the pack goes to a velto-support folder under TMPDIR, and the
// workspace is never created.
TEST_F(SupportPackBuilderTest, WithoutReadableWorkspaceWritesToAPrivateTemporaryFolder) {
    const std::string path = write(std::nullopt, /*workspaceExists=*/false);
    EXPECT_EQ(path, (dir / "tmp/velto-support/support-pack-2026-12-11T02-15-56Z.json").string());
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "tmp/velto-support").c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits and keeps only permission and special bits,
    // which must be exactly owner read, write and execute.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(fs::exists(dir / "ws"));

    // An existing private folder of this user is used again.
    clock += 1s;
    // Moving the clock by one second gives a new name in the same folder.
    EXPECT_EQ(write(std::nullopt, false), (dir / "tmp/velto-support/support-pack-2026-12-11T02-15-57Z.json").string());
}

// A link to another folder is refused, and nothing is written through it.
TEST_F(SupportPackBuilderTest, RefusesATemporaryFolderSomebodyElsePrepared) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(dir / "tmp");
    fs::create_directory_symlink(elsewhere, dir / "tmp/velto-support");
    EXPECT_THROW(write(std::nullopt, false), PlatformError);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    fs::remove(dir / "tmp/velto-support");
    testing::writeFile(dir / "tmp/velto-support", "a file");
    // A regular file in place of the folder is refused too.
    EXPECT_THROW(write(std::nullopt, false), PlatformError);

    fs::remove(dir / "tmp/velto-support");
    fs::create_directory(dir / "tmp/velto-support");
    // Only root can hand the folder to another uid and gid, so the ownership check is exercised
    // only when running as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "tmp/velto-support").c_str(), 65534, 65534), 0);
        try {
            write(std::nullopt, false);
            ADD_FAILURE() << "a folder owned by another user was used";
        } catch (const PlatformError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot use folder '" + (dir / "tmp/velto-support").string() +
                                                     "': it is not a folder owned by the current user");
        }
        // The refused folder stays empty, so the check happens before anything is written.
        EXPECT_TRUE(fs::is_empty(dir / "tmp/velto-support"));
    }
}

// TMPDIR is used when set and non-empty; empty or unset falls back to /tmp.
TEST_F(SupportPackBuilderTest, TemporaryFolderIsTmpdirElseTmp) {
    EXPECT_EQ(SupportPackBuilder::temporaryDirectory(), dir / "tmp");
    scoped.set("TMPDIR", "");
    EXPECT_EQ(SupportPackBuilder::temporaryDirectory(), fs::path("/tmp"));
    scoped.unset("TMPDIR");
    EXPECT_EQ(SupportPackBuilder::temporaryDirectory(), fs::path("/tmp"));
}

// A regular file where a folder is needed fails the write with PlatformError, both for a chosen
// path and for the workspace cache.
TEST_F(SupportPackBuilderTest, AFileInTheWayFailsTheWrite) {
    testing::writeFile(dir / "blocker", "x");
    EXPECT_THROW(write((dir / "blocker/pack.json").string()), PlatformError);
    testing::writeFile(dir / "ws/cache", "x");
    EXPECT_THROW(write(std::nullopt), PlatformError);
}

}  // namespace
}  // namespace velto
