/*
 * Tests SupportModel's state and actions: the starting form, routes and context that set the step,
 * category and surface, prefilling the workspace, commands reading settings at each use, the
 * primary action per step, opens that fail, warning statuses and change notifications. Each test
 * builds a SupportHarness and a model. QSignalSpy counts changed, StatusRecorder keeps the order
 * of statuses, and the fake file opener is set to open, fail, or fail late.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

#include "app/model/support/SupportModel.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

using testing::StatusRecorder;
using testing::SupportHarness;
using testing::waitFor;

// The scenario title follows from the category and surface, here core and app.
TEST(SupportModel, StartsAtQuickFixForCoreInTheAppWithNothingFilledIn) {
    SupportHarness world;
    auto model = world.makeModel();
    EXPECT_EQ(model->flowStep(), SupportFlowStep::quickFix);
    EXPECT_EQ(model->category(), SupportCategory::core);
    EXPECT_EQ(model->surface(), SupportSurface::app);
    EXPECT_EQ(model->supportStatus(), std::nullopt);
    EXPECT_FALSE(model->supportStatusIsWarning());
    EXPECT_FALSE(model->isGeneratingSupportPack());
    EXPECT_EQ(model->generatedSupportPackPath(), std::nullopt);
    EXPECT_EQ(model->generatedCasefilePreview(), "Press \"Generate Casefile\" to preview markdown.");
    EXPECT_EQ(model->generatedCasefileFileName(), "");
    EXPECT_EQ(model->savedCasefilePath(), std::nullopt);
    EXPECT_EQ(model->supportCase(), SupportCase{});
    EXPECT_EQ(model->supportCase().severity, CaseSeverity::medium);
    EXPECT_EQ(model->supportCase().reproducibility, CaseReproducibility::always);
    EXPECT_EQ(model->scenario().title, "Core / App Runtime");
}

// The context is read by key. "billing" names no category, so the category stays core, and the
// extra key is ignored. The form and the status survive, and the whole apply emits changed once,
// though two values change.
TEST(SupportModel, ARouteSwitchesStepCategoryAndSurfaceAndNothingElse) {
    SupportHarness world;
    auto model = world.makeModel();
    model->setIssueSummary("kept");
    model->copyFallbackCLIPath();
    QSignalSpy changes(model.get(), &SupportModel::changed);

    model->applySupportContext(
        {{"support.step", std::string("escalation")}, {"support.category", std::string("billing")},
         {"support.surface", std::string("raycast")}, {"extra", std::int64_t{1}}});
    EXPECT_EQ(model->flowStep(), SupportFlowStep::escalation);
    EXPECT_EQ(model->category(), SupportCategory::core);
    EXPECT_EQ(model->surface(), SupportSurface::raycast);
    EXPECT_EQ(model->scenario().title, "Core / Raycast Runtime");
    EXPECT_EQ(model->supportCase().issueSummary, "kept");
    EXPECT_EQ(model->supportStatus(), "Fallback CLI path copied.");
    EXPECT_EQ(changes.count(), 1);

    // A step that names no step changes nothing.
    for (const UserInfo& info : {UserInfo{{"support.step", std::string("Diagnostics")}},
                                 UserInfo{{"support.step", std::string("quick-fix")}},
                                 UserInfo{{"support.step", std::int64_t{1}}}, UserInfo{}}) {
        model->applySupportContext(info);
    }
    EXPECT_EQ(model->flowStep(), SupportFlowStep::escalation);
    EXPECT_EQ(model->surface(), SupportSurface::raycast);
    EXPECT_EQ(changes.count(), 1);

    // applyRoute sets all three values at once but runs no action.
    model->applyRoute({SupportFlowStep::diagnostics, SupportCategory::extension, SupportSurface::cli});
    EXPECT_EQ(model->scenario().title, "Extension / CLI Bridge");
    EXPECT_EQ(model->flowStep(), SupportFlowStep::diagnostics);
    // No action runs.
    EXPECT_TRUE(world.fakes.fileOpener->urls.empty());
    EXPECT_FALSE(model->isGeneratingSupportPack());
}

// The prefill applies only while the typed path is blank after trimming. An empty optional does
// nothing, and "~/typed" counts as filled.
TEST(SupportModel, ThePrefillFillsOnlyABlankWorkspacePath) {
    SupportHarness world;
    auto model = world.makeModel();
    model->prefillWorkspacePath(std::nullopt);
    EXPECT_EQ(model->supportCase().workspacePath, "");
    model->prefillWorkspacePath("/ws/one");
    EXPECT_EQ(model->supportCase().workspacePath, "/ws/one");
    model->prefillWorkspacePath("/ws/two");
    EXPECT_EQ(model->supportCase().workspacePath, "/ws/one");

    model->setCaseWorkspacePath(" \n ");
    model->prefillWorkspacePath("/ws/three");
    EXPECT_EQ(model->supportCase().workspacePath, "/ws/three");
    model->setCaseWorkspacePath("~/typed");
    model->prefillWorkspacePath("/ws/four");
    EXPECT_EQ(model->supportCase().workspacePath, "~/typed");
}

TEST(SupportModel, TheCommandsFollowTheApplicationsWorkspaceAtEachUse) {
    SupportHarness world;
    auto model = world.makeModel();
    // Settings are read at each call, so a change made after makeModel shows up without any
    // notification.
    EXPECT_EQ(model->workspacePathForCommands(), "<workspace-path>");
    world.settings.workspacePath = "/ws/app";
    EXPECT_EQ(model->workspacePathForCommands(), "/ws/app");
    model->setCaseWorkspacePath("~/case");
    // The typed path wins, and "~" expands to the harness HOME under world.dir.
    EXPECT_EQ(model->workspacePathForCommands(), (world.dir / "home/case").string());
    // No velto is on PATH in this world, so the bundled path is preferred.
    EXPECT_EQ(model->preferredCommand(), world.options.bundledCLIPath);
}

TEST(SupportModel, ThePrimaryActionPerStep) {
    SupportHarness world;
    auto model = world.makeModel();
    EXPECT_EQ(model->primaryStepActionTitle(), "Run Quick Fix");
    EXPECT_TRUE(model->isPrimaryStepActionEnabled());
    // The quick fix opens the support page; its status is set once the open is answered.
    ASSERT_TRUE(waitFor(model->performPrimaryStepAction()));
    EXPECT_EQ(model->supportStatus(), "Opened https://velto.app/support.");

    model->setFlowStep(SupportFlowStep::diagnostics);
    EXPECT_EQ(model->primaryStepActionTitle(), "Generate Support Pack");
    EXPECT_TRUE(model->isPrimaryStepActionEnabled());

    model->setFlowStep(SupportFlowStep::escalation);
    EXPECT_EQ(model->primaryStepActionTitle(), "Generate Casefile");
    EXPECT_TRUE(model->isPrimaryStepActionEnabled());
    // At once, without waiting for the event loop.
    EXPECT_TRUE(model->performPrimaryStepAction().isFinished());
    EXPECT_EQ(model->generatedCasefileFileName(), "support-case-2024-05-02-untitled-issue.velto.case.md");
}

// An address the opener could not take, one it took and then failed on (xdg-open ends with
// status 4 when no application opens it), and one it failed on only after its grace, heard
// as opened first and then as not opened: none ends reported as opened, and the quick fix,
// finished at the first answer, takes the second without harm.
TEST(SupportModel, AnAddressNoApplicationOpenedIsNotReportedAsOpened) {
    struct Case {
        const char* name;
        bool handedOver;
        bool failsLate;
    };
    for (const Case& c : {Case{"not handed over", false, false}, Case{"failed at once", true, false},
                          Case{"failed after the grace", true, true}}) {
        SCOPED_TRACE(c.name);
        SupportHarness world;
        // The three flags pick the case: whether the address is handed over at all, and whether
        // the failure comes at once or after the grace.
        world.fakes.fileOpener->opens = c.handedOver;
        world.fakes.fileOpener->succeeds = false;
        world.fakes.fileOpener->failsLate = c.failsLate;
        auto model = world.makeModel();
        StatusRecorder recorder(*model);
        ASSERT_TRUE(waitFor(model->runQuickFix()));
        EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://velto.app/support"});
        const std::string failed = "Quick fix failed: could not open https://velto.app/support.";
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->supportStatus() == failed; }, 5000))
            << model->supportStatus().value_or("(none)");
        EXPECT_TRUE(model->supportStatusIsWarning());
        // Only the late failure shows "opened" first, then replaces it with the failure.
        if (c.failsLate) {
            EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"Opened https://velto.app/support.", failed}));
        }

        // Mail fails on the same opener: a second URL is handed over, and the status says the
        // client could not be opened.
        model->setIssueSummary("Palette stays empty");
        model->setCaseSteps("Open the palette");
        model->openSupportEmail();
        EXPECT_EQ(world.fakes.fileOpener->urls.size(), 2u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->supportStatus() == "Unable to open email client."; }, 5000))
            << model->supportStatus().value_or("(none)");
    }
}

// A status is a warning when it contains "failed" in any letter case; "Unable to open" does not
// count, and an empty status is not a warning.
TEST(SupportModel, AStatusIsAWarningWhenItSaysSomethingFailed) {
    struct Case {
        const char* status;
        bool warning;
    };
    const Case cases[] = {
        {"Quick fix failed: invalid URL.", true},
        {"Casefile save failed: set a workspace path first.", true},
        {"Support pack generation FAILED.", true},
        {"Running workspace reindex...", false},
        {"Unable to open email client.", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWarningStatus(c.status), c.warning) << c.status;

    SupportHarness world;
    auto model = world.makeModel();
    // A save with no workspace fails, and the model's flag follows the failure status.
    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    EXPECT_TRUE(model->supportStatusIsWarning());
}

// Setting a value it already holds emits nothing; each real change emits changed once.
TEST(SupportModel, ChangesAreAnnouncedOnlyWhenAValueChanges) {
    SupportHarness world;
    auto model = world.makeModel();
    QSignalSpy changes(model.get(), &SupportModel::changed);
    model->setFlowStep(SupportFlowStep::quickFix);
    model->setCategory(SupportCategory::core);
    model->setIssueSummary("");
    EXPECT_EQ(changes.count(), 0);
    model->setFlowStep(SupportFlowStep::escalation);
    model->setCaseSteps("1. open the palette");
    EXPECT_EQ(changes.count(), 2);
}

}  // namespace
}  // namespace velto::app
