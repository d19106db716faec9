#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>

#include "app/model/Routing.hpp"
#include "app/model/SheetContexts.hpp"
#include "app/model/palette/PaletteCommands.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "support/AppStateHarness.hpp"
#include "support/PaletteFixture.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::makePrompt;
using testing::promptfileText;

// A Promptfile of this number and title whose body is `body`.
std::string promptfileWithBody(int number, std::string_view title, std::string_view body) {
    const std::string text = promptfileText(number, title);
    return text.substr(0, text.rfind("---\n") + 4) + std::string(body) + "\n";
}

TEST(PaletteKeyTable, EffectsByKeyAndPlace) {
    using enum PaletteKeyTarget;
    using Effect = std::optional<PaletteKeyEffect>;
    const PaletteModifiers ctrl{.ctrl = true};
    struct Case {
        PaletteKeyPress press;
        PaletteKeyTarget target;
        Effect expected;
    };
    for (const Case& c : {
             Case{{PaletteKey::up, {}, {}}, searchField, PaletteKeyAction::moveUp},
             Case{{PaletteKey::down, {}, {}}, list, PaletteKeyAction::moveDown},
             Case{{PaletteKey::left, {}, {}}, list, PaletteKeyAction::none},
             Case{{PaletteKey::right, {}, {}}, searchField, std::nullopt},
             Case{{PaletteKey::enter, {}, {}}, list, PaletteCommand::run},
             Case{{PaletteKey::enter, {}, {}}, searchFieldWithSelection, PaletteKeyAction::submit},
             Case{{PaletteKey::escape, {}, {}}, searchField, PaletteKeyAction::dismiss},
             // Ctrl+R is kept whether or not there is a workspace to reload.
             Case{{PaletteKey::other, "r", ctrl}, list, PaletteCommand::reload},
             Case{{PaletteKey::other, "r", {.ctrl = true, .alt = true}}, list, std::nullopt},
             Case{{PaletteKey::other, "c", ctrl}, searchField, PaletteCommand::copy},
             Case{{PaletteKey::other, "c", ctrl}, searchFieldWithSelection, std::nullopt},
             Case{{PaletteKey::other, "e", ctrl}, searchFieldWithSelection, PaletteCommand::edit},
             Case{{PaletteKey::other, "n", ctrl}, list, PaletteCommand::newPrompt},
             Case{{PaletteKey::other, "n", {}}, searchField, std::nullopt},
         }) {
        EXPECT_EQ(paletteKeyEffect(c.press, c.target), c.expected)
            << static_cast<int>(c.press.key) << " '" << c.press.character << "' " << static_cast<int>(c.target);
    }
}

class PaletteModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.setLoad({
            makePrompt({.id = "a", .title = "Alpha", .tags = {"writing"}, .body = "Body of {{a}}"}),
            makePrompt({.id = "b", .title = "Beta", .tags = {"code"}, .body = "Body B"}),
            makePrompt({.id = "c", .title = "Gamma", .tags = {"writing"}, .body = "Body C"}),
        });
        fixture.load();
    }

    PaletteModel& model() {
        if (!model_) {
            model_ = std::make_unique<PaletteModel>(fixture.context());
            model_->appear();
        }
        return *model_;
    }

    std::optional<std::string> stateSelection() const {
        const auto& selected = fixture.state->selectedPrompt();
        return selected ? std::optional<std::string>(selected->id) : std::nullopt;
    }

    static PaletteKeyPress key(PaletteKey which) { return PaletteKeyPress{which, {}, {}}; }

    // Writes a Promptfile for each title ("<n>.velto.md", numbered from 1) and loads the
    // prompts as the loader reads them.
    std::vector<PromptDocument> loadWritten(const std::vector<std::string>& titles) {
        std::vector<PromptDocument> prompts;
        for (std::size_t i = 0; i < titles.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            const fs::path path =
                fixture.workspace.write(std::to_string(number) + ".velto.md", promptfileText(number, titles[i]));
            prompts.push_back(PromptfileParser().parseAt(path));
        }
        fixture.setLoad(prompts);
        fixture.load();
        return prompts;
    }

    std::vector<std::string>& copies() { return fixture.services.clipboard->copies; }
    bool awaitCopies(std::size_t count) {
        return QTest::qWaitFor([&] { return copies().size() == count; }, 10000);
    }

    static PaletteKeyPress ctrl(std::string letter, PaletteModifiers more = {}) {
        more.ctrl = true;
        return PaletteKeyPress{PaletteKey::other, std::move(letter), more};
    }

    testing::PaletteFixture fixture;
    std::unique_ptr<PaletteModel> model_;
};

TEST_F(PaletteModelTest, AppearingSelectsTheFirstRowAndPublishesIt) {
    EXPECT_EQ(model().selectedPromptId(), "a");
    EXPECT_EQ(stateSelection(), "a");
    EXPECT_TRUE(model().isEnabled(PaletteCommand::run));
}

