#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeHttpClient.hpp"
#include "support/Instants.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/Unprivileged.hpp"
#include "support/VeltoProcess.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/DoctorRunner.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnvironment;
using testing::TempDir;
using S = DoctorCheckStatus;

using testing::at;

// Sets the file's modification time to `when` and `fraction` of the second after it.
void setModificationTime(const fs::path& path, Instant when, std::chrono::nanoseconds fraction = 0ns) {
    testing::setModificationTime(path, when.time_since_epoch().count(), static_cast<long>(fraction.count()));
}

std::string jsonEscaped(const std::string& text) {
    const std::string quoted = json::write(json::Json(text));
    return quoted.substr(1, quoted.size() - 2);
}

std::vector<std::string> ids(const DoctorReport& report) {
    std::vector<std::string> result;
    for (const auto& check : report.checks) result.push_back(check.id);
    return result;
}

const DoctorCheckResult& checkNamed(const DoctorReport& report, const std::string& id) {
    for (const auto& check : report.checks) {
        if (check.id == id) return check;
    }
    throw std::runtime_error("no check " + id);
}

const std::vector<std::string> kFixedChecks = {
    "workspace_exists",   "promptfiles_discovered", "index_exists",        "index_loadable",       "index_coverage",
    "index_freshness",    "prompt_parse",           "provider_resolution", "provider_credentials", "apple_availability",
    "default_prompts"};

class DoctorRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        scoped.set("HOME", (dir / "home").string());
        scoped.set("TMPDIR", (dir / "tmp").string());
        scoped.set("PATH", (dir / "no-bin").string());
        for (const char* name : {"VELTO_WORKSPACE", "VELTO_PROVIDER", "VELTO_OPENAI_API_KEY", "OPENAI_API_KEY",
                                 "VELTO_OPENAI_MODEL", "VELTO_OPENAI_BASE_URL"}) {
            scoped.unset(name);
        }
        context = DoctorContext::system();
        context.now = [this] { return clock; };
        context.httpClient = http;
        context.supportPack.operatingSystemVersion = [] { return std::string("Debian GNU/Linux 12 (bookworm); Linux 6.1.0"); };
        context.supportPack.machineArchitecture = [] { return std::string("x86_64"); };
        context.supportPack.runningExecutable = (dir / "prefix/bin/velto").string();
        fs::create_directories(defaultPrompts());
        context.defaultPromptsCandidates = {dir / "prefix/share/velto/Prompts", dir / "prefix/Resources/Prompts"};
        context.supportPack.fileExists = [](const std::string&) { return false; };
    }

    // A copy of a fixture workspace under tests/data/doctor.
    fs::path copyFixture(const std::string& name) const {
        const fs::path target = dir / name;
        fs::copy(fs::path(VELTO_TEST_DATA_DIR) / "doctor" / name, target, fs::copy_options::recursive);
        return target;
    }

    // Every Promptfile below `root` dated an hour before `generatedAt`, and an index of
    // `indexed` (a workspace of its own) written into `root` with that build time.
    void writeIndex(const fs::path& root, const fs::path& indexed, Instant generatedAt,
                    const std::vector<std::string>& extraPaths = {}) const {
        PromptIndex index = Indexer(Workspace(indexed)).buildIndex();
        index.generatedAt = generatedAt;
        for (const std::string& path : extraPaths) {
            PromptIndexEntry extra = index.prompts.front();
            extra.path = path;
            index.prompts.push_back(extra);
        }
        Indexer(Workspace(root)).writeIndex(index);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().string().ends_with(".velto.md")) {
                setModificationTime(entry.path(), generatedAt - 1h);
            }
        }
    }

    fs::path defaultPrompts() const { return dir / "prefix/share/velto/Prompts"; }

    std::string golden(const std::string& name, const std::string& workspacePath) const {
        std::string text = testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "doctor" / (name + ".json"));
        for (const auto& [marker, value] :
             {std::pair<std::string, std::string>{"@WORKSPACE@", workspacePath}, {"@DEFAULTS@", defaultPrompts().string()}}) {
            for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
                text.replace(at, marker.size(), jsonEscaped(value));
            }
        }
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    static std::string printed(const DoctorReport& report) {
        return json::write(json::toJson(report), json::Style::pretty);
    }

    DoctorReport run(const DoctorRequest& request) const { return DoctorRunner::run(request, context); }

    TempDir dir;
    ScopedEnvironment scoped;
    std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
    DoctorContext context;
    Instant clock = at("2026-12-11T02:15:56Z");
};

