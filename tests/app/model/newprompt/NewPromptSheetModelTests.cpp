/*
 * Exercises the new-prompt sheet model against a fixture that stands in for the application. A
 * creation asks for a provider, calls the model, reads the workspace path, saves the file, reloads
 * prompts, opens the file and then asks to be dismissed, and the events list records the order of
 * those requests. The tests cover blank prompts, failures that keep the fields, clearing the error
 * when the next creation starts, cancelling or destroying the sheet mid-creation, composing off
 * the UI thread without holding the server's turn, and help links that post support notifications.
 * Every asynchronous step is awaited with qWaitFor under one shared timeout.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/newprompt/NewPromptSheetModel.hpp"
#include "support/FakeProvider.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeFileOpener;
using testing::ManualScheduler;
using velto::testing::FakeProvider;
using velto::testing::TempDir;

// Upper bound in milliseconds for each qWaitFor; a wait ends sooner once its condition holds.
constexpr int kWaitMs = 10000;

// An application around the sheet: a fake model, a temporary workspace, a reload that
// ends in a later turn of the event loop, and a recording file opener. `events` tells the
// order in which the application was asked for things.
struct Fixture {
    // The queued reply sets pulse_vibe to code-review, which is why created files are named
    // code-review.velto.md. The fallback answers any later call with an empty JSON object.
    Fixture() {
        fake->reply(R"({"pulse_vibe": "code-review", "variables": []})");
        fake->setFallback([](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
            return LLMResponse{"{}", "m", std::nullopt};
        });
    }

    // Each callback records an event before it acts, so the order of the sheet's requests can be
    // checked.
    NewPromptEnvironment environment() {
        NewPromptEnvironment env;
        // A set providerError is thrown here, before any model call is made, which is how the
        // missing-key case ends with zero model calls.
        env.makeProvider = [this] {
            events.push_back("provider");
            if (providerError) throw *providerError;
            return newprompt::ScaffoldProviderMaker(
                [fake = fake] { return newprompt::ScaffoldProvider{fake, LLMRequestOptions{"m", {}, {}, {}}}; });
        };
        env.workspacePath = [this] {
            // Including the model call count in the event shows that the workspace is read only
            // after the model has answered.
            events.push_back("workspace after " + std::to_string(fake->callCount()) + " calls");
            return workspacePath;
        };
        env.reloadPrompts = [this](std::function<void()> done) {
            events.push_back("reload");
            // The completion runs from a zero-delay timer, so 'reloaded' and the sheet's next step
            // happen on a later event-loop turn rather than inside the reload call.
            QTimer::singleShot(0, [this, done] {
                events.push_back("reloaded");
                done();
            });
        };
        env.fileOpener = opener;
        env.notifications = &center;
        env.scheduler = &clock;
        return env;
    }

    // Lists the workspace entries, or returns nothing if the folder is gone.
    std::vector<fs::path> promptfiles() const {
        std::vector<fs::path> found;
        if (!fs::exists(workspace.path())) return found;
        for (const auto& entry : fs::directory_iterator(workspace.path())) found.push_back(entry.path());
        return found;
    }

    TempDir workspace;
    // Held as an optional so a test can reset it to mean no workspace, or point it at a blocked
    // path. It is initialised from workspace, which is declared just above and so is built first.
    std::optional<std::string> workspacePath = workspace.path().string();
    std::optional<LLMProviderError> providerError;
    std::shared_ptr<FakeProvider> fake = std::make_shared<FakeProvider>();
    std::shared_ptr<FakeFileOpener> opener = std::make_shared<FakeFileOpener>();
    ManualScheduler clock;
    // Declared after clock because it is built from it, and members are initialised in declaration
    // order.
    NotificationCenter center{clock};
    std::vector<std::string> events;
};

// Blankness includes Unicode whitespace such as U+2028. createPrompt on a blank prompt does
// nothing at all, not even asking for a provider.
TEST(NewPromptSheetModel, CreateIsOfferedOnlyForAPromptThatIsNotBlank) {
    Fixture fixture;
    NewPromptSheetModel sheet(fixture.environment());
    QSignalSpy canCreate(&sheet, &NewPromptSheetModel::canCreateChanged);

    EXPECT_FALSE(sheet.canCreate());
    sheet.setRawPrompt(" \n\t\u2028 ");
    EXPECT_FALSE(sheet.canCreate());
    sheet.createPrompt();
    EXPECT_FALSE(sheet.isCreating());
    EXPECT_TRUE(fixture.events.empty());

    sheet.setRawPrompt("  Write a haiku.  ");
    EXPECT_TRUE(sheet.canCreate());
    // The signal fires only on a change, so the first non-blank text emits once, with true.
    ASSERT_EQ(canCreate.count(), 1);
    EXPECT_TRUE(canCreate.at(0).at(0).toBool());
    EXPECT_EQ(sheet.confidentiality(), Confidentiality::low);

    // A keystroke tells only whether the editor's text is blank; the text given as a creation
    // starts has the last word.
    sheet.setPromptBlank(true);
    EXPECT_FALSE(sheet.canCreate());
    sheet.setPromptBlank(false);
    EXPECT_TRUE(sheet.canCreate());
    EXPECT_EQ(sheet.rawPrompt(), "  Write a haiku.  ");
    sheet.setRawPrompt("\t");
    EXPECT_FALSE(sheet.canCreate());
    // Four changes in all: true for the text, false and then true from the blank flag, and false
    // for the tab.
    EXPECT_EQ(canCreate.count(), 4);
}

// Follows one successful run. It asks for the provider, makes one model call, reads the workspace,
// reloads, waits for the reload to finish, opens the saved file and requests dismissal once. The
// file's front matter keeps the typed title and the chosen confidentiality.
TEST(NewPromptSheetModel, CreationSavesReloadsOpensThenClosesTheSheet) {
    Fixture fixture;
    NewPromptSheetModel sheet(fixture.environment());
    QSignalSpy dismissed(&sheet, &NewPromptSheetModel::dismissRequested);
    sheet.setRawPrompt("Review this pull request.");
    sheet.setTitle("Code Review");
    sheet.setConfidentiality(Confidentiality::high);

    sheet.createPrompt();
    // canCreate is false while a creation is running, which is why the second press below is
    // ignored.
    EXPECT_TRUE(sheet.isCreating());
    EXPECT_FALSE(sheet.canCreate());
    sheet.createPrompt();  // a second press while creating starts nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isCreating(); }, kWaitMs));

    const fs::path file = fixture.workspace / "code-review.velto.md";
    EXPECT_EQ(fixture.events, (std::vector<std::string>{"provider", "workspace after 1 calls", "reload", "reloaded"}));
    EXPECT_EQ(fixture.fake->callCount(), 1u);
    EXPECT_EQ(fixture.opener->files, std::vector<std::string>{file.string()});
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(sheet.errorMessage(), std::nullopt);
    const PromptDocument document = PromptfileParser().parseAt(file);
    EXPECT_EQ(document.title, "Code Review");
    EXPECT_EQ(document.confidentiality, Confidentiality::high);
}

// Each case fails at a different step: the provider, the workspace path or making the folder. In
// every case the fields stay, canCreate returns to true, nothing is reloaded or opened, and the
// sheet is not dismissed.
TEST(NewPromptSheetModel, FailuresShowInTheSheetAndKeepTheFields) {
    struct Case {
        const char* name;
        std::optional<LLMProviderError> providerError;
        bool workspaceSet;
        bool blockWorkspace;
        std::string message;
        std::size_t modelCalls;
    };
    const std::vector<Case> cases{
        {"missing key", LLMProviderError::missingAPIKey("OpenAI API key not set. Add it in Settings."), true, false,
         "Missing API key. OpenAI API key not set. Add it in Settings.", 0},
        // The model is asked first; only the save fails.
        {"no workspace", std::nullopt, false, false, "Workspace not set.", 1},
        {"folder cannot be made", std::nullopt, true, true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.providerError = c.providerError;
        if (!c.workspaceSet) fixture.workspacePath.reset();
        // Pointing the workspace below a regular file makes the save fail. That message has no
        // fixed text, so only the path is looked for in it.
        if (c.blockWorkspace) {
            fixture.workspace.write("file", "in the way");
            fixture.workspacePath = (fixture.workspace / "file/inner").string();
        }
        NewPromptSheetModel sheet(fixture.environment());
        QSignalSpy dismissed(&sheet, &NewPromptSheetModel::dismissRequested);
        sheet.setRawPrompt("Summarise the meeting notes.");
        sheet.setTitle("Notes");
        sheet.setConfidentiality(Confidentiality::high);

        sheet.createPrompt();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isCreating(); }, kWaitMs));

        ASSERT_TRUE(sheet.errorMessage().has_value());
        if (!c.message.empty()) {
            EXPECT_EQ(*sheet.errorMessage(), c.message);
        } else {
            EXPECT_NE(sheet.errorMessage()->find("file/inner"), std::string::npos) << *sheet.errorMessage();
        }
        EXPECT_EQ(fixture.fake->callCount(), c.modelCalls);
        EXPECT_EQ(sheet.rawPrompt(), "Summarise the meeting notes.");
        EXPECT_EQ(sheet.title(), "Notes");
        EXPECT_EQ(sheet.confidentiality(), Confidentiality::high);
        EXPECT_TRUE(sheet.canCreate());
        EXPECT_EQ(dismissed.count(), 0);
        EXPECT_TRUE(fixture.opener->files.empty());
        EXPECT_EQ(std::count(fixture.events.begin(), fixture.events.end(), "reload"), 0);
    }
}

// The error survives edits and is cleared, with exactly one change signal, as soon as the next
// createPrompt starts and before any result arrives.
TEST(NewPromptSheetModel, TheNextCreationClearsTheErrorWhenItStarts) {
    Fixture fixture;
    fixture.workspacePath.reset();
    NewPromptSheetModel sheet(fixture.environment());
    sheet.setRawPrompt("Plan the sprint.");
    sheet.createPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isCreating(); }, kWaitMs));
    ASSERT_EQ(sheet.errorMessage(), "Workspace not set.");

    sheet.setRawPrompt("Plan the next sprint.");  // editing keeps the error
    EXPECT_EQ(sheet.errorMessage(), "Workspace not set.");

    fixture.workspacePath = fixture.workspace.path().string();
    QSignalSpy errorChanged(&sheet, &NewPromptSheetModel::errorMessageChanged);
    sheet.createPrompt();
    EXPECT_EQ(sheet.errorMessage(), std::nullopt);
    EXPECT_EQ(errorChanged.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isCreating(); }, kWaitMs));
    EXPECT_EQ(fixture.opener->files.size(), 1u);
}

// Cancel dismisses the sheet at once. The creation still saves and opens the file, but it emits no
// further creating, error or dismiss signals on the sheet.
TEST(NewPromptSheetModel, CancelClosesAtOnceAndTheCreationFinishesWithoutTouchingTheSheet) {
    Fixture fixture;
    NewPromptSheetModel sheet(fixture.environment());
    QSignalSpy dismissed(&sheet, &NewPromptSheetModel::dismissRequested);
    QSignalSpy creating(&sheet, &NewPromptSheetModel::creatingChanged);
    QSignalSpy errorChanged(&sheet, &NewPromptSheetModel::errorMessageChanged);
    sheet.setRawPrompt("Draft a release note.");

    sheet.createPrompt();
    sheet.cancel();
    EXPECT_EQ(dismissed.count(), 1);
    const int creatingSignals = creating.count();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.opener->files.empty(); }, kWaitMs));
    QTest::qWait(20);  // anything the creation still had queued
    EXPECT_EQ(fixture.opener->files, std::vector<std::string>{(fixture.workspace / "code-review.velto.md").string()});
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(creating.count(), creatingSignals);
    EXPECT_EQ(errorChanged.count(), 0);
}

// The model's 50ms delay makes sure the sheet is destroyed before the answer comes. The file must
// still be written once, carry the confidentiality set before the start, and be opened.
TEST(NewPromptSheetModel, ASheetDestroyedDuringCreationStillGetsItsFileWrittenAndOpened) {
    Fixture fixture;
    fixture.fake->setDelay(50ms);
    auto sheet = std::make_unique<NewPromptSheetModel>(fixture.environment());
    sheet->setRawPrompt("Draft a release note.");
    sheet->setConfidentiality(Confidentiality::high);  // the last choice still counts
    sheet->createPrompt();
    sheet->cancel();
    sheet.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.opener->files.empty(); }, kWaitMs));
    const fs::path file = fixture.workspace / "code-review.velto.md";
    EXPECT_EQ(fixture.opener->files, std::vector<std::string>{file.string()});
    EXPECT_EQ(PromptfileParser().parseAt(file).confidentiality, Confidentiality::high);
    EXPECT_EQ(fixture.promptfiles().size(), 1u);
}

// With no workspace the save fails after the sheet is gone. The wait covers the workspace read and
// then the draining of the background pool, and nothing may be opened afterwards.
TEST(NewPromptSheetModel, AFailureAfterTheSheetWentAwayIsDropped) {
    Fixture fixture;
    fixture.workspacePath.reset();
    auto sheet = std::make_unique<NewPromptSheetModel>(fixture.environment());
    sheet->setRawPrompt("Draft a release note.");
    sheet->createPrompt();
    sheet.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::count(fixture.events.begin(), fixture.events.end(), "workspace after 1 calls") == 1; },
        kWaitMs));
    // The failed save ends on a file worker; its answer then comes to nobody.
    ASSERT_TRUE(backgroundPool()->waitForDone(kWaitMs));
    QTest::qWait(20);
    EXPECT_TRUE(fixture.opener->files.empty());
}

// Composing takes time that grows with the pasted prompt and the model's plan: it runs once
// the model has answered, off the UI thread, and holds no turn of the model's server, which
// the next request to that server may take meanwhile.
TEST(NewPromptSheetModel, ComposingHoldsNoTurnOfTheModelsServer) {
    // Limits each server to one request at a time for this test. The destructor restores the
    // previous limits when the scope ends, including when an assertion returns early.
    struct OnePerServer {
        OnePerServer() : perServer(serverLines().perKey()), total(serverLines().total()) {
            serverLines().setLimits(1, total);
        }
        ~OnePerServer() { serverLines().setLimits(perServer, total); }
        int perServer;
        int total;
    } onePerServer;
    const std::string server = "https://model.test:443";
    Fixture fixture;
    NewPromptEnvironment environment = fixture.environment();
    environment.server = [server] { return std::optional<std::string>(server); };
    std::atomic<int> composed{0};
    std::atomic<bool> onUiThread{false};
    std::atomic<bool> lineFree{false};
    // Queues a request on the same server and waits up to five seconds for it to start. That can
    // only happen if composing does not hold the server's single line.
    environment.composing = [&, uiThread = QThread::currentThread()] {
        onUiThread = QThread::currentThread() == uiThread;
        // Held by the job too: it may start only after this wait has given up.
        auto turn = std::make_shared<std::promise<void>>();
        serverLines().start(server, [turn] { turn->set_value(); });
        // lineFree is true only if the queued request started within the wait.
        lineFree = turn->get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        ++composed;
    };
    NewPromptSheetModel sheet(environment);
    sheet.setRawPrompt("Review this pull request.");
    sheet.createPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isCreating(); }, kWaitMs));

    // Composing ran exactly once and off the UI thread, and the creation still finished without an
    // error.
    EXPECT_EQ(composed, 1);
    EXPECT_FALSE(onUiThread);
    EXPECT_TRUE(lineFree) << "the server's next request waited for the composing";
    EXPECT_EQ(sheet.errorMessage(), std::nullopt);
    EXPECT_EQ(fixture.opener->files, std::vector<std::string>{(fixture.workspace / "code-review.velto.md").string()});
}

TEST(NewPromptSheetModel, HelpLinksOpenTheSupportWindowAtTheCoreCategory) {
    // Two links exist, in a fixed order. Opening each posts an open-window request at once, while
    // both context notifications come after the opens once the clock has advanced. Each context
    // carries its link's step, the core category and the app surface.
    ASSERT_EQ(newPromptHelpLinks.size(), 2u);
    EXPECT_EQ(newPromptHelpLinks[0].title, "Prompt Creation Quick Fix");
    EXPECT_EQ(newPromptHelpLinks[1].title, "Prompt Creation Diagnostics");

    Fixture fixture;
    NewPromptSheetModel sheet(fixture.environment());
    QObject observer;
    std::vector<std::string> posted;
    std::vector<std::optional<SupportRouteContext>> routes;
    fixture.center.observe(notification::requestOpenSupportWindow, &observer,
                           [&](const UserInfo&) { posted.push_back("open"); });
    fixture.center.observe(notification::requestSupportContext, &observer, [&](const UserInfo& info) {
        posted.push_back("context");
        routes.push_back(SupportRouteContext::fromUserInfo(&info));
    });

    for (const NewPromptHelpLink& link : newPromptHelpLinks) sheet.openHelp(link.step);
    fixture.clock.advance(100ms);

    EXPECT_EQ(posted, (std::vector<std::string>{"open", "open", "context", "context"}));
    EXPECT_EQ(routes, (std::vector<std::optional<SupportRouteContext>>{
                          SupportRouteContext{SupportFlowStep::quickFix, SupportCategory::core, SupportSurface::app},
                          SupportRouteContext{SupportFlowStep::diagnostics, SupportCategory::core,
                                              SupportSurface::app}}));
}

}  // namespace
}  // namespace velto::app
