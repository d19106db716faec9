#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"
#include "support/LoopbackServer.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> fixedChecks = {
    "workspace_exists",  "promptfiles_discovered", "index_exists",        "index_loadable",       "index_coverage",
    "index_freshness",   "prompt_parse",           "provider_resolution", "provider_credentials", "apple_availability",
    "default_prompts",
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// The ids of the "[STATUS] id: message" lines, in order.
std::vector<std::string> checkIds(const std::string& report) {
    std::vector<std::string> ids;
    for (const auto& line : lines(report)) {
        if (line.starts_with("[")) ids.push_back(line.substr(7, line.find(':') - 7));
    }
    return ids;
}

std::vector<std::string> jsonCheckIds(const json::Json& report) {
    std::vector<std::string> ids;
    for (const auto& check : report.at("checks")) ids.push_back(check.at("id"));
    return ids;
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const auto& each : lines(text)) {
        if (each == line) return true;
    }
    return false;
}

bool hasLineStartingWith(const std::string& text, const std::string& prefix) {
    for (const auto& each : lines(text)) {
        if (each.starts_with(prefix)) return true;
    }
    return false;
}

class DoctorCommand : public CliSandbox {
protected:
    // A workspace with two default Promptfiles, older than its freshly built index.
    std::string healthyWorkspace(const std::string& relative = "ws") const {
        const fs::path folder = fs::path(root()) / relative;
        fs::create_directories(folder);
        const fs::path defaults = fs::path(sourceDirectory()) / "Resources" / "Prompts";
        for (const char* name : {"premortem.velto.md", "release-notes.velto.md"}) {
            fs::copy_file(defaults / name, folder / name);
            fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        const Indexer indexer{Workspace(folder)};
        indexer.writeIndex(indexer.buildIndex());
        return folder.string();
    }
};

TEST_F(DoctorCommand, AnEmptyEnvironmentReportsTheFixedChecksAndExitsWithTwo) {
    auto result = velto({"doctor"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "");
    const auto text = lines(result.out);
    ASSERT_GE(text.size(), 16u) << result.out;
    EXPECT_EQ(text[0], "Velto Doctor");
    EXPECT_EQ(text[1], "Workspace: " + home() + "/Documents/Velto");
    EXPECT_EQ(text[2], "Provider: requested=openai resolved=openai source=default");
    EXPECT_EQ(text[3], "");
    EXPECT_EQ(checkIds(result.out), fixedChecks);
    EXPECT_TRUE(hasLine(result.out, "[FAIL] workspace_exists: Workspace does not exist or is not readable at " + home() +
                                        "/Documents/Velto."))
        << result.out;
    EXPECT_TRUE(hasLine(result.out, "  - count: 0")) << result.out;
    EXPECT_TRUE(hasLine(result.out, "Suggested actions:")) << result.out;
    EXPECT_FALSE(hasLineStartingWith(result.out, "Support pack: ")) << result.out;
    EXPECT_TRUE(hasLineStartingWith(result.out, "Summary: pass=")) << result.out;

    // A folder that does not exist, reported as one line of JSON.
    auto json = velto({"doctor", "--json", "--workspace", "missing"});
    EXPECT_EQ(json.exitStatus, 2);
    EXPECT_EQ(json.err, "");
    ASSERT_EQ(lines(json.out).size(), 1u) << json.out;
    const json::Json report = json::parse(json.out);
    EXPECT_EQ(json.out, json::write(report) + "\n");
    EXPECT_EQ(jsonCheckIds(report), fixedChecks);
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("workspace").at("path"), root() + "/missing");
    EXPECT_EQ(report.at("workspace").at("exists"), false);
    EXPECT_GE(report.at("summary").at("fail"), 1);
    EXPECT_FALSE(report.contains("support_pack_path"));
    for (const char* key : {"base_url", "model", "requested", "resolved", "source"}) {
        EXPECT_TRUE(report.at("provider").contains(key)) << key;
    }
}

// A workspace the doctor reports missing stays missing: nothing is written into it, so the
// next run reports it missing again.
TEST_F(DoctorCommand, AMissingWorkspaceIsLeftMissing) {
    const std::string workspace = root() + "/new-workspace";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto result = velto({"doctor", "--workspace", workspace});
        EXPECT_EQ(result.exitStatus, 2) << result.out;
        EXPECT_TRUE(hasLine(result.out, "[FAIL] workspace_exists: Workspace does not exist or is not readable at " +
                                            workspace + "."))
            << result.out;
        EXPECT_FALSE(fs::exists(workspace));
    }
}