TEST_F(DoctorRunnerTest, EmptyEnvironmentAndMissingWorkspace) {
    const std::string workspace = (dir / "nope").string();
    DoctorRequest request;
    request.workspacePath = workspace;
    const DoctorReport report = run(request);
    EXPECT_EQ(printed(report), golden("empty-environment", workspace));
    EXPECT_TRUE(report.hasFailingChecks());

    // A workspace reported missing stays so: no event log makes it.
    EXPECT_FALSE(fs::exists(dir / "nope"));
    EXPECT_EQ(http->requestCount(), 0u);
}

// A workspace there logs the event the run ends with.
TEST_F(DoctorRunnerTest, AnEventIsLoggedForAWorkspaceThatWarns) {
    const std::string workspace = (dir / "empty").string();
    fs::create_directories(workspace);
    DoctorRequest request;
    request.workspacePath = workspace;
    run(request);
    EXPECT_EQ(testing::readFile(dir / "empty/cache/support/events.jsonl"),
              R"({"level":"error","message":"Doctor completed with 1 fail(s) and 4 warning(s).",)"
              R"("metadata":{"fails":"1","warns":"4","workspace_path":")" + jsonEscaped(workspace) + R"("},)"
              R"("source":"doctor","timestamp":"2026-12-11T02:15:56Z"})"
              "\n");
}

TEST_F(DoctorRunnerTest, HealthyWorkspacePassesEveryCheckAndLogsNothing) {
    const fs::path root = copyFixture("healthy");
    writeIndex(root, root, at("2026-12-10T00:00:00Z"));
    DoctorRequest request;
    request.workspacePath = root.string();
    request.environment = {{"VELTO_PROVIDER", "openai"}, {"OPENAI_API_KEY", "sk-healthy"}};
    const DoctorReport report = run(request);
    EXPECT_EQ(printed(report), golden("healthy-workspace", root.string()));
    EXPECT_TRUE(report.ok);
    EXPECT_FALSE(fs::exists(root / "cache/support"));
}

TEST_F(DoctorRunnerTest, TheDefaultPromptsCheckNamesTheFirstFolderThatExistsElseWarns) {
    const fs::path root = copyFixture("healthy");
    writeIndex(root, root, at("2026-12-10T00:00:00Z"));
    DoctorRequest request;
    request.workspacePath = root.string();
    request.environment = {{"VELTO_PROVIDER", "openai"}, {"OPENAI_API_KEY", "sk-healthy"}};

    // The build folder's Resources when nothing is installed.
    fs::remove_all(dir / "prefix/share");
    fs::create_directories(dir / "prefix/Resources/Prompts");
    EXPECT_EQ(checkNamed(run(request), "default_prompts"),
              (DoctorCheckResult{"default_prompts", S::pass,
                                 "Default prompts found in '" + (dir / "prefix/Resources/Prompts").string() + "'.",
                                 DoctorDetails{{"path", (dir / "prefix/Resources/Prompts").string()}}}));

    fs::remove_all(dir / "prefix/Resources");
    request.bundle = true;
    const DoctorReport report = run(request);
    EXPECT_EQ(checkNamed(report, "default_prompts"),
              (DoctorCheckResult{"default_prompts", S::warn, "Default prompts folder not found.",
                                 DoctorDetails{{"searched", (dir / "prefix/share/velto/Prompts").string() + "," +
                                                                (dir / "prefix/Resources/Prompts").string()}}}));
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.suggestedActions.front(), "Reinstall Velto, or pass --source <folder> to velto install-defaults.");
    // The support pack carries the check.
    ASSERT_TRUE(report.supportPackPath);
    const auto pack = json::fromJson<SupportPack>(json::parse(testing::readFile(*report.supportPackPath)));
    DoctorReport packed;
    packed.checks = pack.checks;
    EXPECT_EQ(checkNamed(packed, "default_prompts").status, S::warn);
}

