// Runs from the run sheet: the record rule, what a record holds, failures (also of the
// record), the run activity, a run whose sheet is closed while the model is still answering,
// and the prompt's file read again when the sheet opens and when a run starts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QSignalSpy>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/run/RunExecution.hpp"
#include "app/model/run/RunSheetModel.hpp"
#include "app/model/run/UserActivity.hpp"
#include "support/FakeProvider.hpp"
#include "support/FakeServices.hpp"
#include "support/ProviderGate.hpp"
#include "support/BuildKind.hpp"
#include "support/InputDefinitions.hpp"
#include "support/PeakMemory.hpp"
#include "support/SampleDocument.hpp"
#include "support/SupportHarness.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using velto::testing::FakeProvider;
using velto::testing::TempDir;
using testing::Gate;

using velto::testing::input;
using velto::testing::withDefault;

PromptDocument samplePrompt(std::optional<std::string> tribeId = std::nullopt) {
    PromptDocument prompt = velto::testing::sampleDocument(
        "Write {{topic}} in {{words}} words.",
        {{"topic", input(InputType::string, true)},
         {"words", withDefault(input(InputType::number), AnyCodableValue::integer(50))},
         {"tone", input(InputType::string, false)}});
    prompt.title = "Short Story";
    prompt.tribeId = std::move(tribeId);
    return prompt;
}

std::vector<fs::path> records(const fs::path& workspace) {
    std::vector<fs::path> found;
    if (!fs::is_directory(workspace / "runs")) return found;
    for (const auto& entry : fs::directory_iterator(workspace / "runs")) found.push_back(entry.path());
    return found;
}

RunRecord readRecord(const fs::path& file) {
    return json::fromJson<RunRecord>(json::parse(velto::testing::readFile(file)));
}

class RunFromSheet : public ::testing::Test {
protected:
    RunSheetContext context() {
        RunSheetContext result;
        result.providerSettings = [this] {
            ++providerReads_;
            return ProviderSettings{};
        };
        result.recordingSettings = [this] {
            recordingReadAfterCalls_.push_back(provider_->callCount());
            return RunRecordingSettings{workspacePath_, allowTribeRunHistory_};
        };
        result.clipboard = services_.clipboard;
        result.activities = &activities_;
        result.runOwner = &runOwner_;
        result.providerFactory = [provider = provider_](const ProviderSettings&) {
            ConfiguredProvider configured{provider, {}};
            configured.options.model = "fake-model";
            return configured;
        };
        return result;
    }

    std::unique_ptr<RunSheetModel> sheet(PromptDocument prompt = samplePrompt()) {
        auto model = std::make_unique<RunSheetModel>(std::move(prompt), context());
        model->appear();
        return model;
    }

    // Runs the event loop until the sheet's check of its inputs as they are now is back: a run
    // asked for then starts at once.
    static void checked(const RunSheetModel& model) {
        ASSERT_TRUE(testing::spinUntil([&] { return !model.checking(); }, std::chrono::seconds(10)))
            << "the check never came back";
    }

    // Runs the event loop until the run in progress is over, recorded and handed back.
    void waitForRun() {
        auto* session = runOwner_.findChild<RunSession*>();
        ASSERT_NE(session, nullptr);
        QSignalSpy finished(session, &RunSession::finished);
        ASSERT_TRUE(finished.wait(10000));
        // The session deletes itself; let it go before the next run looks for its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(runOwner_.findChild<RunSession*>(), nullptr);
    }

    void blockProviderOn(const Gate& gate) {
        provider_->setFallback([opened = gate.opened()](const std::vector<LLMMessage>& messages,
                                                        const LLMRequestOptions&) {
            opened.wait();
            return LLMResponse{"Answer to: " + messages.back().content, "fake-model", std::nullopt};
        });
    }

    TempDir workspace_;
    std::optional<std::string> workspacePath_ = workspace_.path().string();
    bool allowTribeRunHistory_ = false;
    std::shared_ptr<FakeProvider> provider_ = std::make_shared<FakeProvider>("fake");
    testing::FakeServices services_;
    UserActivityCenter activities_;
    QObject runOwner_;
    int providerReads_ = 0;
    std::vector<std::size_t> recordingReadAfterCalls_;
};

