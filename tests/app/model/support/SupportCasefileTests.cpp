/*
 * Tests the support casefile: the markdown text and file name a SupportModel builds from its form,
 * the slug rules behind that name, saving into the workspace folder, sharing the saved file, and
 * the mail draft that points at it. Most tests build a SupportHarness, adjust its environment,
 * options and settings, then drive the model from makeModel; tests that need no model call
 * makeCasefile and casefileSlug directly. Generating fixes the preview text. Saving generates
 * first only when nothing has been generated, and sharing saves first, so the tests follow the
 * order generate, save, share. Where no clock is set, the expected names show the harness's clock
 * giving 2024-05-02.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <QByteArray>
#include <QUrl>

#include <ctime>
#include <future>
#include <filesystem>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/support/SupportCasefile.hpp"
#include "app/model/support/SupportModel.hpp"
#include "support/SupportHarness.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using testing::SupportHarness;

// Undoes percent-encoding so the mailto subject and body can be compared with plain text.
std::string decoded(const std::string& encoded) {
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(encoded)).toStdString();
}

// Every field carries awkward input: padding, quotes, shell characters, a URL with a query, blank
// lines and a blank-only value. The whole preview must equal the fixture file, so any change to
// the layout needs the fixture updated with it.
TEST(SupportCasefile, TheTextMatchesTheFixtureByteForByte) {
    SupportHarness world;
    world.environment.set("HOME", "/home/tester");
    world.options.bundledCLIPath = "/opt/My Apps/velto";
    // A fixed clock keeps generated_at and the date in the file name stable across runs.
    world.options.now = [] { return *parseInternetDateTime("2024-05-02T08:09:10Z"); };
    // The settings path and the typed case path differ, so the fixture fixes which one the text
    // names.
    world.settings.workspacePath = "/somewhere/else";
    auto model = world.makeModel();
    model->setCategory(SupportCategory::data);
    model->setSurface(SupportSurface::raycast);
    // The expected name shows how this becomes "index-won-t-rebuild-again": padding and the
    // newline go, the apostrophe becomes a hyphen, and the parentheses and "!" vanish.
    model->setIssueSummary("  Index won't rebuild (again)!\n");
    model->setCaseSeverity(CaseSeverity::high);
    model->setCaseReproducibility(CaseReproducibility::sometimes);
    model->setCaseWorkspacePath(R"( ~/Velto "team" $work )");
    model->setCaseSupportPackPath(" https://files.example.com/pack?id=7&key=a ");
    model->setCaseErrorText("\nPrompt not found in index.\nRun 'velto reindex' first.\n\n");
    model->setCaseExpected("The palette lists every prompt.");
    model->setCaseActual(" \t ");

    // Generating sets the preview, the name and the status but writes nothing, so
    // savedCasefilePath stays empty.
    model->generateCasefilePreview();
    EXPECT_EQ(model->generatedCasefilePreview(),
              velto::testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "support/casefile.velto.case.md"));
    EXPECT_EQ(model->generatedCasefileFileName(), "support-case-2024-05-02-index-won-t-rebuild-again.velto.case.md");
    EXPECT_EQ(model->supportStatus(),
              "Casefile preview ready: support-case-2024-05-02-index-won-t-rebuild-again.velto.case.md");
    EXPECT_EQ(model->savedCasefilePath(), std::nullopt);
}

// With nothing filled in, each field takes its default or placeholder. No settings path and no
// typed path give "<workspace-path>", which is still single-quoted in the reindex line.
TEST(SupportCasefile, AnEmptyFormFallsBackEverywhere) {
    SupportHarness world;
    world.options.bundledCLIPath = "/opt/velto/velto";
    auto model = world.makeModel();
    // Before any generate, the preview holds this prompt rather than markdown.
    EXPECT_EQ(model->generatedCasefilePreview(), "Press \"Generate Casefile\" to preview markdown.");
    model->generateCasefilePreview();
    const std::string text = model->generatedCasefilePreview();
    EXPECT_EQ(model->generatedCasefileFileName(), "support-case-2024-05-02-untitled-issue.velto.case.md");
    // The first blank line ends the front matter, so this compares the whole header block at once.
    EXPECT_EQ(text.substr(0, text.find("\n\n")),
              "---\ncategory: core\nsurface: app\nseverity: medium\nreproducibility: always\n"
              "workspace_path: <workspace-path>\nsupport_pack: <not provided>\ngenerated_at: 2024-05-02T08:09:10Z\n---");
    EXPECT_NE(text.find("\n# Issue Summary\nUntitled issue\n"), std::string::npos);
    EXPECT_NE(text.find("\n## Actual Behavior\n<not provided>\n"), std::string::npos);
    EXPECT_NE(text.find("\n- [ ] /opt/velto/velto reindex --workspace '<workspace-path>'\n"), std::string::npos);
    // The text after the last newline is the support-pack checklist item, so the text ends with it
    // and has no trailing newline.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "- [ ] Attach support pack reference (<not provided>)");
}

// The date in the name and in generated_at comes from the UTC instant, not the local calendar.
// Five hours west, 23:30 local on 9 March is 04:30 UTC on 10 March.
TEST(SupportCasefile, LateInTheEveningWestOfUTCTheDateIsTomorrowsUTCDate) {
    velto::testing::ScopedEnvironment environment;
    // tzset makes the C library reread TZ, so mktime below uses this zone.
    environment.set("TZ", "EST5");  // five hours west of UTC, no daylight saving
    ::tzset();
    // Value-initialised, so seconds and the other fields start at zero.
    std::tm local{};
    // tm_year counts years from 1900.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;  // March
    local.tm_mday = 9;
    local.tm_hour = 23;
    local.tm_min = 30;
    // With tm_isdst at 0, mktime applies no daylight-saving shift.
    local.tm_isdst = 0;
    // mktime reads the fields as local time and returns Unix seconds; instantFromUnixSeconds
    // returns an optional, dereferenced here.
    const Instant evening = *instantFromUnixSeconds(std::mktime(&local));

    // An empty form has a blank summary, which becomes "Untitled issue" and so the slug
    // "untitled-issue".
    const Casefile casefile = makeCasefile(SupportCase{}, SupportCaseContext{}, evening);
    EXPECT_NE(casefile.text.find("\ngenerated_at: 2024-03-10T04:30:00Z\n"), std::string::npos) << casefile.text;
    EXPECT_EQ(casefile.fileName, "support-case-2024-03-10-untitled-issue.velto.case.md");
    // Restores the zone so later tests run on the default time zone.
    environment.unset("TZ");
    ::tzset();
}

// Lower-casing, runs of other characters collapsing into one hyphen, hyphens trimmed at both ends,
// and a cap of 48 characters. "support-case" is the fallback when nothing is left.
TEST(SupportCasefile, Slugs) {
    // Sixty letters are cut to forty-eight.
    const std::string sixty(60, 'a');
    // Sixty two-byte characters; the expected first 96 bytes are 48 characters, so the cap counts
    // characters, not bytes.
    const std::string accentedSixty = [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "\xC3\xA9";  // é
        return text;
    }();
    struct Case {
        std::string summary;
        std::string slug;
    };
    const Case cases[] = {
        {"Index won't rebuild (again)!", "index-won-t-rebuild-again"},
        {"?!... --- ///", "support-case"},
        {"", "support-case"},
        {sixty, std::string(48, 'a')},
        // The 48th character is the hyphen after 47 letters: it stays.
        {std::string(47, 'b') + " tail", std::string(47, 'b') + "-"},
        // Characters, not bytes: 48 two-byte letters.
        {accentedSixty, accentedSixty.substr(0, 96)},
        {"Caf\xC3\xA9 / \xC3\x9Cnicode \xF0\x9F\x99\x82 Test", "caf\xC3\xA9-\xC3\xBCnicode-test"},
        // A letter written with a combining mark stays whole.
        {"Re\xCC\x81sume\xCC\x81", "re\xCC\x81sume\xCC\x81"},
        {"\xE8\xA8\xAD\xE5\xAE\x9A \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC 42",
         "\xE8\xA8\xAD\xE5\xAE\x9A-\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC-42"},
        {"--Already-Slugged--", "already-slugged"},
    };
    // The summary is printed on failure so a failing row can be found.
    for (const Case& c : cases) EXPECT_EQ(casefileSlug(c.summary), c.slug) << c.summary;
}

// A summary with no letters or digits gives the slug fallback "support-case" in the name. The
// heading keeps the text as typed, unlike a blank summary, which becomes "Untitled issue".
TEST(SupportCasefile, APunctuationOnlySummaryNamesTheFileSupportCase) {
    SupportCase form;
    form.issueSummary = "!!! ???";
    const Casefile casefile = makeCasefile(form, SupportCaseContext{}, *parseInternetDateTime("2024-05-02T08:09:10Z"));
    EXPECT_EQ(casefile.fileName, "support-case-2024-05-02-support-case.velto.case.md");
    EXPECT_NE(casefile.text.find("\n# Issue Summary\n!!! ???\n"), std::string::npos);
}

// Saving with no preview first generates one, which is why the recorder sees two statuses. The
// file is written as workspace / generatedCasefileFileName with exactly the preview text.
TEST(SupportCasefile, SaveBeforeGenerateGeneratesFirstThenWritesIntoTheWorkspace) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    testing::StatusRecorder recorder(*model);
    model->setIssueSummary("First");

    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    const fs::path file = workspace / "support-case-2024-05-02-first.velto.case.md";
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{
                                     "Casefile preview ready: support-case-2024-05-02-first.velto.case.md",
                                     "Casefile saved: " + file.string()}));
    EXPECT_EQ(model->savedCasefilePath(), file.string());
    EXPECT_EQ(velto::testing::readFile(file), model->generatedCasefilePreview());

    // Edits after the preview are saved only after the next Generate; the same name is replaced.
    const std::string firstText = model->generatedCasefilePreview();
    model->setCaseErrorText("edited later");
    // No generate ran after the edit, so the save writes the earlier preview again.
    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    EXPECT_EQ(velto::testing::readFile(file), firstText);
    // Regenerating with the same summary keeps the name, so this save overwrites the same file.
    model->generateCasefilePreview();
    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    EXPECT_NE(velto::testing::readFile(file).find("edited later"), std::string::npos);
    // Only two entries remain, so the repeated saves replaced the file rather than adding new
    // ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(workspace), fs::directory_iterator()), 2);  // Promptfile + casefile
}

// The casefile is written on its folder's line, never on the window's thread: a workspace on
// a mount that hangs holds back the save, not Support.
TEST(SupportCasefile, TheSaveWaitsInItsFoldersLineNotOnTheWindowsThread) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Fills the workspace folder's line with perKey() jobs that block until the promise is set, so
    // the save queued on the same line cannot start yet.
    for (int i = 0; i < fileLines().perKey(); ++i) startOn(FolderLine{workspace.string()}, [released] { released.wait(); });

    // The call returns at once; the checks below show nothing written and no path recorded while
    // the line is busy.
    QFuture<void> saved = model->saveCasefile();
    const fs::path file = workspace / "support-case-2024-05-02-untitled-issue.velto.case.md";
    EXPECT_FALSE(saved.isFinished());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(model->savedCasefilePath(), std::nullopt);

    // Unblocking the held jobs lets the queued save run and finish.
    release.set_value();
    ASSERT_TRUE(testing::waitFor(saved));
    EXPECT_EQ(model->savedCasefilePath(), file.string());
    EXPECT_EQ(model->supportStatus(), "Casefile saved: " + file.string());
}

// With no workspace anywhere, the save fails before touching the disk. With a folder that does not
// exist, the message carries the system's error text and the folder is not created.
TEST(SupportCasefile, SaveFailures) {
    SupportHarness world;
    auto model = world.makeModel();
    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    EXPECT_EQ(model->supportStatus(), "Casefile save failed: set a workspace path first.");
    EXPECT_EQ(model->savedCasefilePath(), std::nullopt);

    // The folder is not created.
    const fs::path missing = world.dir / "missing";
    model->setCaseWorkspacePath(missing.string());
    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    // The status is optional, so it is asserted present before being dereferenced.
    ASSERT_TRUE(model->supportStatus());
    // rfind with position 0 is a prefix check.
    EXPECT_EQ(model->supportStatus()->rfind("Casefile save failed: ", 0), 0u);
    EXPECT_NE(model->supportStatus()->find("No such file or directory"), std::string::npos) << *model->supportStatus();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(model->savedCasefilePath(), std::nullopt);
}

// Sharing saves first, so without a workspace it stops at the save failure and the presenter is
// never called.
TEST(SupportCasefile, ShareSavesFirstAndSharesWhatWasSaved) {
    SupportHarness world;
    auto model = world.makeModel();
    ASSERT_TRUE(testing::waitFor(model->shareCasefile()));
    EXPECT_EQ(model->supportStatus(), "Casefile save failed: set a workspace path first.");
    EXPECT_TRUE(world.fakes.sharePresenter->shared.empty());

    const fs::path workspace = world.makeWorkspace();
    model->setCaseWorkspacePath(workspace.string());
    // Once a workspace is set, the saved file's path is handed to the presenter as a single-item
    // list.
    ASSERT_TRUE(testing::waitFor(model->shareCasefile()));
    const std::string saved = (workspace / "support-case-2024-05-02-untitled-issue.velto.case.md").string();
    EXPECT_EQ(world.fakes.sharePresenter->shared, std::vector<std::vector<std::string>>{{saved}});
    EXPECT_EQ(model->supportStatus(), "Opened share picker.");

    // A newer preview does not change what is shared.
    model->setIssueSummary("Newer");
    model->generateCasefilePreview();
    ASSERT_TRUE(testing::waitFor(model->shareCasefile()));
    // The path is still the untitled-issue file, not one named after "Newer", so a share after a
    // save hands over what was saved and does not save again.
    EXPECT_EQ(world.fakes.sharePresenter->shared.back(), std::vector<std::string>{saved});
}

// A way to share the casefile that fails, at once or seconds later, says so on Support's
// line, as its own "Show Support Pack in File Manager" does; nothing once Support has gone.
TEST(SupportCasefile, AShareThatFailsSaysSoOnSupportsLine) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace();
    auto model = world.makeModel();
    model->setCaseWorkspacePath(workspace.string());
    const std::string failure = "Could not open " + workspace.string() + ".";
    // Makes the fake presenter report this failure through the callback it is given.
    world.fakes.sharePresenter->failure = failure;
    testing::StatusRecorder recorder(*model);
    const QFuture<void> shared = model->shareCasefile();
    // The failure may come after the share future finishes, so the test polls for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->supportStatus() == failure; }, 5000))
        << model->supportStatus().value_or("(none)");
    ASSERT_TRUE(testing::waitFor(shared));
    ASSERT_GE(recorder.statuses.size(), 2u);
    // The failure follows "Opened share picker.", which the status sequence shows as the
    // second-to-last entry.
    EXPECT_EQ(recorder.statuses[recorder.statuses.size() - 2], "Opened share picker.");

    // Saved already: shared at once.
    world.fakes.sharePresenter->failure.reset();
    // The file is already saved, so this share finishes without waiting.
    EXPECT_TRUE(model->shareCasefile().isFinished());
    EXPECT_EQ(model->supportStatus(), "Opened share picker.");
    ASSERT_EQ(world.fakes.sharePresenter->failedCalls.size(), 2u);
    // The callback from the second share, kept to be fired later, long after the share returned.
    const SharePresenting::Failed late = world.fakes.sharePresenter->failedCalls[1];
    const std::string email = "Could not open an e-mail with " + world.fakes.sharePresenter->shared[1][0] +
                              " attached.";
    late(email);
    EXPECT_EQ(model->supportStatus(), email);
    // Firing the callback after the model is destroyed checks that it can outlive the model; the
    // test passes only if this call does not crash.
    model.reset();
    late(failure);
}

// The workspace folder name holds "&", "=", "+" and "?", so the draft must encode them for the
// subject and body to decode back exactly.
TEST(SupportCasefile, TheMailDraftDecodesBackToTheExactSubjectAndBody) {
    SupportHarness world;
    const fs::path workspace = world.makeWorkspace("a&b=c+d?");
    world.settings.workspacePath = workspace.string();
    auto model = world.makeModel();
    model->setCategory(SupportCategory::sharing);
    model->setIssueSummary("Export & import broken");

    // The URL goes to the fake opener at once, but the status arrives later, so it is polled.
    model->openSupportEmail();
    ASSERT_EQ(world.fakes.fileOpener->urls.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->supportStatus() == "Opened email draft for support."; }, 5000));
    const std::string url = world.fakes.fileOpener->urls[0];
    const std::string prefix = "mailto:support@velto.app?subject=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // Splits the URL at the body separator; adding 6 skips the length of "&body=".
    const std::size_t body = url.find("&body=");
    ASSERT_NE(body, std::string::npos);
    // Only the separator is a raw "&"; nothing that a mail client reads as syntax is left.
    EXPECT_EQ(url.find_first_of("&=+? ", prefix.size()), body);
    // The body, newlines included, holds no raw separator, equals sign, plus, question mark or
    // space.
    EXPECT_EQ(url.find_first_of("&=+? \n", body + 6), std::string::npos);

    EXPECT_EQ(decoded(url.substr(prefix.size(), body - prefix.size())),
              "[Velto Support] sharing/app - Export & import broken");
    // Until a casefile is saved, the last body line reads "<not saved>".
    EXPECT_EQ(decoded(url.substr(body + 6)), "Hi Velto Support,\n"
                                             "\n"
                                             "Issue summary: Export & import broken\n"
                                             "Category/surface: sharing/app\n"
                                             "Workspace: " + workspace.string() + "\n"
                                             "Support pack: <not provided>\n"
                                             "Casefile: <not saved>");

    ASSERT_TRUE(testing::waitFor(model->saveCasefile()));
    model->openSupportEmail();
    const std::string after = world.fakes.fileOpener->urls.back();
    // After a save, the draft names the saved path on its last line.
    EXPECT_TRUE(decoded(after.substr(after.find("&body=") + 6)).ends_with("\nCasefile: " + *model->savedCasefilePath()));
}

}  // namespace
}  // namespace velto::app