TEST_F(DoctorRunnerTest, BrokenWorkspaceReportsEveryProblemInCheckOrder) {
    const fs::path root = copyFixture("broken");
    const fs::path indexed = dir / "indexed";
    fs::create_directories(indexed);
    fs::copy_file(root / "good.velto.md", indexed / "good.velto.md");
    const Instant built = at("2026-12-10T00:00:00Z");
    writeIndex(root, indexed, built, {"deleted.velto.md"});
    setModificationTime(root / "new.velto.md", built + 1s);

    DoctorRequest request;
    request.workspacePath = root.string();
    request.provider = "gemini";
    const DoctorReport report = run(request);
    EXPECT_EQ(printed(report), golden("broken-workspace", root.string()));

    const auto events = SupportEventLogger::readRecentEvents(Workspace(root), 10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "error");
    EXPECT_EQ(events[0].message, "Doctor completed with 3 fail(s) and 3 warning(s).");
}

TEST_F(DoctorRunnerTest, WorkspaceComesFromTheRequestThenItsEnvironmentThenTheDefault) {
    scoped.set("VELTO_WORKSPACE", (dir / "from-process").string());
    struct Case {
        std::optional<std::string> path;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const std::string cwd = fs::current_path().string();
    const std::vector<Case> cases = {
        {std::nullopt, {}, (dir / "home/Documents/Velto").string()},
        {std::string(" \n"), {{"VELTO_WORKSPACE", "\t"}}, (dir / "home/Documents/Velto").string()},
        {std::string(" "), {{"VELTO_WORKSPACE", (dir / "from-request").string() + "/"}}, (dir / "from-request").string()},
        {std::string("~/given"), {{"VELTO_WORKSPACE", (dir / "from-request").string()}}, (dir / "home/given").string()},
        {std::string(" relative "), {}, cwd + "/ relative "},  // the given text, untrimmed
    };
    for (const Case& c : cases) {
        DoctorRequest request;
        request.workspacePath = c.path;
        request.environment = c.environment;
        const DoctorReport report = run(request);
        EXPECT_EQ(report.workspace.path, c.expected);
        EXPECT_EQ(report.checks[0].message, "Workspace does not exist or is not readable at " + c.expected + ".");
        fs::remove_all(c.expected);
    }
}

TEST_F(DoctorRunnerTest, ReadableEmptyWorkspaceWithoutIndex) {
    fs::create_directories(dir / "empty");
    DoctorRequest request;
    request.workspacePath = (dir / "empty").string();
    request.apiKey = "sk";
    const DoctorReport report = run(request);
    EXPECT_EQ(ids(report), kFixedChecks);
    const std::vector<std::pair<S, std::string>> expected = {
        {S::pass, "Workspace is accessible."},
        {S::warn, "No .velto.md files were found in the workspace."},
        {S::warn, "Workspace index is missing at cache/index.v1.json."},
        {S::pass, "Index load check skipped because index file is missing."},
        {S::warn, "Index coverage check skipped because index is unavailable."},
        {S::warn, "Index freshness check skipped because index is unavailable."},
        {S::pass, "All promptfiles parsed successfully."},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(report.checks[i].status, expected[i].first) << i;
        EXPECT_EQ(report.checks[i].message, expected[i].second) << i;
    }
    const std::string quoted = "'" + (dir / "empty").string() + "'";
    EXPECT_EQ(report.suggestedActions,
              (std::vector<std::string>{"Create at least one .velto.md promptfile in " + quoted + ".",
                                        "velto reindex --workspace " + quoted}));
    // Warnings only: the report is ok and the event is a warning.
    EXPECT_TRUE(report.ok);
    EXPECT_FALSE(report.hasFailingChecks());
    const auto events = SupportEventLogger::readRecentEvents(Workspace(dir / "empty"), 5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, "warn");
    EXPECT_EQ(events[0].message, "Doctor completed with 0 fail(s) and 4 warning(s).");
}

TEST_F(DoctorRunnerTest, AnIndexThatDoesNotLoadMakesCoverageAndFreshnessUnavailable) {
    const fs::path root = copyFixture("healthy");
    struct Case {
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"version":2,"generated_at":"2026-12-10T00:00:00Z","prompts":[]})",
         "Index file exists but could not be loaded: The index is damaged (run 'velto reindex'): Version mismatch: "
         "expected 1, got 2."},
        {"{broken", "Index file exists but could not be loaded: "},
        {R"({"version":1,"prompts":[]})", "Index file exists but could not be loaded: "},
    };
    for (const Case& c : cases) {
        testing::writeFile(root / "cache/index.v1.json", c.content);
        DoctorRequest request;
        request.workspacePath = root.string();
        const DoctorReport report = run(request);
        const auto& loadable = checkNamed(report, "index_loadable");
        EXPECT_EQ(loadable.status, S::fail);
        EXPECT_EQ(loadable.message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(loadable.message.back(), '.');
        EXPECT_EQ(checkNamed(report, "index_coverage").message,
                  "Index coverage check skipped because index is unavailable.");
        EXPECT_EQ(checkNamed(report, "index_freshness").message,
                  "Index freshness check skipped because index is unavailable.");
        EXPECT_EQ(std::count(report.suggestedActions.begin(), report.suggestedActions.end(),
                             "velto reindex --workspace '" + root.string() + "'"),
                  1);
    }
}