TEST_F(DoctorCommand, TheCommandRejectsNoValueItself) {
    // An unknown provider and a missing workspace are failing checks, not usage errors.
    auto unknown = velto({"doctor", "--provider", "bogus", "--api-key", "sk-test"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_TRUE(hasLine(unknown.out, "Provider: requested=bogus resolved=unknown source=flag")) << unknown.out;
    EXPECT_TRUE(hasLine(unknown.out, "[FAIL] provider_resolution: Unknown provider 'bogus'. Use openai, apple, or auto."))
        << unknown.out;
    EXPECT_EQ(unknown.err, "");
}

TEST_F(DoctorCommand, AHealthyWorkspaceWithAWorkingProviderPassesWithZero) {
    const std::string workspace = healthyWorkspace();
    LoopbackServer server;
    server.setFallback(ScriptedReply::json(200, R"({"object": "list", "data": []})"));

    auto result = velto({"doctor", "--workspace", workspace, "--provider", "openai", "--api-key", "sk-test-secret",
                         "--base-url", server.baseUrl(), "--probe-provider"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    auto ids = fixedChecks;
    ids.push_back("provider_probe");
    EXPECT_EQ(checkIds(result.out), ids);
    EXPECT_TRUE(hasLine(result.out, "Provider: requested=openai resolved=openai source=flag")) << result.out;
    EXPECT_TRUE(hasLine(result.out, "[PASS] provider_probe: Provider probe succeeded (GET /v1/models).")) << result.out;
    EXPECT_TRUE(hasLine(result.out, "Summary: pass=12 warn=0 fail=0")) << result.out;
    EXPECT_FALSE(hasLine(result.out, "Suggested actions:")) << result.out;
    EXPECT_FALSE(hasLineStartingWith(result.out, "Support pack: ")) << result.out;
    // The text ends with the summary; the secret appears nowhere.
    EXPECT_TRUE(result.out.ends_with("\n\nSummary: pass=12 warn=0 fail=0\n")) << result.out;
    EXPECT_EQ(result.out.find("sk-test-secret"), std::string::npos);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-secret");

    // The whole environment reaches the doctor: the same set-up from variables alone.
    auto json = velto({"doctor", "--probe-provider", "--json", "--pretty"},
                      {{"VELTO_WORKSPACE", workspace},
                       {"VELTO_PROVIDER", "openai"},
                       {"OPENAI_API_KEY", "sk-test-secret"},
                       {"VELTO_OPENAI_BASE_URL", server.baseUrl()}});
    EXPECT_EQ(json.exitStatus, 0) << json.out << json.err;
    const json::Json report = json::parse(json.out);
    EXPECT_EQ(json.out, json::write(report, json::Style::pretty) + "\n");
    EXPECT_EQ(report.at("ok"), true);
    EXPECT_EQ(report.at("provider").at("source"), "env");
    EXPECT_EQ(report.at("workspace").at("path"), workspace);
    EXPECT_EQ(report.at("workspace").at("promptfile_count"), 2);
    EXPECT_EQ(report.at("summary"), json::Json::parse(R"({"pass": 12, "warn": 0, "fail": 0})"));
    EXPECT_EQ(report.at("suggested_actions"), json::Json::array());
    EXPECT_EQ(server.requestCount(), 2u);
}

// What the probe passes, a run finds; what a run refuses, the probe refuses in a run's words
// (`velto run --base-url ftp://files.example` says "Invalid base URL ...").
TEST_F(DoctorCommand, TheProbeFailsWhereARunWould) {
    const std::string workspace = healthyWorkspace();
    LoopbackServer server;
    server.setFallback(ScriptedReply::text(
        200, "<!DOCTYPE html>\n<html><head><title>Welcome to nginx!</title></head><body><h1>Welcome to nginx!</h1>"
             "</body></html>\n"));
    const auto probe = [&](const std::string& baseURL) {
        return velto({"doctor", "--workspace", workspace, "--provider", "openai", "--api-key", "sk-test-secret",
                      "--base-url", baseURL, "--probe-provider"});
    };

    auto page = probe(server.baseUrl());
    EXPECT_EQ(page.exitStatus, 2) << page.out << page.err;
    EXPECT_TRUE(hasLine(page.out, "[FAIL] provider_probe: Provider probe failed: GET /v1/models answered HTTP 200 with a "
                                  "web page (Welcome to nginx! Welcome to nginx!), not the JSON list of models; check "
                                  "the base URL."))
        << page.out;

    auto ftp = probe("ftp://files.example");
    EXPECT_EQ(ftp.exitStatus, 2) << ftp.out << ftp.err;
    EXPECT_TRUE(hasLine(ftp.out, "[FAIL] provider_probe: Provider probe failed: Invalid base URL 'ftp://files.example'. "
                                 "Use an http or https URL with a host."))
        << ftp.out;
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(DoctorCommand, AutoOnLinuxIsOpenAIAndTheReportKeepsNoSecretOfTheBaseURL) {
    const std::string workspace = healthyWorkspace();
    auto result = velto({"doctor", "--workspace", workspace, "--provider", "auto", "--api-key", "sk-test", "--base-url",
                         "https://user:pass-secret@proxy.example/v1?key=query-secret#fragment-secret", "--json"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const json::Json report = json::parse(result.out);
    EXPECT_EQ(report.at("summary").at("warn"), 0) << result.out;
    EXPECT_EQ(report.at("summary").at("fail"), 0) << result.out;
    for (const auto& check : report.at("checks")) {
        if (check.at("id") != "apple_availability") continue;
        EXPECT_EQ(check.at("message"), "Apple availability check not required: auto resolves to OpenAI on Linux.");
    }
    EXPECT_EQ(report.at("provider").at("base_url"), "https://proxy.example/v1");
    for (const char* secret : {"pass-secret", "query-secret", "fragment-secret", "Use --provider openai"}) {
        EXPECT_EQ(result.out.find(secret), std::string::npos) << secret << ": " << result.out;
    }
}

TEST_F(DoctorCommand, WarningsAloneExitWithZeroAndDetailsAreSortedByKey) {
    const std::string workspace = healthyWorkspace();
    // The index now lists a file that is gone and lacks one that is new.
    fs::remove(fs::path(workspace) / "premortem.velto.md");
    fs::copy_file(fs::path(sourceDirectory()) / "Resources" / "Prompts" / "test-plan.velto.md",
                  fs::path(workspace) / "test-plan.velto.md");

    auto result = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    const std::string coverage = "[WARN] index_coverage: Index paths diverge from workspace files.\n"
                                 "  - extra_in_index: premortem.velto.md\n"
                                 "  - missing_in_index: test-plan.velto.md\n";
    EXPECT_NE(result.out.find(coverage), std::string::npos) << result.out;
    EXPECT_TRUE(hasLine(result.out, "Suggested actions:")) << result.out;
    EXPECT_TRUE(hasLine(result.out, "  - velto reindex --workspace '" + workspace + "'")) << result.out;
}

TEST_F(DoctorCommand, BundleWritesASupportPackAndNamesIt) {
    const std::string workspace = healthyWorkspace();

    auto bundled = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test-secret", "--bundle"});
    EXPECT_EQ(bundled.exitStatus, 0) << bundled.out << bundled.err;
    const auto text = lines(bundled.out);
    std::string packPath;
    for (const auto& line : text) {
        if (line.starts_with("Support pack: ")) packPath = line.substr(14);
    }
    ASSERT_FALSE(packPath.empty()) << bundled.out;
    EXPECT_TRUE(packPath.starts_with(workspace + "/cache/support/")) << packPath;
    const std::string pack = readFile(packPath);
    EXPECT_NO_THROW(json::parse(pack));
    EXPECT_EQ(pack.find("sk-test-secret"), std::string::npos);
    // The line follows the summary.
    EXPECT_NE(bundled.out.find("Summary: pass=11 warn=0 fail=0\nSupport pack: " + packPath + "\n"), std::string::npos)
        << bundled.out;

    // --bundle-path alone asks for a pack too, in the folder it names.
    fs::create_directories(fs::path(root()) / "packs");
    auto pathOnly = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test", "--bundle-path",
                           root() + "/packs", "--json"});
    EXPECT_EQ(pathOnly.exitStatus, 0) << pathOnly.out << pathOnly.err;
    const json::Json report = json::parse(pathOnly.out);
    ASSERT_TRUE(report.contains("support_pack_path")) << pathOnly.out;
    const std::string written = report.at("support_pack_path");
    EXPECT_TRUE(written.starts_with(root() + "/packs/")) << written;
    EXPECT_TRUE(fs::is_regular_file(written));

    // A blank --bundle-path alone asks for none.
    auto blank = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test", "--bundle-path", " \t"});
    EXPECT_EQ(blank.exitStatus, 0) << blank.out;
    EXPECT_FALSE(hasLineStartingWith(blank.out, "Support pack: ")) << blank.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(root()) / "packs"), fs::directory_iterator()), 1);
}

// An index holding a number of 30 MiB was quoted whole: a line of 30 MB on the terminal,
// and again in the support pack.
TEST_F(DoctorCommand, AnIndexThatCannotBeReadIsQuotedOnlyInPart) {
    const std::string workspace = healthyWorkspace();
    writeFile(fs::path(workspace) / "cache" / "index.v1.json",
              R"({"generated_at": "2025-01-02T03:04:05Z", "prompts": [], "version": )" + std::string(30 << 20, '1') +
                  "}");
    auto result = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test", "--bundle"});
    EXPECT_NE(result.exitStatus, 0) << result.out.substr(0, 2000);
    EXPECT_LT(result.out.size(), 8000u);
    EXPECT_TRUE(hasLineStartingWith(result.out, "[FAIL] index_loadable: Index file exists but could not be loaded: The index is damaged (run 'velto reindex'): "
                                                "The given data was not valid JSON: number overflow parsing '\u2026111"))
        << result.out.substr(0, 2000);
    std::string packPath;
    for (const auto& line : lines(result.out)) {
        if (line.starts_with("Support pack: ")) packPath = line.substr(14);
    }
    ASSERT_FALSE(packPath.empty()) << result.out.substr(0, 2000);
    EXPECT_LT(fs::file_size(packPath), 64u * 1024);
}

TEST_F(DoctorCommand, TheDefaultPromptsInUseAreReportedAndCarriedInThePack) {
    const std::string workspace = healthyWorkspace();
    // From the build folder: the source tree's Resources.
    const std::string resources =
        (fs::canonical(veltoBinary()).parent_path().parent_path() / "Resources" / "Prompts").string();
    auto fromBuild = velto({"doctor", "--workspace", workspace, "--api-key", "sk-test"});
    EXPECT_NE(fromBuild.out.find("[PASS] default_prompts: Default prompts found in '" + resources + "'.\n  - path: " +
                                 resources + "\n"),
              std::string::npos)
        << fromBuild.out;

    // Installed: <prefix>/share/velto/Prompts beside <prefix>/bin/velto, in the pack as well.
    const fs::path installed = fs::path(root()) / "prefix/bin/velto";
    fs::create_directories(installed.parent_path());
    fs::copy_file(veltoBinary(), installed);
    fs::create_directories(fs::path(root()) / "prefix/share/velto/Prompts");
    auto result = runProcess(installed.string(), {"doctor", "--workspace", workspace, "--api-key", "sk-test", "--json",
                                                  "--bundle-path", root() + "/pack.json"},
                             isolatedOptions(sandbox_.path()));
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::string installedPrompts = root() + "/prefix/share/velto/Prompts";
    const json::Json expected = json::parse(R"({"id": "default_prompts", "message": "Default prompts found in ')" +
                                            installedPrompts + R"('.", "status": "pass", "details": {"path": ")" +
                                            installedPrompts + R"("}})");
    const json::Json report = json::parse(result.out);
    EXPECT_EQ(report.at("checks").back(), expected) << result.out;
    const json::Json pack = json::parse(readFile(root() + "/pack.json"));
    EXPECT_EQ(pack.at("checks").back(), expected);
    // The pack's candidates are Linux places, the copied tool among them.
    const json::Json candidates = pack.at("raycast").at("cli_path_candidates");
    EXPECT_EQ(candidates.front(), "/usr/local/bin/velto");
    EXPECT_EQ(candidates.back(), installed.string());
    EXPECT_EQ(pack.at("raycast").at("existing_cli_paths").back(), installed.string());

    // Neither: a warning, with a way out.
    fs::remove_all(fs::path(root()) / "prefix/share");
    auto missing = runProcess(installed.string(), {"doctor", "--workspace", workspace, "--api-key", "sk-test"},
                              isolatedOptions(sandbox_.path()));
    EXPECT_EQ(missing.exitStatus, 0) << missing.out;
    EXPECT_TRUE(hasLine(missing.out, "[WARN] default_prompts: Default prompts folder not found.")) << missing.out;
    EXPECT_TRUE(hasLine(missing.out, "  - searched: " + root() + "/prefix/share/velto/Prompts," + root() +
                                         "/prefix/Resources/Prompts"))
        << missing.out;
    EXPECT_TRUE(hasLine(missing.out, "  - Reinstall Velto, or pass --source <folder> to velto install-defaults."))
        << missing.out;
}

TEST_F(DoctorCommand, PrettyWithoutJsonIsRefusedBeforeAnythingRuns) {
    // An empty workspace would otherwise warn, log an event and, with --bundle, get a pack.
    fs::create_directories(fs::path(root()) / "ws");
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"--bundle"}}) {
        std::vector<std::string> arguments = {"doctor", "--workspace", root() + "/ws", "--pretty"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto result = velto(arguments);
        EXPECT_EQ(result.exitStatus, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, validationReport("--pretty requires --json.", "doctor", "[OPTIONS]"));
        EXPECT_TRUE(fs::is_empty(fs::path(root()) / "ws"));
    }
}

}  // namespace
}  // namespace velto::testing