TEST_F(PaletteModelTest, AQueryHidingTheSelectionMovesItToTheFirstRowAndNoMatchClearsIt) {
    model().moveSelection(+1);
    EXPECT_EQ(model().selectedPromptId(), "b");
    EXPECT_EQ(stateSelection(), "b");

    model().setSearchText("writing");
    EXPECT_EQ(model().shownCount(), 2u);
    EXPECT_EQ(model().selectedPromptId(), "a");
    EXPECT_EQ(stateSelection(), "a");

    model().setSearchText("nothing like it");
    EXPECT_EQ(model().selectedPromptId(), std::nullopt);
    EXPECT_EQ(stateSelection(), std::nullopt);
    for (const auto command : {PaletteCommand::run, PaletteCommand::copy, PaletteCommand::edit}) {
        EXPECT_FALSE(model().isEnabled(command));
    }
    EXPECT_TRUE(model().isEnabled(PaletteCommand::newPrompt));
    EXPECT_TRUE(model().isEnabled(PaletteCommand::reload));
}

TEST_F(PaletteModelTest, AQueryKeepingTheSelectionShownKeepsIt) {
    model().moveSelection(+2);
    model().setSearchText("writing");
    EXPECT_EQ(model().selectedPromptId(), "c");
    EXPECT_EQ(model().currentRow(), 1u);
}

TEST_F(PaletteModelTest, UpAndDownStopAtTheEnds) {
    model().moveSelection(-1);
    EXPECT_EQ(model().selectedPromptId(), "a");
    model().handleKey(key(PaletteKey::down), PaletteKeyTarget::searchField);
    model().handleKey(key(PaletteKey::down), PaletteKeyTarget::list);
    model().handleKey(key(PaletteKey::down), PaletteKeyTarget::list);
    EXPECT_EQ(model().selectedPromptId(), "c");
    EXPECT_TRUE(model().handleKey(key(PaletteKey::up), PaletteKeyTarget::list));
    EXPECT_EQ(model().selectedPromptId(), "b");
}

TEST_F(PaletteModelTest, AReloadWithTheSameIdsInTheSameOrderDoesNotSynchroniseAgain) {
    model().moveSelection(+1);
    QSignalSpy resets(&model(), &PaletteModel::shownPromptsReset);
    QSignalSpy updates(&model(), &PaletteModel::shownPromptsUpdated);
    fixture.setLoad({
        makePrompt({.id = "a", .title = "Alpha"}),
        makePrompt({.id = "b", .title = "Beta, reloaded"}),
        makePrompt({.id = "c", .title = "Gamma"}),
    });
    fixture.load();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(model().selectedPromptId(), "b");
    // AppState keeps the copy it had; the current prompt is already the reloaded one.
    EXPECT_EQ(fixture.state->selectedPrompt()->title, "Beta");
    ASSERT_NE(model().currentPrompt(), nullptr);
    EXPECT_EQ(model().currentPrompt()->title, "Beta, reloaded");
}

TEST_F(PaletteModelTest, AReloadThatChangesTheIdsKeepsAStillShownSelectionWithTheReloadedCopy) {
    model().moveSelection(+1);
    QSignalSpy resets(&model(), &PaletteModel::shownPromptsReset);
    fixture.setLoad({makePrompt({.id = "b", .title = "Beta, reloaded"}), makePrompt({.id = "d", .title = "Delta"})});
    fixture.load();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model().selectedPromptId(), "b");
    EXPECT_EQ(fixture.state->selectedPrompt()->title, "Beta, reloaded");

    fixture.setLoad({makePrompt({.id = "d", .title = "Delta"})});
    fixture.load();
    EXPECT_EQ(model().selectedPromptId(), "d");
    EXPECT_EQ(stateSelection(), "d");
}

TEST_F(PaletteModelTest, OpenPromptOnAnEmptyListLoadsFirst) {
    testing::PaletteFixture empty;
    empty.setLoad({makePrompt({.id = "x", .title = "X"}), makePrompt({.id = "y", .title = "Y"})});
    PaletteModel palette(empty.context());
    palette.appear();
    ASSERT_TRUE(empty.state->prompts().empty());
    testing::awaitFuture(palette.openPrompt("y"));
    EXPECT_EQ(empty.loads(), 1);
    ASSERT_TRUE(palette.activeSheet().has_value());
    EXPECT_EQ(palette.activeSheet()->id(), "run-y");
    EXPECT_EQ(palette.selectedPromptId(), "y");
    EXPECT_EQ(empty.state->selectedPrompt()->id, "y");

    // With prompts loaded, no further load; an unknown id changes nothing.
    testing::awaitFuture(palette.openPrompt("unknown"));
    EXPECT_EQ(empty.loads(), 1);
    EXPECT_EQ(palette.activeSheet()->id(), "run-y");
}