TEST(RunRecordRule, WorkspaceSetAndNotABlockedTribePrompt) {
    struct Case {
        std::optional<std::string> tribe;
        std::optional<std::string> workspace;
        bool allowTribe;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "/ws", false, true},   {std::nullopt, std::nullopt, true, false},
        {std::nullopt, "", true, false},      {"team", "/ws", false, false},
        {"team", "/ws", true, true},          {"team", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        PromptDocument prompt = samplePrompt(c.tribe);
        EXPECT_EQ(shouldRecordRun(prompt, {c.workspace, c.allowTribe}), c.recorded)
            << c.tribe.value_or("-") << " " << c.workspace.value_or("-") << " " << c.allowTribe;
    }
}

TEST_F(RunFromSheet, SuccessRecordsTheEffectiveInputsShowsTheOutputAndMakesItsActivityCurrent) {
    auto model = sheet();
    model->setInput("topic", "  a fox ");
    model->setInput("words", "\u00A0");  // blank: its default applies
    model->setInput("tone", "");
    checked(*model);

    ASSERT_TRUE(model->runPrompt());
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(model->runButtonTitle(), "Rendering...");
    EXPECT_EQ(providerReads_, 1);
    EXPECT_TRUE(recordingReadAfterCalls_.empty());  // not before the model has answered
    waitForRun();

    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->output(), "Write   a fox  in 50 words.");  // the fake echoes the prompt
    EXPECT_EQ(recordingReadAfterCalls_, std::vector<std::size_t>{1});

    const auto files = records(workspace_.path());
    ASSERT_EQ(files.size(), 1u);
    const RunRecord record = readRecord(files.front());
    EXPECT_EQ(record.promptId, model->prompt().id);
    EXPECT_EQ(record.provider, "fake");
    EXPECT_EQ(record.model, "fake-model");
    EXPECT_EQ(record.output, model->output());
    // The texts the sheet used, untrimmed, and nothing for the optional input left empty.
    const text::CanonicalMap<std::string> expectedInputs = {{"topic", "  a fox "}, {"words", "50"}};
    EXPECT_EQ(record.inputs, expectedInputs);

    ASSERT_NE(activities_.currentActivity(), nullptr);
    EXPECT_EQ(activities_.currentActivity(), model->currentActivity());
    EXPECT_EQ(activities_.currentActivity()->title, "Run Short Story");
}

TEST_F(RunFromSheet, TribePromptIsRecordedOnlyWhileTribeRunHistoryIsAllowed) {
    auto model = sheet(samplePrompt("team-tribe"));
    model->setInput("topic", "owls");
    checked(*model);

    model->runPrompt();
    waitForRun();
    EXPECT_EQ(model->output(), "Write owls in 50 words.");
    EXPECT_TRUE(records(workspace_.path()).empty());

    allowTribeRunHistory_ = true;
    model->runPrompt();
    waitForRun();
    EXPECT_EQ(records(workspace_.path()).size(), 1u);
}

TEST_F(RunFromSheet, WorkspaceChosenWhileTheModelAnswersGetsTheRecord) {
    Gate gate;
    blockProviderOn(gate);
    TempDir later;
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);

    model->runPrompt();
    workspacePath_ = later.path().string();
    gate.open();
    waitForRun();

    EXPECT_TRUE(records(workspace_.path()).empty());
    EXPECT_EQ(records(later.path()).size(), 1u);
}