TEST_F(DoctorRunnerTest, FreshnessComparesFileDatesInWholeSecondsAsTheIndexKeepsThem) {
    const fs::path root = copyFixture("healthy");
    const Instant built = at("2026-12-10T00:00:00Z");
    writeIndex(root, root, built);
    struct Case {
        Instant latest;  // and the fraction of a second after it
        std::chrono::nanoseconds fraction;
        S status;
    };
    // A save in the second the index was built is no newer: the index does not say which
    // came first, and a quick edit and reindex is the common case.
    for (const Case& c : {Case{built, 0ns, S::pass}, Case{built - 1s, 999'999'999ns, S::pass},
                          Case{built, 999'999'999ns, S::pass}, Case{built + 1s, 0ns, S::warn},
                          Case{built + 1s, 500ms, S::warn}}) {
        setModificationTime(root / "alpha.velto.md", c.latest, c.fraction);
        DoctorRequest request;
        request.workspacePath = root.string();
        const auto freshness = checkNamed(run(request), "index_freshness");
        EXPECT_EQ(freshness.status, c.status);
        if (c.status == S::warn) {
            EXPECT_EQ(freshness.details, (DoctorDetails{{"index_generated_at", "2026-12-10T00:00:00Z"},
                                                        {"latest_prompt_mtime", formatIso8601(c.latest)}}));
        } else {
            EXPECT_EQ(freshness.message, "Index freshness is up to date.");
            EXPECT_EQ(freshness.details, std::nullopt);
        }
    }
}

TEST_F(DoctorRunnerTest, FreshnessLeavesOutModificationTimesNoDateHolds) {
    TempDir shm("/dev/shm");  // tmpfs keeps file times that ext4 clamps
    const fs::path root = shm / "healthy";
    fs::copy(fs::path(VELTO_TEST_DATA_DIR) / "doctor/healthy", root, fs::copy_options::recursive);
    const Instant built = at("2026-12-10T00:00:00Z");
    writeIndex(root, root, built);
    DoctorRequest request;
    request.workspacePath = root.string();

    // After 9999: no date, so not later than the index either.
    setModificationTime(root / "alpha.velto.md", Instant(std::chrono::seconds(253402300800)));
    EXPECT_EQ(checkNamed(run(request), "index_freshness").message, "Index freshness is up to date.");

    // Within the years a date holds, far beyond 2262.
    setModificationTime(root / "alpha.velto.md", at("3000-01-01T00:00:00Z"));
    EXPECT_EQ(checkNamed(run(request), "index_freshness").details,
              (DoctorDetails{{"index_generated_at", "2026-12-10T00:00:00Z"},
                             {"latest_prompt_mtime", "3000-01-01T00:00:00Z"}}));
}

