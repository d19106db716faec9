/*
 * Tests the share menu's model and the free helpers it builds on: gist file names and
 * descriptions, the menu items as the GitHub connection and the confidentiality setting change,
 * copying, handing the Promptfile to the system picker, and creating a gist from the file as it is
 * on disk. Each fixture test writes a Promptfile into a fresh SharingWorld and points a new
 * ShareMenuModel at it. The world's fakes record clipboard copies, shares and opened addresses,
 * and its loopback server answers gist requests with scripted replies. Several tests destroy the
 * menu while a share, an opener or a creation is still pending, and then check that the outcome
 * lands on the palette's line in app state instead.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/sharing/GistListModel.hpp"
#include "app/model/sharing/ShareMenuModel.hpp"
#include "support/SharingWorld.hpp"
#include "support/SupportHarness.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using testing::PromptFields;
using testing::SharingWorld;
using velto::testing::ScriptedReply;

// As the cases show, the title is lower-cased, spaces and "/" become hyphens, and other
// punctuation, symbols, emoji, tabs and line breaks are dropped, while letters and numbers of any
// script are kept; ".velto.md" is then appended. For example, "Tips & Tricks!" loses "&" and "!",
// and its two spaces give "tips--tricks". A title with nothing left, such as "!!!", leaves only
// the extension.
TEST(GistFilename, KeepsLettersNumbersHyphensAndUnderscoresOfTheLowerCasedTitle) {
    struct Case {
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        {"Daily Standup / Notes", "daily-standup---notes.velto.md"},  // runs of "-" stay
        {"Tips & Tricks!", "tips--tricks.velto.md"},
        {"Café 2", "café-2.velto.md"},
        {"Cafe\u0301 2", "cafe\u0301-2.velto.md"},  // a decomposed é is one character, kept whole
        {"!!!", ".velto.md"},
        {"Tab\there\nand there", "tabhereand-there.velto.md"},  // no "-" in place of a tab or a line break
        {" -Edge_ case- ", "--edge_-case--.velto.md"},      // nothing trimmed
        {"ÜBER Ω ½ Ⅻ", "über-ω-½-ⅻ.velto.md"},
        {"日本語 テスト", "日本語-テスト.velto.md"},
        {"Emoji 🚀 launch", "emoji--launch.velto.md"},
        {"a.b:c", "abc.velto.md"},
    };
    // The title is streamed after a failure so that the failing case names its input.
    for (const Case& c : cases) EXPECT_EQ(gistFilename(c.title), c.name) << c.title;
}

// The em dash and the goal follow the title whenever a goal is set, so "set" and "non-empty" are
// separate cases here.
TEST(GistDescription, AddsTheGoalAfterAnEmDashWheneverThereIsOne) {
    PromptDocument prompt;
    prompt.title = "Daily Standup";
    EXPECT_EQ(gistDescription(prompt), "Velto prompt: Daily Standup");
    // A goal that is present but empty still adds the separator, leaving the description ending in
    // a space.
    prompt.goal = "";
    EXPECT_EQ(gistDescription(prompt), "Velto prompt: Daily Standup \u2014 ");
    prompt.goal = "Keep the team in sync";
    EXPECT_EQ(gistDescription(prompt), "Velto prompt: Daily Standup \u2014 Keep the team in sync");
}

// menuFor writes the Promptfile from the given fields and keeps the loaded document in `prompt`,
// so tests can reach its filePath. It returns a menu that already has that prompt set.
class ShareMenuModelTest : public ::testing::Test {
protected:
    std::unique_ptr<ShareMenuModel> menuFor(const PromptFields& fields) {
        prompt = world.writePrompt(fields);
        auto menu = std::make_unique<ShareMenuModel>(world.context);
        menu->setPrompt(prompt);
        return menu;
    }

    SharingWorld world;
    PromptDocument prompt;
};

// The world starts connected to GitHub, as the first tooltip shows. A "high" prompt is refused for
// gists until high-confidentiality sharing is allowed.
TEST_F(ShareMenuModelTest, TooltipAndCreateItemsFollowTheConnectionAndTheConfidentialityRule) {
    auto menu = menuFor({.title = "Secret plan", .confidentiality = "high"});
    EXPECT_EQ(menu->toolTip(), "Share prompt (system share + advanced GitHub options)");
    EXPECT_TRUE(menu->isHighConfidentialityBlocked());
    EXPECT_FALSE(menu->canCreateGist());

    // Only the setting changes here, with no new setPrompt, so the menu reads the rule each time
    // it is asked.
    world.state.sharing().setAllowHighConfidentialitySharing(true);
    EXPECT_FALSE(menu->isHighConfidentialityBlocked());
    EXPECT_TRUE(menu->canCreateGist());

    // Disconnecting switches the tooltip to the text for system share only.
    world.state.sharing().setIsGitHubConnected(false);
    EXPECT_EQ(menu->toolTip(), "Share prompt (system share by default)");
    EXPECT_FALSE(menu->isGitHubConnected());
}

// Neither an unset output nor an empty one offers Copy Output. The expected list below starts with
// "The output", which proves the copyOutput call on the empty output copied nothing.
TEST_F(ShareMenuModelTest, CopyOutputIsOfferedOnlyForAnOutputWithText) {
    auto menu = menuFor({});
    EXPECT_FALSE(menu->showsCopyOutput());
    menu->setOutput(std::string());
    EXPECT_FALSE(menu->showsCopyOutput());
    menu->copyOutput();
    menu->setOutput("The output");
    EXPECT_TRUE(menu->showsCopyOutput());
    menu->copyOutput();
    menu->copyPrompt();
    menu->copyFilePath();
    // Copy Prompt gives the prompt text that the default fields wrote, and Copy File Path gives
    // the loaded path.
    EXPECT_EQ(world.fakes.clipboard->copies,
              (std::vector<std::string>{"The output", "Summarise the day.", prompt.filePath}));
}

// Only the first share reaches the presenter. Once the file is gone, the second call is dropped
// without handing over a path.
TEST_F(ShareMenuModelTest, ShareHandsOverThePromptfileOnlyWhileItExists) {
    auto menu = menuFor({});
    menu->shareViaSystemPicker();
    std::filesystem::remove(prompt.filePath);
    menu->shareViaSystemPicker();
    EXPECT_EQ(world.fakes.sharePresenter->shared, std::vector<std::vector<std::string>>{{prompt.filePath}});
}

// A way to share the Promptfile that fails, at once or seconds later, is said by the menu
// (its button shows it over the run sheet); once the sheet has closed, on the palette's line.
TEST_F(ShareMenuModelTest, AShareThatFailsIsSaidByTheMenuOrOnThePalettesLine) {
    auto menu = menuFor({});
    QSignalSpy failed(menu.get(), &ShareMenuModel::shareFailed);
    const std::string failure = "Could not open " + std::filesystem::path(prompt.filePath).parent_path().string() + ".";
    world.fakes.sharePresenter->failure = failure;
    // The presenter fails inside this call, yet shareFailed must not be emitted until the share
    // has returned. It arrives later, through the event loop that wait runs for up to five
    // seconds.
    menu->shareViaSystemPicker();
    EXPECT_EQ(failed.count(), 0) << "said before the share had returned";
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed.takeFirst().at(0).value<std::string>(), failure);
    // The static helper turns the failure text into the "Share" alert with a single OK.
    EXPECT_EQ(ShareMenuModel::shareFailureAlert(failure), (SharingAlert{"Share", failure, {AlertButton::ok}}));

    // With no failure set, the presenter keeps each share's failure callback. The first entry
    // comes from the failing share above, the second from this one.
    world.fakes.sharePresenter->failure.reset();
    menu->shareViaSystemPicker();
    ASSERT_EQ(world.fakes.sharePresenter->failedCalls.size(), 2u);
    // The second callback is called only after the menu is destroyed, so its report can only go to
    // app state.
    menu.reset();
    const std::string email = "Could not open an e-mail with " + prompt.filePath + " attached.";
    world.fakes.sharePresenter->failedCalls[1](email);
    EXPECT_EQ(world.state.takePaletteFailure(), email);
}

TEST_F(ShareMenuModelTest, SettingsAndHelpItemsOpenTheSharingTabAndTheSharingRoutes) {
    auto menu = menuFor({});
    // The sharing tab is selected in state, and the settings opener is asked once.
    menu->openSharingSettings();
    EXPECT_EQ(world.state.settingsTabSelection(), SettingsTab::sharing);
    EXPECT_EQ(world.fakes.settingsOpener->opened, 1);

    // The observation is tied to this local QObject, so it ends with the test body.
    QObject observer;
    std::vector<std::string> routes;
    world.notifications.observe(notification::requestSupportContext, &observer, [&](const UserInfo& info) {
        routes.push_back(*userInfoText(info, "support.step") + " " + *userInfoText(info, "support.category") + " " +
                         *userInfoText(info, "support.surface"));
    });
    // One openHelp per listed link, in list order. The expected routes therefore follow the order
    // of sharingHelpLinks.
    for (const SharingHelpLink& link : sharingHelpLinks) menu->openHelp(link.step);
    // The support requests are checked only after the world's scheduler has moved on by 100 ms.
    world.scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(routes, (std::vector<std::string>{"quickFix sharing app", "diagnostics sharing app"}));
    EXPECT_EQ(sharingHelpLinks[0].title, "Sharing Quick Fix");
    EXPECT_EQ(sharingHelpLinks[1].title, "Sharing Diagnostics");
}

TEST_F(ShareMenuModelTest, CreatesAGistOfThePromptfileAsItIsOnDiskAndCopiesItsAddress) {
    auto menu = menuFor({.title = "Daily Standup / Notes", .goal = "Sync", .file = "standup.velto.md"});
    // Edited after the sheet opened: the edited text is what goes out.
    const std::string edited =
        testing::promptfileText({.title = "Daily Standup / Notes", .goal = "Sync", .body = "Edited."});
    // The file is rewritten after setPrompt. The request must carry this edited text, so creation
    // reads the file again instead of using the loaded copy.
    velto::testing::writeFile(prompt.filePath, edited);
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee")));

    // The argument is the gist's visibility: true is sent as "public": true below.
    const QFuture<void> creation = menu->createGist(true);
    // While the request is pending, canCreateGist is false. This is what keeps a second creation
    // from starting.
    EXPECT_TRUE(menu->isCreatingGist());
    EXPECT_FALSE(menu->canCreateGist());
    ASSERT_TRUE(testing::waitFor(creation));

    ASSERT_EQ(world.server.requestCount(), 1u);
    const auto request = world.server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer ghp_sharing");
    const auto body = json::parse(request.body);
    EXPECT_EQ(body["description"], "Velto prompt: Daily Standup / Notes \u2014 Sync");
    EXPECT_EQ(body["public"], true);
    EXPECT_EQ(body["files"].size(), 1u);
    // The file's key is gistFilename of the title, not the Promptfile's own name
    // "standup.velto.md".
    EXPECT_EQ(body["files"]["daily-standup---notes.velto.md"]["content"], edited);

    EXPECT_FALSE(menu->isCreatingGist());
    EXPECT_TRUE(menu->showingGistAlert());
    // A success copies the address once, with no button pressed.
    EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"https://gist.github.com/octo/c0ffee"});
    EXPECT_EQ(menu->gistAlert(), (SharingAlert{"GitHub Gist",
                                               "Gist created successfully!\nhttps://gist.github.com/octo/c0ffee",
                                               {AlertButton::openInBrowser, AlertButton::copyURL, AlertButton::done}}));

    // Open in Browser closes the alert. Copy URL still works afterwards, so the result outlives
    // its alert, and the clipboard reaches two copies.
    menu->answerGistAlert(AlertButton::openInBrowser);
    EXPECT_FALSE(menu->showingGistAlert());
    menu->answerGistAlert(AlertButton::copyURL);
    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://gist.github.com/octo/c0ffee"});
    EXPECT_EQ(world.fakes.clipboard->copies.size(), 2u);
}

// "Open in Browser" whose browser is not found, at once or only after the opener's grace:
// the run sheet says so in an alert; once the sheet has closed, the palette's line does.
TEST_F(ShareMenuModelTest, AGistPageTheOpenerCouldNotOpenIsSaid) {
    auto menu = menuFor({.title = "Standup"});
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee")));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    const std::string failure = "Could not open https://gist.github.com/octo/c0ffee.";
    // The static helper builds the alert that the run sheet shows for a page that did not open.
    EXPECT_EQ(ShareMenuModel::gistPageFailureAlert(failure), (SharingAlert{"GitHub Gist", failure, {AlertButton::ok}}));
    auto& opener = *world.fakes.fileOpener;
    // The opener always fails here. failsLate chooses between failing in the call and failing
    // after its grace.
    opener.succeeds = false;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        opener.failsLate = late;
        // A fresh spy for each pass, so each pass counts only its own signal.
        QSignalSpy said(menu.get(), &ShareMenuModel::gistPageNotOpened);
        menu->answerGistAlert(AlertButton::openInBrowser);
        ASSERT_TRUE(QTest::qWaitFor([&] { return said.count() > 0; }, 5000));
        // The extra 20 ms gives a duplicate signal time to arrive before the count is checked to
        // be exactly one.
        QTest::qWait(20);
        ASSERT_EQ(said.count(), 1);
        EXPECT_EQ(said.at(0).at(0).value<std::string>(), failure);
        // While the menu exists, the failure goes only to the menu, never to the palette's line.
        EXPECT_EQ(world.state.takePaletteFailure(), std::nullopt);
    }

    // With holds set, the opener keeps its callbacks in held, and the test calls them itself.
    opener.holds = true;
    menu->answerGistAlert(AlertButton::openInBrowser);
    ASSERT_EQ(opener.held.size(), 1u);
    // The held callback is answered twice: first true, then false after the menu is gone. Only
    // that late false reaches the palette's line.
    opener.held[0](true);
    menu.reset();
    opener.held[0](false);
    EXPECT_EQ(world.state.takePaletteFailure(), failure);
}

TEST_F(ShareMenuModelTest, APromptfileMadeHighAfterLoadingIsNeverSent) {
    auto menu = menuFor({.title = "Roadmap"});
    ASSERT_TRUE(menu->canCreateGist());
    // The file on disk is made high after the menu loaded it as not high.
    velto::testing::writeFile(prompt.filePath,
                              testing::promptfileText({.title = "Roadmap", .confidentiality = "high"}));

    // Creation judges the re-read file, so no request is sent, the blocking alert is shown and
    // nothing is copied.
    ASSERT_TRUE(testing::waitFor(menu->createGist(true)));
    EXPECT_EQ(world.server.requestCount(), 0u);
    EXPECT_EQ(menu->gistAlert(),
              (SharingAlert{"GitHub Gist", "High confidentiality prompts cannot be shared", {AlertButton::ok}}));
    EXPECT_TRUE(world.fakes.clipboard->copies.empty());

    // With such sharing allowed it goes out as it is.
    world.state.sharing().setAllowHighConfidentialitySharing(true);
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee")));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    EXPECT_EQ(world.server.requestCount(), 1u);
    // The request is counted from the start of the test; the refused attempt sent none.
    EXPECT_TRUE(menu->gistResult()->isSuccess());
}

// The Promptfile is read and judged before the gist's request waits for GitHub's turn: a
// share refused for it is answered while another request holds that turn.
TEST_F(ShareMenuModelTest, AShareRefusedForItsFileTakesNoTurnOfGitHub) {
    // The per-server limit drops to one request for this test and is restored on destruction, even
    // when an ASSERT leaves the body early.
    struct OnePerServer {
        OnePerServer() { serverLines().setLimits(1, threadsPerPool); }
        ~OnePerServer() { serverLines().setLimits(requestsPerServer, threadsPerPool); }
    } onePerServer;
    auto menu = menuFor({.title = "Roadmap"});
    velto::testing::writeFile(prompt.filePath,
                              testing::promptfileText({.title = "Roadmap", .confidentiality = "high"}));
    // GitHub holds the gist list's answer until the server stops, at the latest as the test ends.
    world.server.setFallback(testing::slowJson(200, "[]", std::chrono::minutes(1)));
    // Declared after the limit guard and before the list, this guard stops the server when the
    // body ends. That releases the held list reply before the limit is restored.
    struct Stopped {
        ~Stopped() { server.stop(); }
        velto::testing::LoopbackServer& server;
    } stopped{world.server};
    GistListModel list(world.context);
    list.loadGists();
    // The gist list's request now holds the server's single slot.
    ASSERT_TRUE(world.server.waitForRequests(1, std::chrono::seconds(10)));

    // This must finish although the slot is taken. It can do so only if the refusal comes from the
    // file check, before the request would queue.
    ASSERT_TRUE(testing::waitFor(menu->createGist(true), std::chrono::seconds(10)));
    EXPECT_EQ(menu->gistAlert(),
              (SharingAlert{"GitHub Gist", "High confidentiality prompts cannot be shared", {AlertButton::ok}}));
    // The one request is still the list's own.
    EXPECT_EQ(world.server.requestCount(), 1u);
}

TEST_F(ShareMenuModelTest, AFileThatNoLongerParsesIsJudgedByItsLoadedCopy) {
    auto menu = menuFor({.title = "Roadmap"});
    // The new text has no front matter, so it cannot be parsed. The loaded copy, which is not
    // high, then decides, and the gist goes out.
    velto::testing::writeFile(prompt.filePath, "no front matter any more");
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee")));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    EXPECT_EQ(world.server.requestCount(), 1u);

    // The same text behind a prompt loaded as high is blocked by the rule before the file matters.
    PromptDocument high = prompt;
    high.confidentiality = Confidentiality::high;
    // The arguments are the loaded prompt, the file text and whether high sharing is allowed. A
    // prompt loaded as high is blocked whatever the text says, unless sharing it is allowed.
    EXPECT_TRUE(isSharingBlocked(high, "no front matter any more", false));
    EXPECT_FALSE(isSharingBlocked(high, "no front matter any more", true));
}

TEST_F(ShareMenuModelTest, AReplyWithoutAWebAddressIsAFailureNotTheEarlierGist) {
    auto menu = menuFor({});
    world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson("https://gist.github.com/octo/first")));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    ASSERT_TRUE(menu->gistResult()->isSuccess());

    // An empty address, text that is not an address, and a javascript: address are each treated as
    // an invalid reply.
    for (const char* address : {"", "not an address", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson(address)));
        ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
        // The earlier success must not show through; each bad reply gets the failure alert.
        EXPECT_EQ(menu->gistAlert(),
                  (SharingAlert{"GitHub Gist", "Invalid response from GitHub API.", {AlertButton::ok}}));
    }
    // Only the real address ever reached the clipboard.
    EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"https://gist.github.com/octo/first"});
}

TEST_F(ShareMenuModelTest, FailuresEndInTheAlertWithTheirDescription) {
    auto menu = menuFor({});
    world.server.enqueue(ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    // A 401 and a 422 each map to their own message.
    EXPECT_EQ(menu->gistAlert().message, "GitHub token is invalid or expired. Please update it in Settings.");
    world.server.enqueue(ScriptedReply::json(422, "{}"));
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    EXPECT_EQ(menu->gistAlert().message, "GitHub rejected the gist. Please check the content.");

    // A file that is gone: its read error, and no request.
    std::filesystem::remove(prompt.filePath);
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    // The read error names the missing file's path and offers only OK.
    EXPECT_NE(menu->gistAlert().message.find(prompt.filePath), std::string::npos) << menu->gistAlert().message;
    EXPECT_EQ(menu->gistAlert().buttons, std::vector<AlertButton>{AlertButton::ok});
    // The count stays at the two earlier replies, so the missing file sent nothing.
    EXPECT_EQ(world.server.requestCount(), 2u);
    // None of these failures copied anything.
    EXPECT_TRUE(world.fakes.clipboard->copies.empty());
}

// An empty token returns a future that ends with no change at all: no changed signal, no result
// and no alert.
TEST_F(ShareMenuModelTest, AnEmptyTokenDoesNothing) {
    auto menu = menuFor({});
    world.state.sharing().setGithubToken("");
    int changes = 0;
    QObject::connect(menu.get(), &ShareMenuModel::changed, [&] { ++changes; });
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(menu->gistResult().has_value());
    EXPECT_FALSE(menu->showingGistAlert());

    // A blank one is the service's to reject, after the file was read.
    world.state.sharing().setGithubToken("  \n");
    ASSERT_TRUE(testing::waitFor(menu->createGist(false)));
    EXPECT_EQ(menu->gistAlert().message, "No GitHub token configured. Add one in Settings \u2192 Sharing.");
    // Nothing reaches the server even though this token is refused only after the file was read.
    EXPECT_EQ(world.server.requestCount(), 0u);
}

TEST_F(ShareMenuModelTest, ASecondCreationWhileOneRunsIsIgnored) {
    auto menu = menuFor({});
    // The 200 ms delay keeps the first creation pending while the second one is asked for.
    world.server.enqueue(testing::slowJson(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee"),
                                           std::chrono::milliseconds(200)));
    const QFuture<void> first = menu->createGist(false);
    const QFuture<void> second = menu->createGist(true);
    // The ignored call returns an already finished future and sends nothing.
    EXPECT_TRUE(second.isFinished());
    ASSERT_TRUE(testing::waitFor(first));
    EXPECT_EQ(world.server.requestCount(), 1u);
}

// A sheet closed while GitHub is slow to answer: the gist is still made, but its address
// never replaces what the person copied meanwhile; the palette's line says what became of it.
TEST_F(ShareMenuModelTest, AMenuGoneDuringACreationLeavesTheClipboardAloneAndThePaletteSaysIt) {
    // One case per reply: a slow success and a slow refusal, each with the start of the notice it
    // should leave on the palette's line.
    const struct {
        const char* name;
        ScriptedReply reply;
        std::string notice;
    } cases[] = {
        {"created", testing::slowJson(201, testing::createdGistJson("https://gist.github.com/octo/c0ffee"),
                                      std::chrono::milliseconds(200)),
         "The gist was created after its sheet closed (not copied): https://gist.github.com/octo/c0ffee"},
        {"refused", testing::slowJson(422, R"({"message": "Validation Failed"})", std::chrono::milliseconds(200)),
         "The gist of a sheet since closed was not created: "},
    };
    for (const auto& c : cases) {
        // A fresh menu for each case, with the clipboard emptied, so each case checks only its own
        // copies.
        auto menu = menuFor({});
        world.fakes.clipboard->copies.clear();
        world.server.enqueue(c.reply);
        const QFuture<void> creation = menu->createGist(false);
        // The menu is destroyed right after the creation starts and before GitHub answers.
        menu.reset();
        world.fakes.clipboard->copy("copied meanwhile");
        // The future still completes with no menu left.
        ASSERT_TRUE(testing::waitFor(creation)) << c.name;
        EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"copied meanwhile"}) << c.name;
        const std::optional<std::string> notice = world.context.state.takePaletteFailure();
        ASSERT_TRUE(notice) << c.name;
        // Only the start is checked: the created case ends with the address, and the refused case
        // with the reason.
        EXPECT_TRUE(notice->starts_with(c.notice)) << *notice;
    }
    EXPECT_EQ(world.server.requestCount(), 2u) << "closing the sheet does not stop the creation";
}

}  // namespace
}  // namespace velto::app