TEST_F(RunFromSheet, FailureRecordsNothingKeepsTheOutputAndTheEarlierActivity) {
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    model->runPrompt();
    waitForRun();
    const std::string firstOutput = model->output();
    const auto firstActivity = activities_.currentActivity();
    ASSERT_NE(firstActivity, nullptr);

    provider_->fail(LLMProviderError::apiError("Service unavailable"));
    QSignalSpy outputChanges(model.get(), &RunSheetModel::outputChanged);
    model->runPrompt();
    waitForRun();

    EXPECT_EQ(model->error(), "Provider error: Service unavailable");
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->output(), firstOutput);
    EXPECT_EQ(outputChanges.count(), 0);
    EXPECT_EQ(records(workspace_.path()).size(), 1u);
    EXPECT_EQ(activities_.currentActivity(), firstActivity);

    // The next run clears the error as it starts.
    model->runPrompt();
    EXPECT_EQ(model->error(), std::nullopt);
    waitForRun();
    EXPECT_EQ(records(workspace_.path()).size(), 2u);
    EXPECT_NE(activities_.currentActivity(), firstActivity);
}

// A reply the provider cut short is shown as what came with a note beside it saying why, and
// its record says so too; the next whole reply takes the note away.
TEST_F(RunFromSheet, AReplyCutShortIsShownWithANoteAndRecordedAsCut) {
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    const LLMCutReason cut{LLMCutReason::Kind::contentFilter, R"(finish_reason "content_filter")"};
    provider_->reply(LLMResponse{"Owls are", "fake-model", std::nullopt, cut});
    QSignalSpy outputChanges(model.get(), &RunSheetModel::outputChanged);

    model->runPrompt();
    waitForRun();

    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->output(), "Owls are");
    EXPECT_EQ(model->cutNote(),
              R"(The reply was cut short: the provider's content filter stopped it (finish_reason "content_filter"))");
    EXPECT_EQ(outputChanges.count(), 1);
    auto files = records(workspace_.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readRecord(files.front()).cut, cut);
    EXPECT_EQ(readRecord(files.front()).output, "Owls are");

    // The same text whole: the note goes, and the change is told.
    provider_->reply(LLMResponse{"Owls are", "fake-model", std::nullopt});
    model->runPrompt();
    waitForRun();
    EXPECT_EQ(model->cutNote(), std::nullopt);
    EXPECT_EQ(outputChanges.count(), 2);

    // Cut before any text came: still an answer of the run, with its note.
    provider_->reply(LLMResponse{"", "fake-model", std::nullopt, LLMCutReason{LLMCutReason::Kind::refusal, R"(stop_reason "refusal")"}});
    model->runPrompt();
    waitForRun();
    EXPECT_EQ(model->output(), "");
    EXPECT_EQ(model->cutNote(), R"(The reply was cut short: the model refused to go on (stop_reason "refusal"))");
    EXPECT_EQ(model->error(), std::nullopt);
}

// An answer of megabytes goes from the provider to the sheet and into the run's record without
// a copy on the way: what the run holds at its peak is the answer and its record's text, and
// the output, Copy Output and the record hold the answer whole.
TEST_F(RunFromSheet, ALargeAnswerReachesTheSheetAndItsRecordWithoutCopies) {
    std::string answer;
    while (answer.size() < (24u << 20)) answer += "a line of the answer\n";
    provider_->setFallback([&answer](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        return LLMResponse{answer, "fake-model", std::nullopt};
    });
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);

    const std::size_t growth = velto::testing::residentPeakGrowth([&] {
        ASSERT_TRUE(model->runPrompt());
        waitForRun();
    });
    EXPECT_TRUE(model->output() == answer);
    const auto files = records(workspace_.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(readRecord(files.front()).output == answer);
    model->copyOutput();
    ASSERT_EQ(services_.clipboard->copies.size(), 1u);
    EXPECT_TRUE(services_.clipboard->copies.front() == answer);
    // The answer as the provider made it, and the record's text while that is written (the
    // answer and one escape a line): a copy made on the way is a third answer.
    EXPECT_LT(growth, answer.size() * 3 * velto::testing::paddedBy);
}