TEST_F(PaletteModelTest, AnUnknownIdOnAnEmptyListStillLoadsOnce) {
    testing::PaletteFixture empty;
    PaletteModel palette(empty.context());
    testing::awaitFuture(palette.openPrompt("nope"));
    EXPECT_EQ(empty.loads(), 1);
    EXPECT_FALSE(palette.activeSheet().has_value());
}

TEST_F(PaletteModelTest, AHiddenPromptOpenedByIdGetsItsSheetWhileAppStateSelectsNothing) {
    model().setSearchText("Alpha");
    ASSERT_EQ(model().shownCount(), 1u);
    testing::awaitFuture(model().openPrompt("b"));
    ASSERT_TRUE(model().activeSheet().has_value());
    EXPECT_EQ(model().activeSheet()->id(), "run-b");
    EXPECT_EQ(model().activeSheet()->prompt()->body, "Body B");
    EXPECT_EQ(model().selectedPromptId(), "b");
    EXPECT_EQ(stateSelection(), std::nullopt);
    EXPECT_EQ(model().searchText(), "Alpha");
}

TEST_F(PaletteModelTest, ASheetOfAnotherIdentityReplacesTheShownOneAndTheSameIdentityStays) {
    QSignalSpy sheets(&model(), &PaletteModel::activeSheetChanged);
    model().runSelectedPrompt();
    EXPECT_EQ(sheets.count(), 1);
    testing::awaitFuture(model().openPrompt("a"));
    EXPECT_EQ(sheets.count(), 1);
    testing::awaitFuture(model().openPrompt("c"));
    EXPECT_EQ(sheets.count(), 2);
    EXPECT_EQ(model().activeSheet()->id(), "run-c");
    model().newPrompt();
    EXPECT_EQ(model().activeSheet()->id(), "new");
    model().sheetDismissed();
    EXPECT_FALSE(model().activeSheet().has_value());
    EXPECT_EQ(sheets.count(), 4);
}

TEST_F(PaletteModelTest, CtrlCCopiesTheTemplateBodyAndOtherModifiersPassOn) {
    const auto prompts = loadWritten({"Alpha"});
    EXPECT_TRUE(model().handleKey(ctrl("c"), PaletteKeyTarget::list));
    ASSERT_TRUE(awaitCopies(1));
    EXPECT_TRUE(model().handleKey(ctrl("C", {.capsLock = true}), PaletteKeyTarget::searchField));
    ASSERT_TRUE(awaitCopies(2));
    EXPECT_EQ(copies(), (std::vector<std::string>{"Body of Alpha.", "Body of Alpha."}));
    for (const PaletteModifiers more : {PaletteModifiers{.shift = true}, PaletteModifiers{.alt = true},
                                        PaletteModifiers{.meta = true}}) {
        EXPECT_FALSE(model().handleKey(ctrl("c", more), PaletteKeyTarget::list));
    }
    // Selected text in the search field is the field's to copy.
    EXPECT_FALSE(model().handleKey(ctrl("c"), PaletteKeyTarget::searchFieldWithSelection));
    // A letter without Ctrl goes on to the field.
    EXPECT_FALSE(model().handleKey(PaletteKeyPress{PaletteKey::other, "c", {}}, PaletteKeyTarget::searchField));
    EXPECT_EQ(fixture.services.clipboard->copies.size(), 2u);
}

TEST_F(PaletteModelTest, CtrlEOpensTheFileAndCtrlNAsksForTheNewPromptSheet) {
    EXPECT_TRUE(model().handleKey(ctrl("e"), PaletteKeyTarget::list));
    EXPECT_EQ(fixture.services.fileOpener->files, (std::vector<std::string>{"/nonexistent/a.velto.md"}));
    EXPECT_TRUE(model().handleKey(ctrl("n"), PaletteKeyTarget::searchField));
    EXPECT_EQ(model().activeSheet()->id(), "new");
}

// An editor that could not be started, or an opener that ended with a failure, is said over
// the list with the file's path, until the next edit opens it or the list is loaded again.
TEST_F(PaletteModelTest, AFileTheOpenerCouldNotOpenIsSaidWithItsPath) {
    fixture.services.fileOpener->succeeds = false;
    QSignalSpy changed(&model(), &PaletteModel::contentStateChanged);
    EXPECT_TRUE(model().handleKey(ctrl("e"), PaletteKeyTarget::list));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().contentState().notice.empty(); }, 5000));
    EXPECT_EQ(model().contentState().notice, "Could not open /nonexistent/a.velto.md.");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::list);
    EXPECT_GE(changed.count(), 1);

    fixture.services.fileOpener->succeeds = true;
    model().editSelectedPrompt();
    EXPECT_EQ(model().contentState().notice, "");
    QTest::qWait(50);
    EXPECT_EQ(model().contentState().notice, "");
    EXPECT_EQ(fixture.services.fileOpener->files.size(), 2u);
}