TEST_F(DoctorRunnerTest, ScansBelowARootNamedLikeASkippedFolderInLocaleOrder) {
    const fs::path root = dir / "tmp" / ".velto";
    const std::string body = testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "doctor/healthy/alpha.velto.md");
    for (const char* name : {"c.velto.md", "B.velto.md", "sub/a.velto.md", "a.velto.md", "runs/skipped.velto.md",
                             "sub/cache/skipped.velto.md", "dist/skipped.velto.md", ".hidden.velto.md"}) {
        testing::writeFile(root / name, body);
    }
    DoctorRequest request;
    request.workspacePath = root.string();
    const DoctorReport report = run(request);
    EXPECT_EQ(report.workspace.promptfileCount, 4);
    EXPECT_EQ(checkNamed(report, "promptfiles_discovered"),
              (DoctorCheckResult{"promptfiles_discovered", S::pass, "Discovered 4 promptfile(s).",
                                 DoctorDetails{{"count", "4"}}}));
    EXPECT_EQ(checkNamed(report, "prompt_parse").status, S::pass);

    // Errors follow the file order: full paths, letter case ignored.
    for (const char* name : {"c.velto.md", "B.velto.md", "sub/a.velto.md", "a.velto.md"}) {
        testing::writeFile(root / name, "broken");
    }
    const auto parse = checkNamed(run(request), "prompt_parse");
    ASSERT_TRUE(parse.details);
    const std::string noFrontMatter = ": No YAML front matter found. Promptfile must start with '---'";
    EXPECT_EQ(parse.details->at("errors"), "a.velto.md" + noFrontMatter + " | B.velto.md" + noFrontMatter +
                                               " | c.velto.md" + noFrontMatter + " | sub/a.velto.md" + noFrontMatter);
}

TEST_F(DoctorRunnerTest, InvalidUtf8PromptfileIsAReadFailure) {
    fs::create_directories(dir / "ws");
    testing::writeFile(dir / "ws/latin1.velto.md", "---\ntitle: caf\xE9\n---\n");
    DoctorRequest request;
    request.workspacePath = (dir / "ws").string();
    const auto parse = checkNamed(run(request), "prompt_parse");
    EXPECT_EQ(parse.status, S::fail);
    EXPECT_EQ(parse.details->at("errors").rfind("latin1.velto.md: Cannot read '", 0), 0u) << parse.details->at("errors");
}

// The check fails on what reindexing refuses, beyond parse errors: a name the index cannot
// hold. Each suggested action names a file to fix, whatever its fault.
TEST_F(DoctorRunnerTest, PromptParseFailsOnWhatReindexingRefusesAndTheActionsNameTheFiles) {
    const fs::path root = dir / "ws";
    const std::string alpha = testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "doctor/healthy/alpha.velto.md");
    testing::writeFile(root / "good.velto.md", alpha);
    testing::writeFile(root / "bad\xFF\xFEname.velto.md", alpha);
    testing::writeFile(root / "sub/placeholder.velto.md", alpha + "For {{who}}.\n");
    DoctorRequest request;
    request.workspacePath = root.string();
    request.apiKey = "sk";
    const DoctorReport report = run(request);

    const std::string odd = "bad\\xFF\\xFEname.velto.md";
    EXPECT_EQ(checkNamed(report, "prompt_parse"),
              (DoctorCheckResult{"prompt_parse", S::fail, "One or more promptfiles failed to parse.",
                                 DoctorDetails{{"errors", odd + ": Cannot index '" + odd +
                                                              "': the file name is not valid UTF-8; rename the file"
                                                              " | sub/placeholder.velto.md: Placeholder mismatch: "
                                                              "Undefined placeholders: who."}}}));
    EXPECT_EQ(report.suggestedActions,
              (std::vector<std::string>{"velto reindex --workspace '" + root.string() + "'",
                                        "Fix or remove '" + odd + "'.",
                                        "Fix or remove 'sub/placeholder.velto.md'."}));
}