TEST_F(RunFromSheet, ErrorsOfTheFactoryAndTheRunnerAreShownAsTheirSentences) {
    RunSheetContext withRealFactory = context();
    withRealFactory.providerFactory = makeProvider;  // OpenAI without a key
    RunSheetModel model(samplePrompt(), withRealFactory);
    model.setInput("topic", "owls");
    checked(model);
    model.runPrompt();
    waitForRun();
    EXPECT_EQ(model.error(), "Missing API key. OpenAI API key not set. Add it in Settings.");

    // What the runner's rules would refuse ("maybe" is no boolean) the sheet holds back with
    // the same verdict, before anything runs.
    InputMap inputs = {{"flag", input(InputType::boolean, true)}};
    auto strict = sheet(velto::testing::sampleDocument("{{flag}}", inputs));
    strict->setInput("flag", "maybe");
    checked(*strict);
    EXPECT_FALSE(strict->canRun());
    EXPECT_EQ(strict->runBlockingReasons(), std::vector<std::string>{"Flag: Turn it on or off"});
    strict->runPrompt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strict->isRunning(); }, 10000));
    EXPECT_FALSE(strict->error().has_value());

    EXPECT_EQ(provider_->callCount(), 0u);
    EXPECT_TRUE(records(workspace_.path()).empty());
    EXPECT_EQ(activities_.currentActivity(), nullptr);
}

// A body of 70,000 placeholders and a value of a kilobyte would make a prompt of 70 MB: the
// run fails with the renderer's sentence before the provider is called.
TEST_F(RunFromSheet, APromptBeyondItsBoundIsShownAsItsSentenceAndNothingIsSent) {
    std::string body;
    for (int i = 0; i < 70'000; ++i) body += "{{v}}";
    auto model = sheet(velto::testing::sampleDocument(body, {{"v", input(InputType::string, true)}}));
    model->setInput("v", std::string(1000, 'v'));
    checked(*model);
    ASSERT_TRUE(model->runPrompt());
    waitForRun();
    EXPECT_EQ(model->error(), "The rendered prompt would be larger than 64 MiB.");
    EXPECT_TRUE(model->output().empty());
    EXPECT_EQ(provider_->callCount(), 0u);
    EXPECT_TRUE(records(workspace_.path()).empty());
}

TEST_F(RunFromSheet, ASaveThatFailsStillShowsTheOutputAndSaysWhyTheRunWasNotRecorded) {
    velto::testing::writeFile(workspace_.path() / "runs", "a file where the runs folder belongs");
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    QSignalSpy recordErrorChanges(model.get(), &RunSheetModel::recordErrorChanged);
    model->runPrompt();
    waitForRun();
    EXPECT_EQ(model->output(), "Write owls in 50 words.");
    EXPECT_EQ(model->error(), std::nullopt);
    const std::string expected =
        "The run could not be recorded: Cannot create folder '" + (workspace_.path() / "runs").string() + "'";
    ASSERT_TRUE(model->recordError().has_value());
    EXPECT_TRUE(model->recordError()->starts_with(expected)) << *model->recordError();
    EXPECT_EQ(recordErrorChanges.count(), 1);

    // Once the folder can be made again, the next run is recorded and the line goes.
    fs::remove(workspace_.path() / "runs");
    model->runPrompt();
    EXPECT_EQ(model->recordError(), std::nullopt);
    waitForRun();
    EXPECT_EQ(model->recordError(), std::nullopt);
    EXPECT_EQ(records(workspace_.path()).size(), 1u);
}

// The workspace moved away while the model answered: its record would make the folder again,
// and the folder moved back would land inside it.
TEST_F(RunFromSheet, AWorkspaceMovedAwayDuringTheRunIsNotMadeAgainForItsRecord) {
    Gate gate;
    blockProviderOn(gate);
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    model->runPrompt();
    const fs::path moved = workspace_.path().string() + ".moved";
    fs::rename(workspace_.path(), moved);
    gate.open();
    waitForRun();

    EXPECT_EQ(model->output(), "Answer to: Write owls in 50 words.");
    EXPECT_FALSE(fs::exists(workspace_.path()));
    EXPECT_EQ(model->recordError(), "The run could not be recorded: The workspace folder '" +
                                        workspace_.path().string() +
                                        "' is missing (moved, deleted or not mounted). Velto lists its prompts "
                                        "again once it is back.");
    EXPECT_TRUE(records(moved).empty());
    fs::rename(moved, workspace_.path());
}

TEST_F(RunFromSheet, ARunTheRulesDoNotRecordIsNoFailureToRecord) {
    workspacePath_ = std::nullopt;
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    model->runPrompt();
    waitForRun();
    EXPECT_EQ(model->output(), "Write owls in 50 words.");
    EXPECT_EQ(model->recordError(), std::nullopt);
}

TEST_F(RunFromSheet, NoRunStartsWhileOneIsGoingOnOrAnInputHasAnIssue) {
    auto model = sheet();
    checked(*model);
    EXPECT_FALSE(model->canRun());  // topic is missing
    EXPECT_FALSE(model->runPrompt());
    EXPECT_EQ(runOwner_.findChild<RunSession*>(), nullptr);

    Gate gate;
    blockProviderOn(gate);
    model->setInput("topic", "owls");
    checked(*model);
    EXPECT_TRUE(model->runPrompt());
    EXPECT_FALSE(model->canRun());
    EXPECT_FALSE(model->runPrompt());
    gate.open();
    waitForRun();
    EXPECT_EQ(provider_->callCount(), 1u);
    EXPECT_TRUE(model->canRun());
}

// Render pressed before the check of the last change is back: the run checks the inputs of
// that moment itself, and starts only when they have no issue.
TEST_F(RunFromSheet, RenderRightAfterAChangeRunsOnceTheChangeIsChecked) {
    auto model = sheet();
    checked(*model);
    model->setInput("topic", "owls");
    ASSERT_TRUE(model->checking());
    ASSERT_TRUE(model->runPrompt());
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->runPrompt());
    ASSERT_TRUE(testing::spinUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10)));
    EXPECT_EQ(model->output(), "Write owls in 50 words.");
    EXPECT_EQ(provider_->callCount(), 1u);

    // A change that brings an issue: the run does not start, and the issue shows.
    model->setInput("topic", " ");
    ASSERT_TRUE(model->runPrompt());
    ASSERT_TRUE(testing::spinUntil([&] { return !model->isRunning(); }, std::chrono::seconds(10)));
    checked(*model);
    EXPECT_EQ(model->runBlockingReasons(), std::vector<std::string>{"Topic: Required input missing"});
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(provider_->callCount(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runOwner_.findChild<RunSession*>(), nullptr);
}

