/*
 * Drives GistListModel against a scripted loopback server held by SharingWorld, checking its
 * loading, list, empty and error states, its delete confirmation flow, how it opens and copies
 * gist pages, and how it handles results that arrive late or are superseded. Each test gets a
 * fresh world and model from the fixture. Replies are queued on world.server before loadGists or
 * confirmDelete runs, and testing::waitFor blocks until the returned future finishes. The tests
 * then read the model's accessors and the server's recorded requests, so enqueue calls must follow
 * the order in which the model sends requests.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/model/sharing/GistListModel.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/SharingWorld.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

using testing::SharingWorld;
using velto::testing::ScriptedReply;

// Reduces summaries to their ids, so one vector equality checks both which rows are present and
// their order.
std::vector<std::string> idsOf(const std::vector<GistSummary>& gists) {
    std::vector<std::string> ids;
    for (const GistSummary& gist : gists) ids.push_back(gist.id);
    return ids;
}

// Joins JSON objects that are already encoded into a JSON array. A comma goes in only once json
// holds more than the opening bracket, so {x, y} gives [x,y] and an empty input gives [].
std::string listOf(const std::vector<std::string>& gists) {
    std::string json = "[";
    for (const std::string& gist : gists) json += (json.size() > 1 ? "," : "") + gist;
    return json + "]";
}

class GistListModelTest : public ::testing::Test {
protected:
    // A list of three gists, one of them without a Promptfile.
    void serveList() {
        // Of these three, b2 (standup.velto.md) and a1 (Roadmap.VELTO.MD, kept despite its letter
        // case) are the rows a load keeps, in the order b2 then a1.
        world.server.enqueue(ScriptedReply::json(
            200, listOf({testing::gistJson("b2", "standup.velto.md", true, "Daily", "2024-03-05T10:20:30Z"),
                         testing::gistJson("n0", "notes.md"), testing::gistJson("a1", "Roadmap.VELTO.MD")})));
    }

    // Declared before model so that the context the model is built from exists first and, since
    // members are destroyed in reverse order, outlives it.
    SharingWorld world;
    GistListModel model{world.context};
};

TEST_F(GistListModelTest, StartsLoadingAndKeepsOnlyPromptfileGistsInGitHubsOrder) {
    // A freshly built model already reports loading before any load is requested, and reloading
    // stays off while it does.
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.content(), GistListModel::Content::loading);
    EXPECT_FALSE(model.canReload());
    serveList();
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    EXPECT_EQ(idsOf(model.gists()), (std::vector<std::string>{"b2", "a1"}));
    EXPECT_EQ(model.content(), GistListModel::Content::list);
    EXPECT_TRUE(model.canReload());
    // The whole list comes from one request that asks for up to 100 gists per page.
    EXPECT_EQ(world.server.requests().front().target, "/gists?per_page=100");
}

TEST_F(GistListModelTest, WithoutPromptfileGistsTheListIsEmpty) {
    world.server.enqueue(ScriptedReply::json(200, listOf({testing::gistJson("n0", "notes.md")})));
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    EXPECT_EQ(model.content(), GistListModel::Content::empty);
}

TEST_F(GistListModelTest, ALoadFailureShowsItsDescriptionAndKeepsTheOldRowsHidden) {
    serveList();
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    world.server.enqueue(ScriptedReply::json(403, "{}"));
    // The second reply is a 403, so the model moves to the error state. The two rows from the
    // first load stay in gists() but are not what content() shows.
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    EXPECT_EQ(model.content(), GistListModel::Content::error);
    EXPECT_EQ(model.error(), "GitHub token lacks required permissions. Ensure it has 'gist' scope.");
    EXPECT_EQ(model.gists().size(), 2u);
    EXPECT_EQ(gistListErrorTitle, "Failed to load gists");

    // "Try Again" starts from the loading state without the error.
    serveList();
    // Content switches to loading and the error clears inside the loadGists call itself, before
    // any reply arrives.
    const QFuture<void> retry = model.loadGists();
    EXPECT_EQ(model.content(), GistListModel::Content::loading);
    EXPECT_FALSE(model.error().has_value());
    ASSERT_TRUE(testing::waitFor(retry));
    EXPECT_EQ(model.content(), GistListModel::Content::list);
}

TEST_F(GistListModelTest, WithoutATokenNothingIsSent) {
    // With an empty token the load finishes with the noToken description and no HTTP request
    // reaches the server.
    world.state.sharing().setGithubToken("");
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    EXPECT_EQ(model.error(), "No GitHub token configured. Add one in Settings \u2192 Sharing.");
    EXPECT_EQ(world.server.requestCount(), 0u);
}

TEST_F(GistListModelTest, DeletingRemovesEveryRowWithThatIdWithoutANewLoad) {
    // Two entries share id a1, so deleting the first row must remove both of them and leave only
    // b2.
    world.server.enqueue(ScriptedReply::json(
        200, listOf({testing::gistJson("a1", "a.velto.md"), testing::gistJson("b2", "b.velto.md"),
                     testing::gistJson("a1", "again.velto.md")})));
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    ASSERT_EQ(model.gists().size(), 3u);

    model.requestDelete(model.gists().front());
    EXPECT_EQ(model.deleteConfirmationMessage(), "This will permanently delete \"a.velto.md\" from GitHub.");
    world.server.enqueue(ScriptedReply::json(204, ""));
    // While the delete is in flight the model reports deleting, reload is off, and the pending
    // gist has already been cleared from gistToDelete.
    const QFuture<void> deletion = model.confirmDelete();
    EXPECT_TRUE(model.isDeleting());
    EXPECT_FALSE(model.canReload());
    EXPECT_FALSE(model.gistToDelete().has_value());
    ASSERT_TRUE(testing::waitFor(deletion));

    EXPECT_EQ(idsOf(model.gists()), std::vector<std::string>{"b2"});
    EXPECT_FALSE(model.isDeleting());
    const auto requests = world.server.requests();
    // Exactly two requests were made, the list GET and the DELETE, so the rows were removed
    // locally and not by reloading.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].target, "/gists/a1");

    // The last one gone: the empty state, still without a new load.
    model.requestDelete(model.gists().front());
    world.server.enqueue(ScriptedReply::json(204, ""));
    ASSERT_TRUE(testing::waitFor(model.confirmDelete()));
    EXPECT_EQ(model.content(), GistListModel::Content::empty);
    // Three requests in total: one list load and two deletes.
    EXPECT_EQ(world.server.requestCount(), 3u);
}

TEST_F(GistListModelTest, AFailedDeleteShowsTheErrorPanelWithItsDescription) {
    serveList();
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    model.requestDelete(model.gists().front());
    // A 404 on delete maps to the notFound text. The rows stay and reload stays enabled, so the
    // user can retry.
    world.server.enqueue(ScriptedReply::json(404, "{}"));
    ASSERT_TRUE(testing::waitFor(model.confirmDelete()));
    EXPECT_EQ(model.content(), GistListModel::Content::error);
    EXPECT_EQ(model.error(), "Gist not found. It may have been deleted.");
    EXPECT_EQ(model.gists().size(), 2u);
    EXPECT_TRUE(model.canReload());
}

// A file name from GitHub is quoted in part: a name of a mebibyte is no question to ask.
TEST_F(GistListModelTest, TheConfirmationQuotesALongFileNameInPart) {
    // The name is 1 MiB of 'n' followed by the suffix. The message quotes only its first 100
    // characters and then an ellipsis.
    const std::string name = std::string(1 << 20, 'n') + ".velto.md";
    world.server.enqueue(ScriptedReply::json(200, listOf({testing::gistJson("a1", name)})));
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    ASSERT_EQ(model.gists().size(), 1u);
    model.requestDelete(model.gists().front());
    EXPECT_EQ(model.deleteConfirmationMessage(),
              "This will permanently delete \"" + std::string(100, 'n') + "\u2026\" from GitHub.");
}

TEST_F(GistListModelTest, CancellingTheConfirmationDeletesNothing) {
    serveList();
    ASSERT_TRUE(testing::waitFor(model.loadGists()));
    model.requestDelete(model.gists().front());
    model.cancelDelete();
    EXPECT_FALSE(model.gistToDelete().has_value());
    EXPECT_EQ(model.deleteConfirmationMessage(), "");
    // With nothing pending, confirmDelete returns a future that is already finished, and the
    // server still holds only the list request.
    EXPECT_TRUE(model.confirmDelete().isFinished());
    EXPECT_EQ(world.server.requestCount(), 1u);
}

TEST_F(GistListModelTest, OpenAndCopyUseThePageAddressOnlyWhenThereIsOne) {
    GistSummary gist;
    gist.id = "a1";
    gist.htmlUrl = "https://gist.github.com/octo/a1";
    // Only the first, well-formed https address is opened. The second address is still copied
    // exactly as given, and an absent htmlUrl is neither opened nor copied.
    model.openInBrowser(gist);
    model.copyURL(gist);
    gist.htmlUrl = "not a web address";
    model.openInBrowser(gist);
    model.copyURL(gist);  // copied as GitHub sent it
    gist.htmlUrl.reset();
    model.openInBrowser(gist);
    model.copyURL(gist);
    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://gist.github.com/octo/a1"});
    EXPECT_EQ(world.fakes.clipboard->copies,
              (std::vector<std::string>{"https://gist.github.com/octo/a1", "not a web address"}));
}

// A gist's page the opener did not open, at once or only after its grace, is said under
// the list until the next "Open in Browser" or load; once the sheet has closed, on the
// palette's line.
TEST_F(GistListModelTest, APageTheOpenerCouldNotOpenIsSaid) {
    GistSummary gist;
    gist.id = "a1";
    gist.htmlUrl = "https://gist.github.com/octo/a1";
    const std::string failure = "Could not open https://gist.github.com/octo/a1.";
    auto& opener = *world.fakes.fileOpener;
    opener.succeeds = false;
    // Runs the same steps with the fake opener failing at once and failing after its delay. In
    // both runs nothing is reported at the moment of the call, the failure appears within five
    // seconds, and the next load clears it.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        opener.failsLate = late;
        model.openInBrowser(gist);
        EXPECT_EQ(model.openFailure(), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.openFailure() == failure; }, 5000));
        serveList();
        ASSERT_TRUE(testing::waitFor(model.loadGists()));
        EXPECT_EQ(model.openFailure(), std::nullopt);
    }
    // While the sheet was open, no failure was passed on to the palette.
    EXPECT_EQ(world.state.takePaletteFailure(), std::nullopt);

    // The held callback is resolved by hand: first a success, then the sheet is dismissed, then a
    // failure. That late failure must go to the palette and not to openFailure.
    opener.holds = true;
    model.openInBrowser(gist);
    ASSERT_EQ(opener.held.size(), 1u);
    opener.held[0](true);
    model.dismiss();
    opener.held[0](false);
    EXPECT_EQ(model.openFailure(), std::nullopt);
    EXPECT_EQ(world.state.takePaletteFailure(), failure);
}

TEST_F(GistListModelTest, ResultsAfterTheSheetClosedAreDropped) {
    // The reply is delayed 150 ms so that dismiss runs while the request is still outstanding.
    world.server.enqueue(testing::slowJson(200, "[]", std::chrono::milliseconds(150)));
    const QFuture<void> load = model.loadGists();
    model.dismiss();
    int changes = 0;
    // Connected after dismiss, so any emission counted here can only come from the late result
    // being applied.
    QObject::connect(&model, &GistListModel::changed, [&] { ++changes; });
    ASSERT_TRUE(testing::waitFor(load));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(model.isLoading());

    // A model already gone is not reached at all.
    auto gone = std::make_unique<GistListModel>(world.context);
    world.server.enqueue(testing::slowJson(200, "[]", std::chrono::milliseconds(150)));
    const QFuture<void> orphan = gone->loadGists();
    gone.reset();
    ASSERT_TRUE(testing::waitFor(orphan));
}

TEST_F(GistListModelTest, OnlyTheNewestLoadApplies) {
    // The first reply takes 300 ms, so it arrives after the second one. Waiting for the first
    // request makes the two requests reach the server in a fixed order.
    world.server.enqueue(
        testing::slowJson(200, listOf({testing::gistJson("old", "old.velto.md")}), std::chrono::milliseconds(300)));
    const QFuture<void> first = model.loadGists();
    ASSERT_TRUE(world.server.waitForRequests(1, std::chrono::seconds(5)));
    world.server.enqueue(ScriptedReply::json(200, listOf({testing::gistJson("new", "new.velto.md")})));
    const QFuture<void> second = model.loadGists();
    ASSERT_TRUE(testing::waitFor(second));
    ASSERT_TRUE(testing::waitFor(first));
    // Only the second load's result is kept even though the first finishes later, and loading is
    // off once the newest load is done.
    EXPECT_EQ(idsOf(model.gists()), std::vector<std::string>{"new"});
    EXPECT_FALSE(model.isLoading());
}

TEST(GistRowText, DateInTheUsersLocaleAndZoneAndTheDescriptionOnlyWhenNotEmpty) {
    velto::testing::ScopedEnvironment environment;
    // Forces an English locale so the date comes out in its medium month-day-year style; the time
    // zone is left as it is.
    environment.set("LC_ALL", "en_US.UTF-8");
    GistSummary gist;
    gist.id = "a1";
    gist.createdAt = parseInternetDateTime("2024-03-05T10:20:30Z");
    gist.files = GistFiles{{"a.velto.md", GistFileInfo{}}};
    GistRowText row = gistRowText(gist);
    EXPECT_EQ(row.filename, "a.velto.md");
    // The user's zone may move the day by one either way; the style is the locale's medium one.
    EXPECT_TRUE(row.date == "Mar 5, 2024" || row.date == "Mar 4, 2024" || row.date == "Mar 6, 2024") << row.date;
    EXPECT_FALSE(row.description.has_value());

    // An empty description is treated as absent, the same as a missing one.
    gist.description = "";
    EXPECT_FALSE(gistRowText(gist).description.has_value());
    gist.description = "Daily";
    gist.createdAt.reset();
    row = gistRowText(gist);
    // Without a creation time the date text is empty rather than a placeholder.
    EXPECT_EQ(row.date, "");
    EXPECT_EQ(row.description, "Daily");
}

}  // namespace
}  // namespace velto::app