// A folder that cannot be read is named as reindexing names it; the folders the scan skips
// anyway are not.
TEST_F(DoctorRunnerTest, AFolderThatCannotBeReadFailsThePromptParseCheck) {
    const fs::path root = dir / "ws";
    const std::string alpha = testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "doctor/healthy/alpha.velto.md");
    testing::writeFile(root / "a.velto.md", alpha);
    testing::writeFile(root / "locked/h.velto.md", alpha);
    testing::writeFile(root / ".drafts/d.velto.md", alpha);
    testing::writeFile(root / "runs/r.velto.md", alpha);
    testing::openToOthers(dir.path());
    const std::vector<std::string> closed = {"locked", ".drafts", "runs"};
    for (const std::string& folder : closed) fs::permissions(root / folder, fs::perms::none);

    DoctorRequest request;
    request.workspacePath = root.string();
    request.apiKey = "sk";
    const auto outcome = testing::runUnprivileged([&] {
        const DoctorReport report = run(request);
        const DoctorCheckResult& parse = checkNamed(report, "prompt_parse");
        std::string log = parse.message + "\n";
        if (parse.details) log += parse.details->at("errors") + "\n";
        for (const std::string& action : report.suggestedActions) log += action + "\n";
        return log;
    });
    for (const std::string& folder : closed) fs::permissions(root / folder, fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << "no unprivileged identity available";
    EXPECT_EQ(*outcome, "One or more promptfiles failed to parse.\n"
                        "locked: Cannot read folder '" + (root / "locked").string() + "': Permission denied\n"
                        "velto reindex --workspace '" + root.string() + "'\n"
                        "Fix or remove 'locked'.\n");
}

TEST_F(DoctorRunnerTest, SuggestedCommandsQuoteTheWorkspacePathSafely) {
    const fs::path root = dir / "we$(touch pwned)`id`\"x\\y it's Wow!x";
    DoctorRequest request;
    request.workspacePath = root.string();
    const DoctorReport report = run(request);
    const std::string quoted = "'" + dir.path().string() + "/we$(touch pwned)`id`\"x\\y it'\\''s Wow!x'";
    EXPECT_EQ(report.suggestedActions[0], "Create or select a readable workspace path: " + quoted + ".");
    EXPECT_EQ(report.suggestedActions[1], "Set the workspace explicitly: velto doctor --workspace " + quoted + " --json");
    EXPECT_EQ(report.suggestedActions[3], "velto reindex --workspace " + quoted);
    // Messages, the report and the event keep the path as it is.
    EXPECT_EQ(report.workspace.path, root.string());
    EXPECT_EQ(report.checks[0].message, "Workspace does not exist or is not readable at " + root.string() + ".");

    // What a shell makes of the suggested command is the path itself: a script's shell, and
    // an interactive bash, where "!x" in double quotes would be a history expansion.
    const std::string argument = report.suggestedActions[3].substr(std::string("velto reindex --workspace ").size());
    const auto script = testing::runProcess("/bin/sh", {"-c", "printf %s " + argument});
    EXPECT_EQ(script.out, root.string());
    testing::ProcessOptions interactive = testing::isolatedOptions(dir / "shell");
    interactive.environment["HISTFILE"] = "/dev/null";
    interactive.standardInput = "printf %s " + argument + "\n";
    const auto typed = testing::runProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, interactive);
    EXPECT_EQ(typed.out, root.string()) << typed.err;
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir / "shell" / "pwned"));
}

