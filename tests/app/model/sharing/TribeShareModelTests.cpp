/*
 * Tests the tribe share sheet's model and the helpers it builds on: tribe slugs, unique file
 * names, the index file's text and the visibility caption. The fixture loads a small set of
 * Promptfiles into a SharingWorld. The model lists the tribes, collects the chosen tribe's
 * prompts, re-reads and judges each file, and sends the shareable ones with an index file as one
 * gist to the world's loopback server. The remaining tests follow the result alert, its buttons,
 * the sheet's dismissal, and shares that finish or fail after the sheet has closed.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/model/sharing/TribeShareModel.hpp"
#include "support/PeakMemory.hpp"
#include "support/SharingWorld.hpp"
#include "support/SupportHarness.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using testing::PromptFields;
using testing::SharingWorld;
using velto::testing::ScriptedReply;

// Each run of characters that are not letters or numbers becomes one hyphen, leading and trailing
// hyphens go, and an empty result becomes "tribe". For example, "  Core -- Ops  " gives
// "core-ops", and "---" gives "tribe".
TEST(TribeSlug, LowerCasesAndJoinsTheLettersAndNumbersWithSingleHyphens) {
    struct Case {
        const char* tribe;
        const char* slug;
    };
    const Case cases[] = {
        {"Marketing Team/Q3!", "marketing-team-q3"},
        {"---", "tribe"},
        {"!?", "tribe"},
        {"", "tribe"},
        {"  Core -- Ops  ", "core-ops"},
        {"snake_case", "snake-case"},  // "_" is not kept, unlike in a gist file name
        {"Équipe Été 2024", "équipe-été-2024"},
        {"チーム ½", "チーム-½"},
    };
    for (const Case& c : cases) EXPECT_EQ(tribeSlug(c.tribe), c.slug) << c.tribe;
}

// Each returned name is added to used. A taken name gets "-N" before its last extension, with N
// counting from 2, and names are compared with exact case.
TEST(UniqueFilename, CountsFromTwoBeforeTheLastExtensionWithExactCase) {
    std::set<std::string> used;
    EXPECT_EQ(uniqueFilename("summary.velto.md", used), "summary.velto.md");
    EXPECT_EQ(uniqueFilename("summary.velto.md", used), "summary.velto-2.md");
    EXPECT_EQ(uniqueFilename("summary.velto.md", used), "summary.velto-3.md");
    EXPECT_EQ(uniqueFilename("Summary.velto.md", used), "Summary.velto.md");
    EXPECT_EQ(uniqueFilename("README", used), "README");
    EXPECT_EQ(uniqueFilename("README", used), "README-2");
    // A name that is already taken by a numbered one is skipped over.
    EXPECT_EQ(uniqueFilename("a-2.md", used), "a-2.md");
    EXPECT_EQ(uniqueFilename("a.md", used), "a.md");
    EXPECT_EQ(uniqueFilename("a.md", used), "a-3.md");
    // The nine names are three for summary, one for Summary, two for README, and a-2, a and a-3.
    EXPECT_EQ(used.size(), 9u);
}

TEST(TribeIndexContent, IsExactlyTheIndexTextWithTheFilesSorted) {
    // The files are sorted by code point, so "Alpha" comes before "beta". The count line gives the
    // number of files, and the text ends without a newline.
    EXPECT_EQ(tribeIndexContent("Marketing Team/Q3!", {"zeta.velto.md", "Alpha.velto.md", "beta.velto.md"}),
              "# Velto Tribe Share\n"
              "\n"
              "Tribe: Marketing Team/Q3!\n"
              "Prompt files: 3\n"
              "\n"
              "This gist was created from Velto via Settings -> Sharing -> Share Tribe...\n"
              "It groups local prompt files that share the same `tribe_id`.\n"
              "\n"
              "Included files:\n"
              "- Alpha.velto.md\n"
              "- beta.velto.md\n"
              "- zeta.velto.md");
}

TEST(GistVisibilityCaption, NamesWhoCanSeeTheGist) {
    // false gives the caption for secret gists.
    EXPECT_EQ(gistVisibilityCaption(false), "Secret gists are not discoverable but can be shared via URL.");
    EXPECT_EQ(gistVisibilityCaption(true), "Public gists are visible to everyone and indexed by search engines.");
}

class TribeShareModelTest : public ::testing::Test {
protected:
    // A tribe of three (one of high confidentiality) and a tribe of one.
    std::vector<PromptDocument> loadTribes() {
        // Three prompts share the Marketing tribe, one of them high. "beta" has a single prompt,
        // and the untribed prompt belongs to no tribe.
        return world.loadPrompts({
            {.title = "Launch", .goal = "Ship it", .tribe = "Marketing Team/Q3!", .file = "launch.velto.md"},
            {.title = "Pricing", .tribe = "Marketing Team/Q3!", .confidentiality = "high", .file = "pricing.velto.md"},
            {.title = "Alone", .tribe = "beta", .file = "alone.velto.md"},
            {.title = "Recap", .tribe = "Marketing Team/Q3!", .file = "recap.velto.md"},
            {.title = "Untribed", .file = "untribed.velto.md"},
        });
    }

    // The files of the one gist request sent.
    nlohmann::json sentGist() {
        EXPECT_EQ(world.server.requestCount(), 1u);
        return json::parse(world.server.requests().back().body);
    }

    // Queues one 201 reply for the next gist request, at the given address.
    void serveCreated(const std::string& address = "https://gist.github.com/octo/tribe") {
        world.server.enqueue(ScriptedReply::json(201, testing::createdGistJson(address)));
    }

    SharingWorld world;
    TribeShareModel model{world.context};
};

// Loading emits changed once. The tribes come in code point order, so "M" comes before "b". The
// untribed prompt is not offered, and the count of three includes the high prompt. Nothing can be
// shared until a tribe is chosen, and the sheet starts secret.
TEST_F(TribeShareModelTest, OffersTheTribesInCodePointOrderWithTheirCounts) {
    EXPECT_TRUE(model.tribes().empty());
    int changes = 0;
    QObject::connect(&model, &TribeShareModel::changed, [&] { ++changes; });
    loadTribes();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.tribes(), (std::vector<TribeChoice>{{"Marketing Team/Q3!", 3}, {"beta", 1}}));
    EXPECT_FALSE(model.canShare());
    EXPECT_FALSE(model.isPublic());

    model.setSelectedTribe("Marketing Team/Q3!");
    EXPECT_EQ(model.selectedPrompts().size(), 3u);
    EXPECT_TRUE(model.canShare());

    // A reload without the tribe's prompts leaves the choice but nothing to share.
    world.state.setPrompts({});
    // The choice survives a reload even though the tribe is gone.
    EXPECT_EQ(model.selectedTribe(), "Marketing Team/Q3!");
    EXPECT_TRUE(model.selectedPrompts().empty());
    EXPECT_FALSE(model.canShare());
}

// The sheet asks for the tribes and the chosen one's prompts at every change: over a large
// workspace that must neither copy every prompt nor make each id NFC at every comparison.
TEST_F(TribeShareModelTest, TheSheetsQuestionsCopyOnlyTheChosenTribesPrompts) {
    std::vector<PromptDocument> prompts;
    // Every i with i % 50 == 49 has no tribe, which leaves 49 tribes of 200 prompts each.
    for (int i = 0; i < 10000; ++i) {
        PromptDocument prompt;
        prompt.id = "p-" + std::to_string(i);
        prompt.title = "Prompt " + std::to_string(i);
        prompt.body = std::string(4096, 'b');  // 40 MiB in all
        // The same tribe written composed and decomposed is one tribe, under its first spelling.
        if (i % 50 == 7) {
            // Only prompt 7 spells the tribe composed, so its spelling is the one listed.
            prompt.tribeId = i == 7 ? "\u00c9quipe 7" : "E\u0301quipe 7";
        } else if (i % 50 != 49) {
            prompt.tribeId = "tribe-" + std::to_string(i % 50);
        }
        prompts.push_back(std::move(prompt));
    }
    world.state.setPrompts(std::move(prompts));

    std::vector<TribeChoice> tribes;
    std::vector<PromptDocument> chosen;
    bool canShare = false;
    // Resident peak memory is measured only across the sheet's questions, after the 40 MiB
    // workspace is built.
    const std::size_t growth = velto::testing::residentPeakGrowth([&] {
        tribes = model.tribes();
        // The decomposed spelling selects the tribe listed under the composed one.
        model.setSelectedTribe("E\u0301quipe 7");
        chosen = model.selectedPrompts();
        canShare = model.canShare();
    });
    ASSERT_EQ(tribes.size(), 49u);
    EXPECT_EQ(tribes.front(), (TribeChoice{"tribe-0", 200}));
    // The composed É sorts after every "tribe-" name, because its code point is above "t".
    EXPECT_EQ(tribes.back(), (TribeChoice{"\u00c9quipe 7", 200}));
    EXPECT_EQ(chosen.size(), 200u);
    // p-9957 is the last i with i % 50 == 7, so the chosen prompts keep workspace order.
    EXPECT_EQ(chosen.back().id, "p-9957");
    EXPECT_TRUE(canShare);
    EXPECT_LT(growth, 8u << 20) << "a copy of every prompt is 40 MiB";
}

TEST_F(TribeShareModelTest, SharesTheReadableFilesAndTheIndexAsOneSecretGist) {
    world.state.sharing().setDefaultSecretGists(false);  // not read by this sheet
    loadTribes();
    model.setSelectedTribe("Marketing Team/Q3!");
    serveCreated();
    // While the upload runs, isSharing is true and canShare is false.
    const QFuture<void> share = model.shareTribe();
    EXPECT_TRUE(model.isSharing());
    EXPECT_FALSE(model.canShare());
    ASSERT_TRUE(testing::waitFor(share));

    const nlohmann::json gist = sentGist();
    // The gist is secret because isPublic was never set.
    EXPECT_EQ(gist["public"], false);
    // The high prompt is left out, so two prompts are counted.
    EXPECT_EQ(gist["description"], "Velto tribe: Marketing Team/Q3! (2 prompts)");
    std::vector<std::string> names;
    // The names are read in the JSON object's key order. The "00-" prefix puts the index file,
    // named from the tribe's slug, first.
    for (const auto& [name, file] : gist["files"].items()) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"00-velto-tribe-marketing-team-q3.md", "launch.velto.md", "recap.velto.md"}));
    // Each file's content is the Promptfile's text as it is on disk.
    EXPECT_EQ(gist["files"]["launch.velto.md"]["content"],
              velto::testing::readFile(world.workspace / "launch.velto.md"));
    EXPECT_EQ(gist["files"]["00-velto-tribe-marketing-team-q3.md"]["content"],
              tribeIndexContent("Marketing Team/Q3!", {"launch.velto.md", "recap.velto.md"}));

    EXPECT_FALSE(model.isSharing());
    EXPECT_TRUE(model.showingResult());
    EXPECT_EQ(model.resultAlert(),
              (SharingAlert{"Tribe Shared", "Your tribe has been shared!\nhttps://gist.github.com/octo/tribe",
                            {AlertButton::openInBrowser, AlertButton::copyURL, AlertButton::done}}));
    // The address is shown, not copied.
    EXPECT_TRUE(world.fakes.clipboard->copies.empty());
}

TEST_F(TribeShareModelTest, WithHighSharingAllowedEveryPromptGoesPublic) {
    world.state.sharing().setAllowHighConfidentialitySharing(true);
    loadTribes();
    model.setSelectedTribe("Marketing Team/Q3!");
    model.setIsPublic(true);
    serveCreated();
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    const nlohmann::json gist = sentGist();
    EXPECT_EQ(gist["public"], true);
    // All three prompts plus the index make four files.
    EXPECT_EQ(gist["files"].size(), 4u);
    EXPECT_EQ(gist["description"], "Velto tribe: Marketing Team/Q3! (3 prompts)");
}

TEST_F(TribeShareModelTest, APromptfileMadeHighAfterLoadingIsSkippedAndTheCountsFollow) {
    loadTribes();
    // Recap becomes high on disk after loading, so the loaded copy no longer decides.
    velto::testing::writeFile(world.workspace / "recap.velto.md",
                              testing::promptfileText({.title = "Recap", .tribe = "Marketing Team/Q3!",
                                                       .confidentiality = "high"}));
    model.setSelectedTribe("Marketing Team/Q3!");
    serveCreated();
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    const nlohmann::json gist = sentGist();
    // The count follows the files actually sent, and "prompts" stays plural for one.
    EXPECT_EQ(gist["description"], "Velto tribe: Marketing Team/Q3! (1 prompts)");
    EXPECT_FALSE(gist["files"].contains("recap.velto.md"));
    EXPECT_EQ(gist["files"]["00-velto-tribe-marketing-team-q3.md"]["content"],
              tribeIndexContent("Marketing Team/Q3!", {"launch.velto.md"}));
}

TEST_F(TribeShareModelTest, NothingShareableSendsNothing) {
    const auto prompts = world.loadPrompts({{.title = "Only", .tribe = "t", .file = "only.velto.md"}});
    // The tribe's only prompt is made high on disk, so nothing is left to send.
    velto::testing::writeFile(prompts[0].filePath,
                              testing::promptfileText({.title = "Only", .tribe = "t", .confidentiality = "high"}));
    model.setSelectedTribe("t");
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    EXPECT_EQ(world.server.requestCount(), 0u);
    // The alert keeps the "Tribe Shared" title even though it reports a refusal, and offers only
    // OK.
    EXPECT_EQ(model.resultAlert(),
              (SharingAlert{"Tribe Shared", "No prompts can be shared. They may all be marked as high confidentiality.",
                            {AlertButton::ok}}));
}

TEST_F(TribeShareModelTest, SameNamesInTwoFoldersAreNumberedInPromptOrder) {
    // Two prompts in different folders share the file name "summary.velto.md".
    world.loadPrompts({{.title = "A", .tribe = "t", .body = "first", .file = "one/summary.velto.md"},
                       {.title = "B", .tribe = "t", .body = "second", .file = "two/summary.velto.md"}});
    model.setSelectedTribe("t");
    serveCreated();
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    const nlohmann::json gist = sentGist();
    // The first prompt in load order keeps the name, and the second is numbered by uniqueFilename.
    EXPECT_NE(gist["files"]["summary.velto.md"]["content"].get<std::string>().find("first"), std::string::npos);
    EXPECT_NE(gist["files"]["summary.velto-2.md"]["content"].get<std::string>().find("second"), std::string::npos);
    EXPECT_TRUE(gist["files"].contains("00-velto-tribe-t.md"));
}

// One file of the tribe is removed, and the token is also emptied.
TEST_F(TribeShareModelTest, AReadFailureAbortsBeforeTheTokenIsChecked) {
    loadTribes();
    std::filesystem::remove(world.workspace / "recap.velto.md");
    world.state.sharing().setGithubToken("");
    model.setSelectedTribe("Marketing Team/Q3!");
    // The read failure is reported before the empty token, and no request is sent.
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    EXPECT_EQ(world.server.requestCount(), 0u);
    const std::string message = model.resultAlert().message;
    // The message names the unreadable file.
    EXPECT_NE(message.find("recap.velto.md"), std::string::npos) << message;

    // With every file readable, the blank token is what stops it, still before any request.
    velto::testing::writeFile(world.workspace / "recap.velto.md", "anything");
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    EXPECT_EQ(model.resultAlert().message, "No GitHub token configured. Add one in Settings \u2192 Sharing.");
    EXPECT_EQ(world.server.requestCount(), 0u);
}

TEST_F(TribeShareModelTest, AReplyWithoutAWebAddressNeverShowsTheEarlierOutcome) {
    loadTribes();
    model.setSelectedTribe("beta");
    // A 500 reply maps to a message that carries the status code.
    world.server.enqueue(ScriptedReply::json(500, "{}"));
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    EXPECT_EQ(model.resultAlert().message, "GitHub API error (HTTP 500).");
    // Answering OK closes this failure's alert before the next share.
    model.answerResultAlert(AlertButton::ok);

    serveCreated("no address");
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    // The reply without an address gets the invalid-reply alert, not the earlier 500 one.
    EXPECT_EQ(model.resultAlert(),
              (SharingAlert{"Tribe Shared", "Invalid response from GitHub API.", {AlertButton::ok}}));
}

TEST_F(TribeShareModelTest, AlertButtonsAfterASuccessCloseTheSheetAndAFailureKeepsIt) {
    loadTribes();
    model.setSelectedTribe("beta");
    int dismissals = 0;
    QObject::connect(&model, &TribeShareModel::dismissRequested, [&] { ++dismissals; });

    // After a failure, OK keeps the sheet, the chosen tribe and the share button.
    world.server.enqueue(ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    model.answerResultAlert(AlertButton::ok);
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(model.selectedTribe(), "beta");
    EXPECT_TRUE(model.canShare());

    serveCreated();
    ASSERT_TRUE(testing::waitFor(model.shareTribe()));
    // After a success, each of the three buttons requests dismissal. Open in Browser opens the
    // address, and Copy URL copies it.
    model.answerResultAlert(AlertButton::openInBrowser);
    model.answerResultAlert(AlertButton::copyURL);
    model.answerResultAlert(AlertButton::done);
    EXPECT_EQ(dismissals, 3);
    EXPECT_EQ(world.fakes.fileOpener->urls, std::vector<std::string>{"https://gist.github.com/octo/tribe"});
    EXPECT_EQ(world.fakes.clipboard->copies, std::vector<std::string>{"https://gist.github.com/octo/tribe"});
}

// "Open in Browser" closes the sheet at once: a page the opener did not open, also after its
// grace, is said on the palette's line.
TEST_F(TribeShareModelTest, APageTheOpenerCouldNotOpenIsSaidOnThePalettesLine) {
    loadTribes();
    model.setSelectedTribe("beta");
    // The opener always fails. failsLate chooses between failing at once and failing after its
    // grace.
    world.fakes.fileOpener->succeeds = false;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        world.fakes.fileOpener->failsLate = late;
        serveCreated();
        ASSERT_TRUE(testing::waitFor(model.shareTribe()));
        // The spy watches app state, because the sheet has closed by the time the failure comes.
        QSignalSpy kept(&world.state, &AppState::paletteFailureKept);
        model.answerResultAlert(AlertButton::openInBrowser);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kept.count() > 0; }, 5000));
        EXPECT_EQ(world.state.takePaletteFailure(), "Could not open https://gist.github.com/octo/tribe.");
    }
}

TEST_F(TribeShareModelTest, AShareFinishingAfterTheSheetClosedShowsNothing) {
    loadTribes();
    model.setSelectedTribe("beta");
    world.server.enqueue(testing::slowJson(201, testing::createdGistJson("https://gist.github.com/octo/tribe"),
                                           std::chrono::milliseconds(150)));
    const QFuture<void> share = model.shareTribe();
    // The sheet is dismissed while the 150 ms reply is still pending.
    model.dismiss();
    int alerts = 0;
    // Connecting after the dismissal still catches any alert requested when the share completes.
    QObject::connect(&model, &TribeShareModel::resultAlertRequested, [&] { ++alerts; });
    ASSERT_TRUE(testing::waitFor(share));
    // No result alert is requested for a closed sheet.
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(world.server.requestCount(), 1u);  // the upload itself went on
}

}  // namespace
}  // namespace velto::app
