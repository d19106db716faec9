/*
 * Tests the quick-fix path. SupportQuickFixScenario::resolve maps each category and surface pair
 * to a title, detail and action, and the model's runQuickFix carries out that action: it opens a
 * web address, rebuilds the workspace index, or links the bundled CLI and then reindexes.
 * StatusRecorder keeps every status in order, so tests can check the exact sequence each action
 * emits. Other tests cover the link install's statuses, reindex failures that keep the old index,
 * which workspace the reindex picks (typed, tilde-prefixed, missing) and addresses that are not
 * web addresses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/support/SupportModel.hpp"
#include "app/model/support/SupportQuickFix.hpp"
#include "support/SupportHarness.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::StatusRecorder;
using testing::SupportHarness;
using testing::waitFor;
using Kind = SupportQuickAction::Kind;
using C = SupportCategory;
using S = SupportSurface;

// Pins all twelve pairs, four categories by three surfaces. url is empty for every action that is
// not openURL, because the expected action is built from both kind and url.
TEST(SupportQuickFix, TheTwelveScenarios) {
    struct Row {
        C category;
        S surface;
        const char* title;
        const char* detail;
        Kind kind;
        const char* url;
    };
    const Row rows[] = {
        {C::core, S::app, "Core / App Runtime", "Check known issues and troubleshooting guide.", Kind::openURL,
         "https://velto.app/support"},
        {C::core, S::cli, "Core / CLI Runtime", "Rebuild the active workspace index and validate diagnostics output.",
         Kind::reindexWorkspace, ""},
        {C::core, S::raycast, "Core / Raycast Runtime", "Repair CLI path discoverability and force a workspace reindex.",
         Kind::installCLIAndReindex, ""},
        {C::data, S::app, "Data / Promptfile Parsing", "Review Promptfile header contract and rerun diagnostics.",
         Kind::openURL, "https://velto.app/promptfile"},
        {C::data, S::cli, "Data / CLI Validation", "Reindex and rerun doctor before probing specific prompt ids.",
         Kind::reindexWorkspace, ""},
        {C::data, S::raycast, "Data / Raycast Index", "Most Raycast data failures are stale index or stale CLI path.",
         Kind::installCLIAndReindex, ""},
        {C::sharing, S::app, "Sharing / App Flow",
         "Validate sharing preconditions before creating escalation artifacts.", Kind::openURL,
         "https://velto.app/sharing"},
        {C::sharing, S::cli, "Sharing / CLI Context", "Use diagnostics first, then narrow to specific prompt metadata.",
         Kind::reindexWorkspace, ""},
        {C::sharing, S::raycast, "Sharing / Raycast Bridge",
         "Repair CLI detection and workspace index before reporting sharing issues.", Kind::installCLIAndReindex, ""},
        {C::extension, S::app, "Extension / Host App", "Confirm build version and extension compatibility signals.",
         Kind::openURL, "https://velto.app/download#changelog"},
        {C::extension, S::cli, "Extension / CLI Bridge", "Install a stable CLI path and refresh index metadata.",
         Kind::installCLIAndReindex, ""},
        {C::extension, S::raycast, "Extension / Raycast",
         "Re-establish CLI path and index coherence for Raycast commands.", Kind::installCLIAndReindex, ""},
    };
    // The title goes into each failure message, so a mismatch points at its row.
    for (const Row& row : rows) {
        const auto scenario = SupportQuickFixScenario::resolve(row.category, row.surface);
        EXPECT_EQ(scenario.title, row.title);
        EXPECT_EQ(scenario.detail, row.detail) << row.title;
        EXPECT_EQ(scenario.action, (SupportQuickAction{row.kind, row.url})) << row.title;
    }
}

// What running every scenario's quick fix does to the world, row by row.
TEST(SupportQuickFix, EveryScenarioRunsItsAction) {
    // A fresh harness per pair keeps a link or index from one run out of the next. The bundled CLI
    // is written as an executable so that the link step can succeed.
    for (const C category : allSupportCategories) {
        for (const S surface : allSupportSurfaces) {
            SupportHarness world;
            SupportHarness::writeExecutable(world.options.bundledCLIPath);
            const fs::path workspace = world.makeWorkspace();
            world.settings.workspacePath = workspace.string();
            auto model = world.makeModel();
            StatusRecorder recorder(*model);
            model->setCategory(category);
            model->setSurface(surface);
            ASSERT_TRUE(waitFor(model->runQuickFix()));

            const auto scenario = SupportQuickFixScenario::resolve(category, surface);
            const fs::path link = *world.options.cliLinkTargetPath;
            // Records whether the link and the index exist, so each action kind can check that it
            // made only what it should.
            const bool linked = fs::is_symlink(link);
            const bool indexed = fs::exists(workspace / "cache/index.v1.json");
            SCOPED_TRACE(scenario.title);
            // openURL opens exactly its one address with one status and creates neither link nor
            // index. reindexWorkspace emits two statuses and builds the index without linking.
            // installCLIAndReindex emits three statuses in order, links to the bundled CLI and
            // builds the index.
            switch (scenario.action.kind) {
                case Kind::openURL:
                    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{scenario.action.url});
                    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"Opened " + scenario.action.url + "."});
                    EXPECT_FALSE(linked);
                    EXPECT_FALSE(indexed);
                    break;
                case Kind::reindexWorkspace:
                    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"Running workspace reindex...",
                                                                           "Quick fix complete: workspace index rebuilt."}));
                    EXPECT_FALSE(linked);
                    EXPECT_TRUE(indexed);
                    break;
                case Kind::installCLIAndReindex:
                    EXPECT_EQ(recorder.statuses,
                              (std::vector<std::string>{"CLI alias installed at " + link.string() + ".",
                                                        "Running workspace reindex...",
                                                        "Quick fix complete: workspace index rebuilt."}));
                    EXPECT_TRUE(linked);
                    EXPECT_EQ(fs::read_symlink(link), world.options.bundledCLIPath);
                    EXPECT_TRUE(indexed);
                    break;
            }
            // No quick-fix action copies anything to the clipboard.
            EXPECT_TRUE(world.fakes.clipboard->copies.empty());
        }
    }
}

// runQuickFix starts with the default category, which is changed before the wait. The address
// opened is the sharing one, so the scenario is resolved when the task runs; with the default
// surface, sharing resolves to an openURL action.
TEST(SupportQuickFix, TheFixReadsCategoryAndSurfaceWhenItRunsNotWhenAskedFor) {
    SupportHarness world;
    auto model = world.makeModel();
    const auto done = model->runQuickFix();
    model->setCategory(C::sharing);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://velto.app/sharing"});
    EXPECT_EQ(model->supportStatus(), "Opened https://velto.app/sharing.");
}

// An empty string, plain text and a mailto address all get the same failure status, and the fake
// opener receives no address at all.
TEST(SupportQuickFix, AnAddressThatIsNoWebAddressIsReportedAndNotOpened) {
    SupportHarness world;
    auto model = world.makeModel();
    for (const char* url : {"", "not a url", "mailto:someone@example.com"}) {
        ASSERT_TRUE(waitFor(model->executeQuickFix(SupportQuickAction{Kind::openURL, url})));
        EXPECT_EQ(model->supportStatus(), "Quick fix failed: invalid URL.") << url;
    }
    EXPECT_TRUE(world.fakes.fileOpener->urls.empty());
}

// Without any workspace, the cli surface fails at once with a single status.
TEST(SupportQuickFix, WithoutAWorkspaceNothingIsIndexedAndARaycastFixStillTriesTheLinkFirst) {
    SupportHarness world;
    SupportHarness::writeExecutable(world.options.bundledCLIPath);
    auto model = world.makeModel();
    StatusRecorder recorder(*model);

    model->setSurface(S::cli);
    ASSERT_TRUE(waitFor(model->runQuickFix()));
    EXPECT_EQ(recorder.statuses, std::vector<std::string>{"Quick fix failed: set a workspace path first."});

    // The raycast surface still installs the link before the reindex fails, so the recorder now
    // holds three statuses, the last repeating the workspace refusal.
    model->setSurface(S::raycast);
    ASSERT_TRUE(waitFor(model->runQuickFix()));
    EXPECT_EQ(recorder.statuses,
              (std::vector<std::string>{"Quick fix failed: set a workspace path first.",
                                        "CLI alias installed at " + *world.options.cliLinkTargetPath + ".",
                                        "Quick fix failed: set a workspace path first."}));
    // No folder named after the placeholder string is made under the harness folder.
    EXPECT_FALSE(fs::exists(world.dir / "<workspace-path>"));
}

TEST(SupportQuickFix, ReindexFailuresReportTheLibrarysErrorAndKeepTheOldIndex) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    model->setSurface(S::cli);

    // A Promptfile that does not parse fails the whole build; the earlier index stays.
    velto::testing::writeFile(workspace / "cache/index.v1.json", "earlier index");
    velto::testing::writeFile(workspace / "broken.velto.md", "---\ntitle: [unclosed\n---\nBody\n");
    std::string parseError;
    // Gets the expected message by running the library Indexer directly on the same workspace, so
    // the test matches whatever text that parse error carries.
    try {
        Indexer(Workspace(workspace)).buildIndex();
    } catch (const std::exception& error) {
        parseError = error.what();
    }
    ASSERT_FALSE(parseError.empty());
    ASSERT_TRUE(waitFor(model->runQuickFix()));
    // The quick fix reports the library's message after its prefix, and the earlier index file
    // keeps its contents.
    EXPECT_EQ(model->supportStatus(), "Quick fix failed: " + parseError);
    EXPECT_EQ(velto::testing::readFile(workspace / "cache/index.v1.json"), "earlier index");

    // A file where the cache folder belongs: the write fails.
    fs::remove(workspace / "broken.velto.md");
    fs::remove_all(workspace / "cache");
    velto::testing::writeFile(workspace / "cache", "in the way");
    ASSERT_TRUE(waitFor(model->runQuickFix()));
    ASSERT_TRUE(model->supportStatus());
    // Only the prefix and the word cache are checked, since the exact wording comes from the
    // filesystem error.
    EXPECT_EQ(model->supportStatus()->rfind("Quick fix failed: ", 0), 0u) << *model->supportStatus();
    EXPECT_NE(model->supportStatus()->find("cache"), std::string::npos) << *model->supportStatus();
}

// A typed path to a folder that does not exist is reindexed anyway; the index file appears inside
// it, so the folder is created.
TEST(SupportQuickFix, AWorkspaceFolderThatDoesNotExistGetsAnEmptyIndex) {
    SupportHarness world;
    const fs::path missing = world.dir / "not-yet";
    auto model = world.makeModel();
    model->setCaseWorkspacePath(missing.string());
    ASSERT_TRUE(waitFor(model->runWorkspaceReindex()));
    EXPECT_EQ(model->supportStatus(), "Quick fix complete: workspace index rebuilt.");
    EXPECT_TRUE(fs::exists(missing / "cache/index.v1.json"));
}

// The application's workspace, once gone (moved away, or a file in its place), is not made
// again by the reindex, whether the case's path was left blank or holds it as prefilled.
TEST(SupportQuickFix, TheApplicationsWorkspaceGoneIsNotMadeAgain) {
    struct Case {
        const char* name;
        bool prefilled;
        bool fileInItsPlace;
    };
    // Covers both ways the folder can be gone: settings only with the folder moved, and the case
    // prefilled with a plain file put in the folder's place.
    for (const Case c : {Case{"left blank, moved away", false, false}, Case{"prefilled, a file in its place", true, true}}) {
        SCOPED_TRACE(c.name);
        SupportHarness world;
        const fs::path workspace = world.makeWorkspace();
        world.settings.workspacePath = workspace.string();
        auto model = world.makeModel();
        if (c.prefilled) model->prefillWorkspacePath(workspace.string());
        fs::rename(workspace, world.dir / "moved");
        if (c.fileInItsPlace) velto::testing::writeFile(workspace, "x\n");
        // The recorder starts after the setup, so only the quick-fix statuses are captured.
        StatusRecorder recorder(*model);

        // Both surfaces that reindex get the same refusal. The path keeps its state, either absent
        // or the file, and the moved copy never gains a cache.
        for (S surface : {S::cli, S::raycast}) {
            model->setSurface(surface);
            ASSERT_TRUE(waitFor(model->runQuickFix()));
            EXPECT_EQ(recorder.statuses.back(),
                      "Quick fix failed: The workspace folder '" + workspace.string() +
                          "' is missing (moved, deleted or not mounted). Velto lists its prompts again once it is "
                          "back.");
            EXPECT_EQ(fs::is_regular_file(workspace), c.fileInItsPlace);
            EXPECT_EQ(fs::exists(workspace), c.fileInItsPlace);
        }
        EXPECT_FALSE(fs::exists(world.dir / "moved/cache"));
    }
}

// The typed path has surrounding spaces and a leading tilde. It is trimmed and expanded to the
// harness's home/typed workspace, and only that one is indexed, not the application's workspace.
TEST(SupportQuickFix, TheReindexUsesTheTypedWorkspaceWithItsTildeExpanded) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace("home/typed");
    world.settings.workspacePath = world.makeWorkspace("app-workspace").string();
    auto model = world.makeModel();
    model->setCaseWorkspacePath(" ~/typed ");
    ASSERT_TRUE(waitFor(model->runWorkspaceReindex()));
    EXPECT_TRUE(fs::exists(workspace / "cache/index.v1.json"));
    EXPECT_FALSE(fs::exists(world.dir / "app-workspace/cache/index.v1.json"));
}

TEST(SupportQuickFix, LinkStatuses) {
    SupportHarness world;
    auto model = world.makeModel();
    const std::string source = world.options.bundledCLIPath;
    const std::string target = *world.options.cliLinkTargetPath;

    // Before the bundled binary exists, the install fails with the source path in the message, and
    // the target's parent folder is not created.
    model->installCLIAlias();
    EXPECT_EQ(model->supportStatus(), "CLI alias install failed: Velto CLI source binary not found at " + source + ".");
    EXPECT_FALSE(fs::exists(fs::path(target).parent_path()));

    SupportHarness::writeExecutable(source);
    model->installCLIAlias();
    EXPECT_EQ(model->supportStatus(), "CLI alias installed at " + target + ".");
    const auto linkedAt = fs::symlink_status(target);
    // A second install finds its own link, reports it as already available, and leaves the link's
    // type and destination as they were.
    model->installCLIAlias();
    EXPECT_EQ(model->supportStatus(), "CLI alias already available at " + target + ".");
    EXPECT_EQ(fs::symlink_status(target).type(), linkedAt.type());
    EXPECT_EQ(fs::read_symlink(target), source);

    // Something else at the target is left alone: the window never forces.
    fs::remove(target);
    velto::testing::writeFile(target, "someone else's");
    model->installCLIAlias();
    EXPECT_EQ(model->supportStatus(),
              "CLI alias install failed: Target already exists at " + target + ". Use --force to replace it.");
    EXPECT_EQ(velto::testing::readFile(target), "someone else's");
}

}  // namespace
}  // namespace velto::app