TEST_F(RunFromSheet, ClosingTheSheetWhileTheModelAnswersStillRecordsAndTouchesNothing) {
    Gate gate;
    blockProviderOn(gate);
    QSignalSpy activityChanges(&activities_, &UserActivityCenter::currentActivityChanged);
    {
        QObject sheetWindow;  // the dialog that owns its model
        auto* model = new RunSheetModel(samplePrompt(), context(), &sheetWindow);
        model->appear();
        model->setInput("topic", "owls");
        checked(*model);
        ASSERT_TRUE(model->runPrompt());
        model->disappear();
    }
    gate.open();
    waitForRun();

    EXPECT_EQ(records(workspace_.path()).size(), 1u);
    EXPECT_EQ(activities_.currentActivity(), nullptr);
    EXPECT_EQ(activityChanges.count(), 0);
}

TEST_F(RunFromSheet, ASheetClosedButNotYetDestroyedGetsTheOutputButMakesNoActivityCurrent) {
    Gate gate;
    blockProviderOn(gate);
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    model->runPrompt();
    model->disappear();
    gate.open();
    waitForRun();

    EXPECT_EQ(model->output(), "Answer to: Write owls in 50 words.");
    EXPECT_EQ(model->currentActivity(), nullptr);
    EXPECT_EQ(activities_.currentActivity(), nullptr);
}

TEST_F(RunFromSheet, ClosingTheSheetResignsItsActivity) {
    auto model = sheet();
    model->setInput("topic", "owls");
    checked(*model);
    model->runPrompt();
    waitForRun();
    ASSERT_NE(activities_.currentActivity(), nullptr);

    model->disappear();
    EXPECT_EQ(activities_.currentActivity(), nullptr);
    EXPECT_EQ(model->currentActivity(), nullptr);
}