TEST_F(DoctorRunnerTest, ProbeRunsOnlyWhenAskedAndComesAfterTheTenChecks) {
    testing::ProxyVariablesCleared noProxy;
    testing::LoopbackServer server;
    server.enqueue(testing::ScriptedReply::json(200, R"({"data":[]})"));
    server.enqueue(testing::ScriptedReply::json(401, R"({"error":{}})"));
    testing::ScriptedReply silent = testing::ScriptedReply::json(200, "{}");
    silent.delay = 3000ms;
    server.enqueue(silent);
    context.httpClient = nullptr;
    context.probeTimeout = 200ms;

    DoctorRequest request;
    request.workspacePath = (dir / "nope").string();
    request.apiKey = "sk-probe";
    request.baseURL = server.baseUrl();
    EXPECT_EQ(ids(run(request)), kFixedChecks);
    EXPECT_EQ(server.requestCount(), 0u);

    request.probeProvider = true;
    DoctorReport report = run(request);
    std::vector<std::string> withProbe = kFixedChecks;
    withProbe.push_back("provider_probe");
    EXPECT_EQ(ids(report), withProbe);
    EXPECT_EQ(report.checks.back().status, S::pass);

    report = run(request);
    EXPECT_EQ(report.checks.back().message, "Provider probe failed with HTTP 401.");
    EXPECT_EQ(report.suggestedActions.back(), "Verify --base-url and credentials, then retry --probe-provider.");

    report = run(request);
    EXPECT_EQ(report.checks.back().status, S::fail);
    EXPECT_EQ(report.checks.back().message.rfind("Provider probe failed: ", 0), 0u);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-probe");
}

TEST_F(DoctorRunnerTest, PackGoesIntoTheWorkspaceAndIsSharedLast) {
    const fs::path root = copyFixture("healthy");
    DoctorRequest request;
    request.workspacePath = root.string();
    request.bundle = true;
    const DoctorReport report = run(request);
    const std::string expectedPath = (root / "cache/support/support-pack-2026-12-11T02-15-56Z.json").string();
    ASSERT_EQ(report.supportPackPath, expectedPath);
    EXPECT_EQ(report.suggestedActions.back(), "Share support pack: " + expectedPath);
    EXPECT_EQ(ids(report), kFixedChecks);

    const SupportPack pack = json::fromJson<SupportPack>(json::parse(testing::readFile(expectedPath)));
    EXPECT_EQ(pack.generatedAt, at("2026-12-11T02:15:56Z"));
    EXPECT_EQ(pack.checks, report.checks);
    std::vector<std::string> withoutShare = report.suggestedActions;
    withoutShare.pop_back();
    EXPECT_EQ(pack.suggestedActions, withoutShare);
    EXPECT_EQ(pack.workspace, report.workspace);
    EXPECT_EQ(pack.provider, report.provider);
    EXPECT_EQ(pack.system, (SupportPackSystemInfo{"Debian GNU/Linux 12 (bookworm); Linux 6.1.0", "x86_64"}));
    // The pack is built before this run's event is logged.
    EXPECT_TRUE(pack.recentEvents.empty());
    EXPECT_EQ(SupportEventLogger::readRecentEvents(Workspace(root), 5).size(), 1u);
}

