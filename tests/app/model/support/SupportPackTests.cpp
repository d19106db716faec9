/*
 * Tests the support-pack path of the support model: how the doctor request is built from app
 * settings, the refusal when no usable workspace exists, and the pack written under the
 * workspace's cache/support folder with its fail and warning counts on the status line. They also
 * cover the show-in-file-manager and share actions that follow. Each test fills a SupportHarness's
 * settings before makeModel, then waits on the handle returned by generateSupportPack before it
 * reads any status. The harness fakes record what the model asked the file opener and share
 * presenter to do. The harness tmp folder is checked to stay empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/support/SupportModel.hpp"
#include "support/SupportHarness.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportPack.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::StatusRecorder;
using testing::SupportHarness;
using testing::spinUntil;
using testing::waitFor;

// Decodes the JSON pack written at path back into a SupportPack, so a test can read its checks and
// workspace fields instead of matching raw text.
SupportPack readPack(const std::string& path) {
    return json::fromJson<SupportPack>(json::parse(velto::testing::readFile(path)));
}

// Runs three provider selections through supportPackRequest with the same settings, changing only
// the selection and, at the end, the key.
TEST(SupportPack, TheRequestCarriesTheProviderTheDoctorKnowsAndTheOpenAIKeyOnlyWhereItCounts) {
    velto::testing::ScopedEnvironment environment;
    environment.set("VELTO_PROVIDER", "auto");
    SupportAppSettings settings;
    // The key has leading spaces and a trailing newline; the anthropic case expects it trimmed to
    // "sk-app".
    settings.openAIKey = " sk-app \n";
    settings.openAIModel = "gpt-test";

    // With apple selected, the request names that provider and carries no key, even though a key
    // is set.
    settings.providerSelection = LLMProviderSelection::apple;
    DoctorRequest request = supportPackRequest("/w", settings);
    EXPECT_EQ(request.provider, "apple");
    EXPECT_EQ(request.apiKey, std::nullopt);

    // With anthropic selected, the request names "openai" and carries the trimmed key and the
    // model. Probing is off, bundling is on, and there is no base URL or bundle path. The variable
    // set in the scoped environment shows up in request.environment.
    settings.providerSelection = LLMProviderSelection::anthropic;
    request = supportPackRequest("/w", settings);
    EXPECT_EQ(request.workspacePath, "/w");
    EXPECT_EQ(request.provider, "openai");
    EXPECT_EQ(request.apiKey, "sk-app");
    EXPECT_EQ(request.model, "gpt-test");
    EXPECT_EQ(request.baseURL, std::nullopt);
    EXPECT_FALSE(request.probeProvider);
    EXPECT_TRUE(request.bundle);
    EXPECT_EQ(request.bundlePath, std::nullopt);
    EXPECT_EQ(request.environment.at("VELTO_PROVIDER"), "auto");

    // A key made only of spaces counts as no key, so the auto selection sends none.
    settings.openAIKey = "   ";
    settings.providerSelection = LLMProviderSelection::auto_;
    request = supportPackRequest("/w", settings);
    EXPECT_EQ(request.provider, "auto");
    EXPECT_EQ(request.apiKey, std::nullopt);
}

// With no workspace path in the settings or the case, generation ends at once with a refusal, no
// pack path and nothing left in tmp.
TEST(SupportPack, WithoutAWorkspaceTheDoctorDoesNotRun) {
    SupportHarness world;
    auto model = world.makeModel();
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    EXPECT_EQ(model->supportStatus(), "Support pack failed: set a workspace path first.");
    EXPECT_FALSE(model->isGeneratingSupportPack());
    EXPECT_EQ(model->generatedSupportPackPath(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(world.dir / "tmp"));
}

// The doctor writes its event log and the index into the workspace: the application's, once
// gone, is not made again for them, whether the case's path was left blank or holds it as
// prefilled. A folder typed into the case is the person's choice: the doctor runs on it.
TEST(SupportPack, TheApplicationsWorkspaceGoneIsRefusedAndATypedFolderIsMade) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    // Moving the folder after makeModel leaves the settings pointing at a path that no longer
    // exists.
    fs::rename(workspace, world.dir / "moved");
    const std::string refused = "Support pack failed: The workspace folder '" + workspace.string() +
                                "' is missing (moved, deleted or not mounted). Velto lists its prompts again once "
                                "it is back.";

    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    EXPECT_EQ(model->supportStatus(), refused);
    EXPECT_FALSE(model->isGeneratingSupportPack());
    EXPECT_EQ(model->generatedSupportPackPath(), std::nullopt);
    // Prefilling the case with the same path, and then putting a plain file at that path, still
    // gets the same refusal. The file stays a file and no cache folder appears in the moved copy.
    model->prefillWorkspacePath(workspace.string());
    velto::testing::writeFile(workspace, "x\n");
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    EXPECT_EQ(model->supportStatus(), refused);
    EXPECT_TRUE(fs::is_regular_file(workspace));
    EXPECT_FALSE(fs::exists(world.dir / "moved/cache"));
    EXPECT_TRUE(fs::is_empty(world.dir / "tmp"));

    // A typed folder that does not exist yet is accepted, and generation succeeds with the usual
    // created status.
    model->setCaseWorkspacePath((world.dir / "typed").string());
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    EXPECT_TRUE(model->generatedSupportPackPath());
    EXPECT_EQ(model->supportStatus()->rfind("Support pack created with ", 0), 0u) << *model->supportStatus();
}

TEST(SupportPack, APackInTheWorkspaceReportsTheDoctorsCountsAndFillsTheCasefilesField) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    model->setFlowStep(SupportFlowStep::diagnostics);
    // An older value in the case's pack field is replaced by the new pack's path once generation
    // finishes.
    model->setCaseSupportPackPath("https://example.com/older-pack");

    // While the task runs, the diagnostics step's primary action shows the busy title and is
    // disabled.
    const auto done = model->generateSupportPack();
    EXPECT_TRUE(model->isGeneratingSupportPack());
    EXPECT_EQ(model->primaryStepActionTitle(), "Generating Support Pack...");
    EXPECT_FALSE(model->isPrimaryStepActionEnabled());
    // A second request while one runs starts nothing.
    EXPECT_TRUE(model->generateSupportPack().isFinished());
    // The busy state only affects the diagnostics step's action, so the quick-fix step's action
    // stays titled and enabled.
    model->setFlowStep(SupportFlowStep::quickFix);
    EXPECT_EQ(model->primaryStepActionTitle(), "Run Quick Fix");
    EXPECT_TRUE(model->isPrimaryStepActionEnabled());
    ASSERT_TRUE(waitFor(done));

    EXPECT_FALSE(model->isGeneratingSupportPack());
    ASSERT_TRUE(model->generatedSupportPackPath());
    const std::string path = *model->generatedSupportPackPath();
    EXPECT_EQ(fs::path(path).parent_path(), workspace / "cache/support");
    EXPECT_EQ(model->supportCase().supportPackPath, path);
    const SupportPack pack = readPack(path);
    // Counts the pack's fail and warn checks to rebuild the status. For example, 2 fails and 1
    // warning give "Support pack created with 2 fail(s), 1 warning(s): " followed by the path.
    int fails = 0;
    int warnings = 0;
    for (const DoctorCheckResult& check : pack.checks) {
        fails += check.status == DoctorCheckStatus::fail;
        warnings += check.status == DoctorCheckStatus::warn;
    }
    EXPECT_GT(fails + warnings, 0);  // no key and no index: the counts are not all zero
    EXPECT_EQ(model->supportStatus(), "Support pack created with " + std::to_string(fails) + " fail(s), " +
                                          std::to_string(warnings) + " warning(s): " + path);
    EXPECT_EQ(pack.workspace.path, workspace.string());
    // Generation leaves no files behind in the harness tmp folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(world.dir / "tmp"), fs::directory_iterator()), 0);

    // Showing opens the pack's parent folder rather than the pack file, and the created status
    // stays. Sharing then passes the one pack path to the presenter and replaces the status.
    model->showSupportPackInFileManager();
    EXPECT_EQ(world.fakes.fileOpener->files, std::vector<std::string>{(workspace / "cache/support").string()});
    EXPECT_EQ(model->supportStatus()->rfind("Support pack created with ", 0), 0u);
    model->shareSupportPack();
    EXPECT_EQ(world.fakes.sharePresenter->shared, std::vector<std::vector<std::string>>{{path}});
    EXPECT_EQ(model->supportStatus(), "Opened share picker.");
}

// The pack's folder that no file manager opened, at once or only after the opener's grace,
// is said on the status line in place of the pack's status.
TEST(SupportPack, AFolderTheOpenerCouldNotOpenIsSaid) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    const std::string failure = "Could not open " + (workspace / "cache/support").string() + ".";
    // From here the fake opener fails. Each round shares first, so the status starts as the share
    // status.
    world.fakes.fileOpener->succeeds = false;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        model->shareSupportPack();
        // failsLate is set before show. In both rounds the status right after show is still the
        // share status, and spinUntil polls until the failure message replaces it.
        world.fakes.fileOpener->failsLate = late;
        model->showSupportPackInFileManager();
        EXPECT_EQ(model->supportStatus(), "Opened share picker.");
        EXPECT_TRUE(spinUntil([&] { return model->supportStatus() == failure; }))
            << model->supportStatus().value_or("(none)");
    }
}

// A second run that cannot write the pack clears generatedSupportPackPath, but the case field
// still names the earlier pack.
TEST(SupportPack, AFailedWriteHidesTheEarlierPackButKeepsTheCasefilesField) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    const auto earlier = model->generatedSupportPackPath();
    ASSERT_TRUE(earlier);

    // A file where the support folder belongs.
    fs::remove_all(workspace / "cache/support");
    velto::testing::writeFile(workspace / "cache/support", "in the way");
    ASSERT_TRUE(waitFor(model->generateSupportPack()));
    // The write failure gets a generic status instead of the doctor's counts.
    EXPECT_EQ(model->supportStatus(), "Support pack generation failed. Review doctor checks.");
    EXPECT_EQ(model->generatedSupportPackPath(), std::nullopt);
    EXPECT_EQ(model->supportCase().supportPackPath, *earlier);
    EXPECT_FALSE(model->isGeneratingSupportPack());

    // With no pack, showing and sharing do nothing.
    model->showSupportPackInFileManager();
    model->shareSupportPack();
    EXPECT_TRUE(world.fakes.fileOpener->files.empty());
    EXPECT_TRUE(world.fakes.sharePresenter->shared.empty());
}

// Plants a sentinel key in two environment variables and in the settings, plus a sentinel in a
// third variable. It then checks that neither sentinel appears in the pack text or the status for
// any provider selection.
TEST(SupportPack, NoKeyOrEnvironmentValueReachesThePackWhateverTheSettings) {
    SupportHarness world;
    const std::string keySentinel = "sk-SENTINEL-app-5d1e";
    const std::string environmentSentinel = "SENTINEL-environment-93c0";
    world.environment.set("OPENAI_API_KEY", keySentinel);
    world.environment.set("VELTO_OPENAI_API_KEY", keySentinel);
    world.environment.set("VELTO_SUPPORT_TEST_VARIABLE", environmentSentinel);
    const fs::path workspace = world.makeWorkspace();
    world.settings.openAIKey = keySentinel;
    world.settings.openAIModel = "gpt-4o-mini";

    // Each selection gets a fresh model over the same workspace, so every run writes into the same
    // cache/support folder.
    for (const auto selection : {LLMProviderSelection::openai, LLMProviderSelection::anthropic,
                                 LLMProviderSelection::ollama, LLMProviderSelection::apple,
                                 LLMProviderSelection::auto_}) {
        world.settings.providerSelection = selection;
        world.settings.workspacePath = workspace.string();
        auto model = world.makeModel();
        ASSERT_TRUE(waitFor(model->generateSupportPack()));
        ASSERT_TRUE(model->generatedSupportPackPath()) << rawValue(selection);
        const std::string pack = velto::testing::readFile(*model->generatedSupportPackPath());
        EXPECT_EQ(pack.find(keySentinel), std::string::npos) << rawValue(selection);
        EXPECT_EQ(pack.find(environmentSentinel), std::string::npos) << rawValue(selection);
        EXPECT_EQ(model->supportStatus()->find(keySentinel), std::string::npos);
    }
    // The event log is checked once after all five runs, because they all append to the one file
    // in the shared workspace.
    const fs::path events = workspace / "cache/support/events.jsonl";
    ASSERT_TRUE(fs::exists(events));
    EXPECT_EQ(velto::testing::readFile(events).find(keySentinel), std::string::npos);
}

// In the diagnostics step the primary action is titled for generation, and performing it produces
// a pack.
TEST(SupportPack, TheToolbarRunsTheSupportPackInTheDiagnosticsStep) {
    SupportHarness world;
    world.settings.workspacePath = world.makeWorkspace().string();
    auto model = world.makeModel();
    model->setFlowStep(SupportFlowStep::diagnostics);
    EXPECT_EQ(model->primaryStepActionTitle(), "Generate Support Pack");
    ASSERT_TRUE(waitFor(model->performPrimaryStepAction()));
    EXPECT_TRUE(model->generatedSupportPackPath());
}

}  // namespace
}  // namespace velto::app