// The sheet of a prompt whose Promptfile is in the workspace, read again the real way.
class RunOfFile : public RunFromSheet {
protected:
    static std::string promptfile(const std::string& title, const std::string& body,
                                  const std::string& inputs = "  topic:\n    type: \"string\"\n",
                                  const std::string& id = "B7E2C5A1-0000-4000-8000-000000000001") {
        return "---\npromptfile: 1\nid: \"" + id + "\"\ntitle: \"" + title +
               "\"\npulse_mode: \"Creative\"\npulse_vibe: \"playful\"\ngoal: \"Goal of " + title +
               "\"\ninputs:\n" + inputs + "---\n" + body + "\n";
    }

    fs::path file() const { return workspace_.path() / "story.velto.md"; }

    // The prompt as the list loaded it, before the file changes on disk.
    PromptDocument loaded() {
        velto::testing::writeFile(file(), promptfile("Old title", "Old body about {{topic}}."));
        return PromptfileParser().parseAt(file());
    }

    std::unique_ptr<RunSheetModel> sheetOfFile(PromptDocument prompt) {
        RunSheetContext reading = context();
        reading.readPromptfile = [](const fs::path& path) { return PromptfileParser().parseAt(path); };
        reading.promptReread = [this](const PromptDocument& now) { told_.push_back(now.title); };
        auto model = std::make_unique<RunSheetModel>(std::move(prompt), std::move(reading));
        model->appear();
        return model;
    }