// A line about an action that failed ends with the person's next action, whatever it is:
// it must not stay on while other prompts are run and searches made.
TEST_F(PaletteModelTest, ALineAboutAFailedActionEndsWithTheNextAction) {
    const struct {
        const char* name;
        std::function<void(PaletteModel&)> act;
    } actions[] = {
        {"a search typed", [](PaletteModel& palette) { palette.setSearchText("alp"); }},
        {"a search from outside", [](PaletteModel& palette) { palette.search("gam"); }},
        {"the scope changed", [](PaletteModel& palette) { palette.setSearchScope(PromptSearchScope::tags); }},
        {"a prompt run", [](PaletteModel& palette) { palette.handleKey(key(PaletteKey::enter), PaletteKeyTarget::list); }},
        {"a prompt opened from outside", [this](PaletteModel&) {
             fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("b")}});
         }},
        {"a new prompt", [](PaletteModel& palette) { palette.handleKey(ctrl("n"), PaletteKeyTarget::list); }},
        {"a reload", [](PaletteModel& palette) { palette.handleKey(ctrl("r"), PaletteKeyTarget::list); }},
        {"Settings opened", [](PaletteModel& palette) { palette.perform(PaletteCommand::settings); }},
        {"a command from the tray", [this](PaletteModel&) {
             fixture.notifications.post(paletteCommand(PaletteCommand::run).request);
         }},
    };
    const std::string failure = "Could not open /nonexistent/a.velto.md.";
    // The list is loaded and nothing is queued: a load on its way would hide the line.
    const auto settled = [this] {
        fixture.scheduler.runDue();
        return QTest::qWaitFor([this] { return !fixture.state->isLoading(); }, 10000);
    };
    for (const auto& action : actions) {
        ASSERT_TRUE(settled());
        model().setSearchText({});
        model().setSearchScope(PromptSearchScope::all);
        model().sheetDismissed();
        model().setSelectedPromptId("a");
        fixture.services.fileOpener->succeeds = false;
        model().editSelectedPrompt();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().contentState().notice == failure; }, 5000)) << action.name;
        fixture.services.fileOpener->succeeds = true;
        action.act(model());
        ASSERT_TRUE(settled()) << action.name;
        EXPECT_EQ(model().contentState().kind, PaletteContentKind::list) << action.name;
        EXPECT_EQ(model().contentState().notice, "") << "after " << action.name;
        QTest::qWait(20);
    }
}

// An opener still running after its grace counts as opened, and may fail seconds later (no
// application takes the file): the palette that asked says so then, and once it has closed,
// the palette open now or the next one that opens.
TEST_F(PaletteModelTest, AnEditorThatFailsLateIsSaidByThePaletteThatAskedOrTheNextOne) {
    auto& opener = *fixture.services.fileOpener;
    opener.holds = true;
    const std::string failure = "Could not open /nonexistent/a.velto.md.";
    EXPECT_TRUE(model().handleKey(ctrl("e"), PaletteKeyTarget::list));
    ASSERT_EQ(opener.held.size(), 1u);
    opener.held[0](true);
    EXPECT_EQ(model().contentState().notice, "");
    opener.held[0](false);
    EXPECT_EQ(model().contentState().notice, failure);

    // Asked, then closed before the failure: the next palette says it, once.
    model().editSelectedPrompt();
    EXPECT_EQ(model().contentState().notice, "");
    ASSERT_EQ(opener.held.size(), 2u);
    opener.held[1](true);
    model_.reset();
    opener.held[1](false);
    EXPECT_EQ(model().contentState().notice, failure);
    model_.reset();
    EXPECT_EQ(model().contentState().notice, "");

    // Asked by a palette closed since, while this one is open.
    auto closing = std::make_unique<PaletteModel>(fixture.context());
    closing->appear();
    closing->editSelectedPrompt();
    ASSERT_EQ(opener.held.size(), 3u);
    closing.reset();
    opener.held[2](false);
    EXPECT_EQ(model().contentState().notice, failure);
}

// A way to share the prompt that fails (no file manager opened its folder), at once or
// seconds later, is said as the list's notice; once the palette has closed, by the next one.
TEST_F(PaletteModelTest, AShareThatFailsIsSaidByThePaletteThatAskedOrTheNextOne) {
    const auto prompts = loadWritten({"Alpha"});
    auto& presenter = *fixture.services.sharePresenter;
    const std::string failure = "Could not open " + fixture.workspace.path().string() + ".";
    presenter.failure = failure;
    testing::awaitFuture(model().sharePrompt(model().shownPrompt(0)));
    ASSERT_EQ(presenter.shared.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().contentState().notice == failure; }, 5000))
        << model().contentState().notice;

    presenter.failure.reset();
    testing::awaitFuture(model().sharePrompt(model().shownPrompt(0)));
    EXPECT_EQ(model().contentState().notice, "");
    ASSERT_EQ(presenter.failedCalls.size(), 2u);
    model_.reset();
    const std::string email = "Could not open an e-mail with " + prompts[0].filePath + " attached.";
    presenter.failedCalls[1](email);
    EXPECT_EQ(model().contentState().notice, email);
}