TEST_F(DoctorRunnerTest, PackGoesToTheChosenPlaceOrToTheTemporaryFolder) {
    DoctorRequest request;
    request.workspacePath = (dir / "nope").string();
    request.bundle = true;
    request.bundlePath = (dir / "chosen/pack.json").string();
    EXPECT_EQ(run(request).supportPackPath, (dir / "chosen/pack.json").string());

    // Without a workspace the pack goes to the temporary folder.
    EXPECT_FALSE(fs::exists(dir / "nope"));
    request.bundlePath = "  ";
    const DoctorReport report = run(request);
    const fs::path expected = dir / "tmp/velto-support/support-pack-2026-12-11T02-15-56Z.json";
    EXPECT_EQ(report.supportPackPath, expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(fs::status(dir / "tmp/velto-support").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DoctorRunnerTest, APackThatCannotBeWrittenIsReportedAsTheLastCheck) {
    testing::writeFile(dir / "blocker", "a file in the way");
    DoctorRequest request;
    request.workspacePath = (dir / "nope").string();
    request.apiKey = "sk";
    request.bundle = true;
    request.bundlePath = (dir / "blocker/pack.json").string();
    const DoctorReport report = run(request);

    ASSERT_EQ(report.checks.size(), kFixedChecks.size() + 1);
    const DoctorCheckResult& last = report.checks.back();
    EXPECT_EQ(last.id, "support_pack_write");
    EXPECT_EQ(last.status, S::fail);
    EXPECT_EQ(last.message.rfind("Failed to write support pack: ", 0), 0u);
    EXPECT_NE(last.message.back(), '.');
    EXPECT_EQ(report.supportPackPath, std::nullopt);
    EXPECT_EQ(report.suggestedActions.back(),
              "Retry bundle with an explicit writable path: --bundle-path \"<path>/support-pack.json\".");
    EXPECT_EQ(report.summary, (DoctorSummary{5, 5, 2}));
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(fs::exists(dir / "nope"));

    // A temporary folder somebody else prepared is refused the same way.
    request.bundlePath = std::nullopt;
    fs::create_directories(dir / "tmp");
    fs::create_directory_symlink(dir / "elsewhere", dir / "tmp/velto-support");
    EXPECT_EQ(run(request).checks.back().id, "support_pack_write");
}

TEST_F(DoctorRunnerTest, ASentinelKeyNeverReachesAReportAPackOrAnEvent) {
    testing::ProxyVariablesCleared noProxy;
    testing::LoopbackServer server;
    server.setFallback(testing::ScriptedReply::json(401, R"({"error":{"message":"bad key"}})"));
    context.httpClient = nullptr;
    const std::string sentinel = "sk-SENTINEL-7f3a";
    scoped.set("OPENAI_API_KEY", sentinel);
    scoped.set("VELTO_OPENAI_API_KEY", sentinel);

    const fs::path root = copyFixture("healthy");
    const std::string credentialsURL = "http://user:" + sentinel + "@127.0.0.1:" + std::to_string(server.port());
    std::vector<DoctorRequest> requests;
    for (int way = 0; way < 5; ++way) {
        DoctorRequest request;
        request.workspacePath = root.string();
        request.probeProvider = true;
        request.bundle = true;
        request.bundlePath = (dir / ("pack-" + std::to_string(way) + ".json")).string();
        request.baseURL = server.baseUrl();
        switch (way) {
            case 0: request.apiKey = sentinel; break;
            case 1: request.environment["VELTO_OPENAI_API_KEY"] = sentinel; break;
            case 2: request.environment["OPENAI_API_KEY"] = " " + sentinel + " "; break;
            case 3: request.apiKey = sentinel; request.baseURL = credentialsURL; break;
            case 4: request.environment = {{"VELTO_PROVIDER", "auto"}, {"OPENAI_API_KEY", sentinel},
                                           {"VELTO_OPENAI_BASE_URL", credentialsURL}};
                    request.baseURL = std::nullopt; break;
        }
        const DoctorReport report = run(request);
        ASSERT_TRUE(report.supportPackPath) << way;
        EXPECT_EQ(json::write(json::toJson(report)).find(sentinel), std::string::npos) << way;
        EXPECT_EQ(testing::readFile(*report.supportPackPath).find(sentinel), std::string::npos) << way;
        EXPECT_EQ(checkNamed(report, "provider_probe").message, "Provider probe failed with HTTP 401.") << way;
    }
    EXPECT_EQ(testing::readFile(root / "cache/support/events.jsonl").find(sentinel), std::string::npos);
    ASSERT_EQ(server.requestCount(), 5u);
    for (const auto& recorded : server.requests()) EXPECT_EQ(recorded.header("Authorization"), "Bearer " + sentinel);
}

}  // namespace
}  // namespace velto