    // Runs the event loop until `done` holds; false after ten seconds.
    static bool settle(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 10000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Runs the event loop until the file read at the start of a run is done, then the run if one started.
    // Waits on the sheet, not on its session: the session can start and finish within one
    // turn of the event loop, before anyone could listen for its end.
    void waitForRunOf(const RunSheetModel& model) {
        ASSERT_TRUE(settle([&] { return !model.isRunning(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(runOwner_.findChild<RunSession*>(), nullptr);
    }

    std::vector<std::string> told_;
};

TEST_F(RunOfFile, TheSheetShowsAndRunsThePromptfileAsItIsOnDisk) {
    const PromptDocument before = loaded();  // the list's copy
    velto::testing::writeFile(file(), promptfile("New title", "New body about {{topic}}."));
    auto reopened = sheetOfFile(before);

    // Opening reads the file again.
    QSignalSpy promptChanges(reopened.get(), &RunSheetModel::promptChanged);
    ASSERT_TRUE(settle([&] { return reopened->prompt().title == "New title"; }));
    EXPECT_EQ(reopened->prompt().body, "New body about {{topic}}.");
    EXPECT_EQ(reopened->prompt().goal, "Goal of New title");
    ASSERT_EQ(promptChanges.count(), 1);
    EXPECT_FALSE(promptChanges.front().front().toBool());  // the same inputs
    EXPECT_EQ(told_.back(), "New title");

    // And so does a run, which sends what the file holds as it starts.
    velto::testing::writeFile(file(), promptfile("Newest title", "Newest body about {{topic}}."));
    reopened->setInput("topic", "owls");
    ASSERT_TRUE(reopened->runPrompt());
    waitForRunOf(*reopened);
    EXPECT_EQ(reopened->error(), std::nullopt);
    EXPECT_EQ(reopened->output(), "Newest body about owls.");
    EXPECT_EQ(reopened->prompt().title, "Newest title");
    EXPECT_EQ(activities_.currentActivity()->title, "Run Newest title");
    const auto files = records(workspace_.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readRecord(files.front()).output, "Newest body about owls.");
}

TEST_F(RunOfFile, AFileThatNoLongerHoldsThePromptIsSaidByNameAndNothingRuns) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& path) { fs::remove(path); }, "No such file or directory"},
        {"no front matter", [](const fs::path& path) { velto::testing::writeFile(path, "Just text {{topic}}\n"); },
         "No YAML front matter found"},
        {"another prompt",
         [](const fs::path& path) {
             velto::testing::writeFile(
                 path, promptfile("Other", "Other {{topic}}", "  topic:\n    type: \"string\"\n",
                                  "C0FFEE00-0000-4000-8000-000000000002"));
         },
         "it now holds another prompt (id C0FFEE00-0000-4000-8000-000000000002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lead = "Cannot run the Promptfile '" + file().string() + "' as it is on disk: ";
        const PromptDocument before = loaded();

        // Found when the sheet opens,
        c.change(file());
        auto opened = sheetOfFile(before);
        ASSERT_TRUE(settle([&] { return opened->error().has_value(); }));
        EXPECT_TRUE(opened->error()->starts_with(lead)) << *opened->error();
        EXPECT_NE(opened->error()->find(c.reason), std::string::npos) << *opened->error();
        EXPECT_EQ(opened->prompt().title, "Old title");

        // and when a run starts on a sheet that opened while the file was fine.
        velto::testing::writeFile(file(), promptfile("Old title", "Old body about {{topic}}."));
        auto model = sheetOfFile(before);
        model->setInput("topic", "owls");
        c.change(file());
        ASSERT_TRUE(model->runPrompt());
        waitForRunOf(*model);
        ASSERT_TRUE(model->error().has_value());
        EXPECT_TRUE(model->error()->starts_with(lead)) << *model->error();
        EXPECT_NE(model->error()->find(c.reason), std::string::npos) << *model->error();
        EXPECT_FALSE(model->isRunning());
        checked(*model);
        EXPECT_TRUE(model->canRun());  // Render reads the file again
    }
    EXPECT_EQ(provider_->callCount(), 0u);
    EXPECT_TRUE(records(workspace_.path()).empty());
    EXPECT_TRUE(told_.empty());
}

TEST_F(RunOfFile, InputsTheFileNowDeclaresAreFilledOrStopTheRun) {
    auto model = sheetOfFile(loaded());
    model->setInput("topic", "owls");

    // A new input with a default is filled as on opening, and the run goes on.
    velto::testing::writeFile(
        file(), promptfile("Old title", "{{topic}} in {{words}} words.",
                           "  topic:\n    type: \"string\"\n  words:\n    type: \"number\"\n    default: 50\n"));
    QSignalSpy promptChanges(model.get(), &RunSheetModel::promptChanged);
    ASSERT_TRUE(model->runPrompt());
    waitForRunOf(*model);
    ASSERT_EQ(promptChanges.count(), 1);
    EXPECT_TRUE(promptChanges.front().front().toBool());
    EXPECT_EQ(model->inputKeys(), (std::vector<std::string>{"topic", "words"}));
    EXPECT_EQ(model->input("topic"), "owls");  // the text typed stays
    EXPECT_EQ(model->input("words"), "50");
    EXPECT_EQ(model->output(), "owls in 50 words.");

    // A new required input without a value stops it, with its issue in place.
    velto::testing::writeFile(
        file(), promptfile("Old title", "{{topic}} for {{reader}}.",
                           "  topic:\n    type: \"string\"\n  reader:\n    type: \"string\"\n    required: true\n"));
    ASSERT_TRUE(model->runPrompt());
    waitForRunOf(*model);
    EXPECT_FALSE(model->isRunning());
    checked(*model);
    EXPECT_EQ(model->runBlockingReasons(), std::vector<std::string>{"Reader: Required input missing"});
    EXPECT_EQ(provider_->callCount(), 1u);
}

TEST_F(RunOfFile, ClosingTheSheetWhileItsFileIsReadStillRuns) {
    {
        QObject sheetWindow;
        auto* model = new RunSheetModel(loaded(), [this] {
            RunSheetContext reading = context();
            reading.readPromptfile = [](const fs::path& path) { return PromptfileParser().parseAt(path); };
            return reading;
        }(), &sheetWindow);
        model->setInput("topic", "owls");
        ASSERT_TRUE(model->runPrompt());
        model->disappear();
    }
    ASSERT_TRUE(settle([&] { return records(workspace_.path()).size() == 1; }));
    EXPECT_EQ(provider_->callCount(), 1u);
    EXPECT_EQ(activities_.currentActivity(), nullptr);
}

}  // namespace
}  // namespace velto::app