// What the state says of the index (a write that failed and is tried again, or in step
// again) is the list's notice, below a failure of the palette's own, and goes with it.
TEST_F(PaletteModelTest, TheIndexNoticeIsTheListsNotice) {
    QSignalSpy changes(&model(), &PaletteModel::contentStateChanged);
    const std::string notice = "The index could not be written: No space left on device (trying again in 1 s)";
    fixture.state->setIndexNotice(notice);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::list);
    EXPECT_EQ(model().contentState().notice, notice);
    testing::awaitFuture(model().openPrompt("unknown"));
    EXPECT_EQ(model().contentState().notice, "Prompt not found: unknown");
    model().search("a");
    model().search("");
    EXPECT_EQ(model().contentState().notice, notice);
    fixture.state->setIndexNotice(std::nullopt);
    EXPECT_EQ(model().contentState().notice, "");
}

// A workspace folder that went away empties the list and says why in the content state: a
// prompt asked for then is not said to be unknown.
TEST_F(PaletteModelTest, APromptAskedForWhileTheWorkspaceIsMissingIsNotSaidToBeUnknown) {
    model();
    fixture.setWorkspaceMissing();
    fixture.load();
    ASSERT_TRUE(fixture.state->isWorkspaceMissing());
    testing::awaitFuture(model().openPrompt("a"));
    const PaletteContentState content = model().contentState();
    EXPECT_EQ(content.kind, PaletteContentKind::loadError);
    EXPECT_EQ(content.message, fixture.state->loadErrorMessage().value_or(""));
    EXPECT_NE(content.message.find("is missing"), std::string::npos) << content.message;
    EXPECT_EQ(content.notice, "");
    EXPECT_FALSE(model().activeSheet());
}

TEST_F(PaletteModelTest, CtrlRStartsALoadAndCtrlAltRPassesOn) {
    const int before = fixture.loads();
    EXPECT_FALSE(model().handleKey(ctrl("r", {.alt = true}), PaletteKeyTarget::list));
    EXPECT_TRUE(model().handleKey(ctrl("r"), PaletteKeyTarget::list));
    // A quick load may already be over when the press returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.loads() == before + 1 && !fixture.state->isLoading(); }, 30000));
}

TEST_F(PaletteModelTest, ReturnInTheListFallsBackToAppStateButTheFieldNeedsASelectedRow) {
    model().setSearchText("nothing like it");
    fixture.state->setSelectedPrompt(makePrompt({.id = "z", .title = "Elsewhere"}));
    // The field's Return does nothing without a selected row, and is still consumed.
    EXPECT_TRUE(model().handleKey(key(PaletteKey::enter), PaletteKeyTarget::searchField));
    EXPECT_FALSE(model().activeSheet().has_value());
    EXPECT_FALSE(model().isEnabled(PaletteCommand::run));
    EXPECT_TRUE(model().handleKey(key(PaletteKey::enter), PaletteKeyTarget::list));
    ASSERT_TRUE(model().activeSheet().has_value());
    EXPECT_EQ(model().activeSheet()->id(), "run-z");
}

TEST_F(PaletteModelTest, ReturnWithNothingToRunIsConsumedAndDoesNothing) {
    model().setSearchText("nothing like it");
    EXPECT_TRUE(model().handleKey(key(PaletteKey::enter), PaletteKeyTarget::list));
    EXPECT_FALSE(model().activeSheet().has_value());
    // The arrows left and right move the field's cursor, and do nothing in the list.
    EXPECT_FALSE(model().handleKey(key(PaletteKey::left), PaletteKeyTarget::searchField));
    EXPECT_TRUE(model().handleKey(key(PaletteKey::right), PaletteKeyTarget::list));
}

TEST_F(PaletteModelTest, EscapeAsksToClose) {
    QSignalSpy dismiss(&model(), &PaletteModel::dismissRequested);
    EXPECT_TRUE(model().handleKey(key(PaletteKey::escape), PaletteKeyTarget::searchField));
    EXPECT_EQ(dismiss.count(), 1);
}

// A row's context menu: Share offers that row's prompt and leaves the selection; the others
// select the row first and act on it.
TEST_F(PaletteModelTest, ARowsCommandActsOnThatRowAndOnlyShareLeavesTheSelection) {
    const auto prompts = loadWritten({"Alpha", "Beta", "Gamma"});
    const auto& shared = fixture.services.sharePresenter->shared;
    model().perform(PaletteCommand::share, model().shownPrompt(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.size() == 1; }, 10000));
    EXPECT_EQ(shared[0], (std::vector<std::string>{prompts[2].filePath}));
    EXPECT_EQ(model().selectedPromptId(), prompts[0].id);

    model().perform(PaletteCommand::copy, model().shownPrompt(1));
    EXPECT_EQ(model().selectedPromptId(), prompts[1].id);
    ASSERT_TRUE(awaitCopies(1));
    EXPECT_EQ(copies(), (std::vector<std::string>{"Body of Beta."}));
    EXPECT_EQ(fixture.state->selectedPrompt()->id, prompts[1].id);

    // A prompt that has no file has nothing to share.
    PromptDocument fileless = prompts[0];
    fileless.filePath.clear();
    testing::awaitFuture(model().sharePrompt(fileless));
    EXPECT_EQ(shared.size(), 1u);
}

// Copy and Share use the file as it is now, as a run sheet does; the loaded prompt becomes
// what the file holds. A copy asked for lands also when the palette has closed meanwhile.
TEST_F(PaletteModelTest, CopyAndShareUseTheFileAsItIsNowAndTheListTakesIt) {
    const auto prompts = loadWritten({"Alpha", "Beta"});
    model();
    fixture.workspace.write("1.velto.md", promptfileWithBody(1, "Alpha edited", "COPY-FRESH body"));

    testing::awaitFuture(model().copySelectedPrompt());
    EXPECT_EQ(copies(), (std::vector<std::string>{"COPY-FRESH body"}));
    EXPECT_EQ(fixture.state->prompts()[0].title, "Alpha edited");
    EXPECT_EQ(fixture.state->selectedPrompt()->title, "Alpha edited");
    EXPECT_EQ(model().shownPrompt(0).body, "COPY-FRESH body");

    fixture.workspace.write("2.velto.md", promptfileWithBody(2, "Beta edited", "Beta body"));
    testing::awaitFuture(model().sharePrompt(model().shownPrompt(1)));
    EXPECT_EQ(fixture.services.sharePresenter->shared,
              (std::vector<std::vector<std::string>>{{prompts[1].filePath}}));
    EXPECT_EQ(fixture.state->prompts()[1].title, "Beta edited");

    fixture.workspace.write("1.velto.md", promptfileWithBody(1, "Alpha edited", "Fresher body"));
    const QFuture<void> copy = model().copySelectedPrompt();
    model_.reset();
    testing::awaitFuture(copy);
    EXPECT_EQ(copies().back(), "Fresher body");
}

// A file gone, broken or holding another prompt since the load: nothing is copied or shared,
// least of all the loaded text, and the list's notice says why until the next command.
TEST_F(PaletteModelTest, CopyAndShareOfAFileNoLongerThePromptsSayWhyAndUseNothing) {
    const auto prompts = loadWritten({"Alpha"});
    const fs::path file = prompts[0].filePath;
    struct Case {
        std::string what;
        std::function<void()> spoil;
        std::string reason;
    };
    for (const Case& c : {
             Case{"gone", [&] { fs::remove(file); }, "Cannot read '" + file.string() + "': No such file or directory"},
             Case{"broken", [&] { velto::testing::writeFile(file, "Notes without front matter\n"); },
                  "No YAML front matter found"},
             Case{"another prompt", [&] { velto::testing::writeFile(file, promptfileText(9, "Other")); },
                  "it now holds another prompt (id 00000000-0000-4000-8000-000000000009)"},
         }) {
        velto::testing::writeFile(file, promptfileText(1, "Alpha"));
        c.spoil();
        testing::awaitFuture(model().copySelectedPrompt());
        EXPECT_TRUE(copies().empty()) << c.what;
        const std::string notice = model().contentState().notice;
        EXPECT_EQ(notice.rfind("Cannot copy the Promptfile '" + file.string() + "' as it is on disk: ", 0), 0u)
            << c.what << ": " << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << c.what << ": " << notice;

        testing::awaitFuture(model().sharePrompt(prompts[0]));
        EXPECT_TRUE(fixture.services.sharePresenter->shared.empty()) << c.what;
        EXPECT_EQ(model().contentState().notice.rfind("Cannot share the Promptfile '" + file.string() + "'", 0), 0u)
            << c.what << ": " << model().contentState().notice;
        EXPECT_EQ(fixture.state->prompts()[0], prompts[0]) << c.what;
    }
    // The next command starts afresh.
    model().editSelectedPrompt();
    EXPECT_EQ(model().contentState().notice, "");
}

TEST_F(PaletteModelTest, AnswersItsRequestNotificationsOnly) {
    model();
    // The prompts here have no file: the copy says so.
    fixture.notifications.post("velto.requestCopySelectedPrompt");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model().contentState().notice.starts_with("Cannot copy the Promptfile '/nonexistent/a.velto.md'"); },
        10000))
        << model().contentState().notice;
    fixture.notifications.post("velto.requestEditSelectedPrompt");
    EXPECT_EQ(fixture.services.fileOpener->files.size(), 1u);
    fixture.notifications.post("velto.requestRunSelectedPrompt");
    EXPECT_EQ(model().activeSheet()->id(), "run-a");
    fixture.notifications.post("velto.requestNewPrompt");
    EXPECT_EQ(model().activeSheet()->id(), "new");

    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::int64_t{7}}});
    fixture.notifications.post(notification::requestRunPrompt, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(model().activeSheet()->id(), "new");
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("c")}});
    EXPECT_EQ(model().activeSheet()->id(), "run-c");

    // A reload asked for outside the palette (a menu, the desktop) is one load: the palette,
    // while it exists, adds none.
    const int loads = fixture.loads();
    AppContext context = fixture.context();
    performPaletteCommand(PaletteCommand::reload, context);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.loads() > loads && !fixture.state->isLoading(); }, 30000));
    QTest::qWait(20);
    EXPECT_EQ(fixture.loads(), loads + 1);
}

// A setting that could not be saved is said on the palette's line, over the list as over the
// other states, until a save of it succeeds; under the line that the file cannot be read now.
TEST_F(PaletteModelTest, ASettingThatCouldNotBeSavedIsOnTheLineWhateverTheListShows) {
    const std::filesystem::path file = fixture.config / "com.velto.app.json";
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    QSignalSpy content(&model(), &PaletteModel::contentStateChanged);
    ProviderSettingsState& provider = fixture.state->providerSettings();
    provider.setProviderSelection(LLMProviderSelection::ollama);
    provider.saveProviderSelection();
    const std::string failure = "Settings could not be read; using those last read, saving none\n"
                                "Could not save velto.provider: Cannot read the settings file '" +
                                file.string() + "': Is a directory";
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::list);
    EXPECT_EQ(model().contentState().notice, failure);
    EXPECT_GE(content.count(), 1);
    model().setSearchText("no such prompt");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::noResults);
    EXPECT_EQ(model().contentState().notice, failure);
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("gone")}});
    EXPECT_EQ(model().contentState().notice, failure + "\nPrompt not found: gone");

    std::filesystem::remove(file);
    provider.setProviderSelection(LLMProviderSelection::ollama);
    provider.saveProviderSelection();
    EXPECT_EQ(model().contentState().notice, "Prompt not found: gone");
}

// A settings file damaged while the application runs is said on the line of a palette that
// opens then, and of one open when the file is next read (a run reads it), as a file damaged
// at the start is; once the file reads again the line goes.
TEST_F(PaletteModelTest, ASettingsFileDamagedWhileRunningIsOnTheLineUntilItReadsAgain) {
    const std::string line = "Settings could not be read; using those last read, saving none";
    const std::string good = R"({"velto.workspacePath": ")" + fixture.workspace.path().string() + R"("})";
    fixture.config.write("com.velto.app.json", R"({"velto.workspacePath": )");
    EXPECT_EQ(model().contentState().notice, line);
    EXPECT_NE(model().contentState().noticeDetail.find("is damaged: parse error"), std::string::npos)
        << model().contentState().noticeDetail;

    QSignalSpy content(&model(), &PaletteModel::contentStateChanged);
    const RunSheetContext run = runSheetContext(fixture.context());
    fixture.config.write("com.velto.app.json", good);
    run.providerSettings();
    EXPECT_EQ(model().contentState().notice, "");
    EXPECT_GE(content.count(), 1);
    fixture.config.write("com.velto.app.json", "[]");
    run.providerSettings();
    EXPECT_EQ(model().contentState().notice, line);
}

TEST_F(PaletteModelTest, AnUnknownPromptAskedForSaysSoUntilTheSearchChangesOrAPromptOpens) {
    QSignalSpy content(&model(), &PaletteModel::contentStateChanged);
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("no-such-id")}});
    EXPECT_FALSE(model().activeSheet().has_value());
    EXPECT_EQ(model().contentState().notice, "Prompt not found: no-such-id");
    EXPECT_GE(content.size(), 1);

    // The id is echoed on one line and cut short.
    const std::string longId = "x\n" + std::string(300, 'y');
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", longId}});
    const std::string notice = model().contentState().notice;
    EXPECT_EQ(notice.rfind("Prompt not found: x y", 0), 0u) << notice;
    EXPECT_LT(notice.size(), 125u);
    EXPECT_EQ(notice.substr(notice.size() - 3), "\u2026");

    model().setSearchText("alp");
    EXPECT_EQ(model().contentState().notice, "");
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("gone")}});
    ASSERT_FALSE(model().contentState().notice.empty());
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("b")}});
    EXPECT_EQ(model().activeSheet()->id(), "run-b");
    EXPECT_EQ(model().contentState().notice, "");
}

TEST_F(PaletteModelTest, AGonePaletteHearsNothing) {
    model();
    model_.reset();
    fixture.notifications.post("velto.requestCopySelectedPrompt");
    fixture.notifications.post(notification::requestRunPrompt, {{"promptId", std::string("a")}});
    EXPECT_TRUE(fixture.services.clipboard->copies.empty());
}

TEST_F(PaletteModelTest, ContentFollowsTheStateAndTheSearch) {
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::list);
    // A failed reload keeps the list on screen.
    fixture.setLoadError("bad YAML");
    fixture.load();
    EXPECT_EQ(fixture.state->errorMessage(), "Failed to load prompts: bad YAML");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::list);
    // ... and says over it why it is not current.
    EXPECT_EQ(model().contentState().notice, "Failed to load prompts: bad YAML");
    model().setSearchText("nothing like it");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::loadError);
    EXPECT_EQ(model().contentState().message, "Failed to load prompts: bad YAML");

    EXPECT_EQ(model().contentState().notice, "");

    fixture.setLoad({});
    fixture.load();
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::noResults);
    model().setSearchText("   ");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::noResults);
    model().setSearchText("");
    EXPECT_EQ(model().contentState().kind, PaletteContentKind::noPrompts);
}

TEST_F(PaletteModelTest, ClearSearchBringsTheListBackWithItsFirstRowSelected) {
    model().setSearchText("zzz");
    const auto state = model().contentState();
    ASSERT_EQ(state.kind, PaletteContentKind::noResults);
    model().perform(state.actions.at(0));
    EXPECT_EQ(model().searchText(), "");
    EXPECT_EQ(model().shownCount(), 3u);
    EXPECT_EQ(model().selectedPromptId(), "a");
}

TEST_F(PaletteModelTest, SupportButtonsOpenTheSupportWindowThenSendTheRouteATenthOfASecondLater) {
    std::vector<std::pair<std::string, UserInfo>> posted;
    QObject observer;
    for (const auto name : {notification::requestOpenSupportWindow, notification::requestSupportContext}) {
        fixture.notifications.observe(name, &observer, [&posted, name](const UserInfo& info) {
            posted.emplace_back(std::string(name), info);
        });
    }
    model().setSearchText("zzz");
    model().perform(model().contentState().actions.at(2));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, notification::requestOpenSupportWindow);
    fixture.scheduler.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(posted.size(), 1u);
    fixture.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(SupportRouteContext::fromUserInfo(&posted[1].second),
              (SupportRouteContext{SupportFlowStep::diagnostics, SupportCategory::data, SupportSurface::app}));

    // The toolbar's Support sends no route.
    model().perform(PaletteCommand::support);
    fixture.scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].first, notification::requestOpenSupportWindow);
}

TEST_F(PaletteModelTest, SetWorkspaceAsksForAFolderAndSettingsOpensTheWindow) {
    model().perform(paletteContentState(false, false, std::nullopt, false, "").actions.at(0));
    EXPECT_EQ(fixture.services.workspaceSelector->asked, 1);
    model().perform(PaletteCommand::settings);
    EXPECT_EQ(fixture.services.settingsOpener->opened, 1);
}

TEST_F(PaletteModelTest, HoverIsReportedWithTheRowsItLeftAndEntered) {
    QSignalSpy hover(&model(), &PaletteModel::hoveredPromptChanged);
    model().setHoveredPromptId("b");
    model().setHoveredPromptId("c");
    model().setHoveredPromptId(std::nullopt);
    ASSERT_EQ(hover.count(), 3);
    EXPECT_EQ(hover.at(1).at(0).value<std::optional<std::size_t>>(), std::optional<std::size_t>(1));
    EXPECT_EQ(hover.at(1).at(1).value<std::optional<std::size_t>>(), std::optional<std::size_t>(2));
}

TEST_F(PaletteModelTest, ASearchFromOutsideFillsTheFieldAndSelectsTheFirstMatchForReturn) {
    // The user had moved down to Gamma, which the search still shows: Return runs the first
    // match all the same.
    model().setSelectedPromptId("c");
    QSignalSpy field(&model(), &PaletteModel::searchTextChanged);
    fixture.notifications.post(notification::requestPaletteSearch, {{"searchText", std::string("writing")}});
    EXPECT_EQ(model().searchText(), "writing");
    EXPECT_EQ(field.count(), 1);
    EXPECT_EQ(model().selectedPromptId(), "a");
    EXPECT_TRUE(model().handleKey(key(PaletteKey::enter), PaletteKeyTarget::searchFieldWithSelection));
    ASSERT_TRUE(model().activeSheet().has_value());
    EXPECT_EQ(model().activeSheet()->id(), "run-a");

    // No text: nothing changes. No match: the field shows the text and nothing is selected.
    fixture.notifications.post(notification::requestPaletteSearch, {{"searchText", std::int64_t{1}}});
    EXPECT_EQ(model().searchText(), "writing");
    fixture.notifications.post(notification::requestPaletteSearch, {{"searchText", std::string("zebra")}});
    EXPECT_EQ(model().searchText(), "zebra");
    EXPECT_FALSE(model().selectedPromptId());
}

}  // namespace
}  // namespace velto::app
