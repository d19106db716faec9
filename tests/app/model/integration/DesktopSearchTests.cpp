// The desktop search: the item of a prompt, one reindex against a recording store, the
// file-backed store, the search provider's matching, the shortcuts table that the desktop
// entry is made from, and a chosen result's way back to the prompt.

#include <gtest/gtest.h>

#include <QObject>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/model/integration/AppShortcuts.hpp"
#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/DesktopSearchIndexer.hpp"
#include "app/model/run/ActivityContinuation.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/CapturedOutput.hpp"
#include "support/PaletteFixture.hpp"
#include "support/SampleDocument.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using velto::testing::captureOutput;
using velto::testing::TempDir;

PromptDocument prompt(std::string id, std::string title) {
    PromptDocument document = velto::testing::sampleDocument("Body");
    document.id = std::move(id);
    document.title = std::move(title);
    document.pulseMode = "Creative";
    document.pulseVibe = "playful";
    return document;
}

// Records every call; a call named in `failing` throws.
class RecordingStore final : public SearchableItemStore {
public:
    bool isIndexingAvailable() const override { return available; }
    void deleteItems(std::string_view domain) override {
        calls.push_back("delete " + std::string(domain));
        if (failing == "delete") throw std::runtime_error("the index is locked");
    }
    void indexItems(const std::vector<SearchableItem>& items) override {
        std::string call = "index";
        for (const SearchableItem& item : items) call += " " + item.uniqueIdentifier;
        calls.push_back(call);
        indexed = items;
        if (failing == "index") throw std::runtime_error("the disk is full");
    }
    std::shared_ptr<const std::vector<SearchableItem>> items() const override {
        return std::make_shared<const std::vector<SearchableItem>>(indexed);
    }

    bool available = true;
    std::string failing;
    std::vector<std::string> calls;
    std::vector<SearchableItem> indexed;
};

TEST(DesktopSearchItem, KeywordsAreModeVibeTagsAndInputsAsWritten) {
    PromptDocument document = prompt("p-1", "Name brainstorm");
    document.goal = "Find names";
    document.tags = {"naming", "style", "playful"};
    document.inputs = {{"subject", {}}, {"style", {}}};
    const SearchableItem item = searchableItem(document);
    EXPECT_EQ(item, (SearchableItem{"p-1",
                                    "velto.prompts",
                                    "Name brainstorm",
                                    "Find names",
                                    {"Creative", "playful", "naming", "style", "playful", "style", "subject"},
                                    {"naming", "style", "playful"},
                                    {"style", "subject"}}));

    const SearchableItem bare = searchableItem(prompt("p-2", "Bare"));
    EXPECT_EQ(bare.contentDescription, std::nullopt);
    EXPECT_EQ(bare.keywords, (std::vector<std::string>{"Creative", "playful"}));
    EXPECT_TRUE(bare.tags.empty());
    EXPECT_TRUE(bare.inputs.empty());
}

TEST(DesktopSearchIndexer, EmptiesTheDomainThenIndexesEveryItemInOneCall) {
    RecordingStore store;
    const auto output = captureOutput([&] {
        DesktopSearchIndexer::reindexNow(store, {prompt("p-1", "A"), prompt("p-2", "B")});
        DesktopSearchIndexer::reindexNow(store, {});
    });
    EXPECT_EQ(store.calls, (std::vector<std::string>{"delete velto.prompts", "index p-1 p-2", "delete velto.prompts"}));
    EXPECT_EQ(output.out, "");
}

TEST(DesktopSearchIndexer, AFailurePrintsOneLineAndAFailedDeleteIndexesNothing) {
    const struct {
        std::string failing;
        std::vector<std::string> calls;
        std::string line;
    } cases[] = {
        {"delete", {"delete velto.prompts"}, "Desktop search indexing failed: the index is locked\n"},
        {"index", {"delete velto.prompts", "index p-1"}, "Desktop search indexing failed: the disk is full\n"},
    };
    for (const auto& c : cases) {
        RecordingStore store;
        store.failing = c.failing;
        const auto output = captureOutput([&] { DesktopSearchIndexer::reindexNow(store, {prompt("p-1", "A")}); });
        EXPECT_EQ(store.calls, c.calls);
        EXPECT_EQ(output.out, c.line);
        EXPECT_EQ(output.err, "");
    }

    RecordingStore unavailable;
    unavailable.available = false;
    const auto output = captureOutput([&] { DesktopSearchIndexer::reindexNow(unavailable, {prompt("p-1", "A")}); });
    EXPECT_TRUE(unavailable.calls.empty());
    EXPECT_EQ(output.out, "");
}

TEST(DesktopSearchIndexer, ReindexReturnsAtOnceAndTheCallsRunInOrderOnItsQueue) {
    TempDir home;
    auto store = std::make_shared<FileSearchableItemStore>(home / "search");
    {
        DesktopSearchIndexer indexer(store);
        std::vector<PromptDocument> prompts{prompt("p-1", "A")};
        indexer.reindex(prompts);
        prompts = {prompt("p-2", "B"), prompt("p-3", "C")};
        indexer.reindex(prompts);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store->items()->size() != 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(store->items()->size(), 2u);
    EXPECT_EQ(store->items()->at(0).uniqueIdentifier, "p-2");
}

TEST(FileSearchableItemStore, KeepsItsItemsInOneFileAndReplacesItWhole) {
    TempDir home;
    const fs::path folder = home / "velto/search";
    SearchableItem other = searchableItem(prompt("o-1", "Other"));
    other.domainIdentifier = "velto.other";
    {
        FileSearchableItemStore store(folder);
        EXPECT_TRUE(store.items()->empty());
        store.indexItems({other, searchableItem(prompt("p-1", "A"))});
        PromptDocument withGoal = prompt("p-1", "A again");
        withGoal.goal = "Goal";
        store.indexItems({searchableItem(withGoal), searchableItem(prompt("p-2", "B"))});
    }
    FileSearchableItemStore reopened(folder);
    ASSERT_EQ(reopened.items()->size(), 3u);
    EXPECT_EQ(reopened.items()->at(1).title, "A again");
    EXPECT_EQ(reopened.items()->at(1).contentDescription, "Goal");
    EXPECT_EQ(reopened.items()->at(1).tags, std::vector<std::string>{});

    reopened.deleteItems("velto.prompts");
    EXPECT_EQ(*FileSearchableItemStore(folder).items(), std::vector<SearchableItem>{other});
    // Written by replacement: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(reopened.fileURL(), folder / "velto.json");
}

TEST(FileSearchableItemStore, AnUnreadableFileCountsAsEmptyAndAFailedWriteIsThrown) {
    TempDir home;
    home.write("search/velto.json", "{\"version\": 1, \"items\": [{\"title\": 3}]}");
    FileSearchableItemStore store(home / "search");
    EXPECT_TRUE(store.items()->empty());
    store.indexItems({searchableItem(prompt("p-1", "A"))});
    EXPECT_EQ(FileSearchableItemStore(home / "search").items()->size(), 1u);

    // A file where the folder should be.
    home.write("blocked", "");
    FileSearchableItemStore blocked(home / "blocked");
    EXPECT_ANY_THROW(blocked.deleteItems("velto.prompts"));
    const auto output = captureOutput([&] { DesktopSearchIndexer::reindexNow(blocked, {prompt("p-1", "A")}); });
    EXPECT_EQ(velto::testing::countOf(output.out, "\n"), 1u) << output.out;
    EXPECT_TRUE(output.out.starts_with("Desktop search indexing failed: ")) << output.out;
    EXPECT_TRUE(blocked.items()->empty()) << "only what reached the file is served";
}

TEST(FileSearchableItemStore, AFileThatIsNoRegularFileOrTooLargeCountsAsEmpty) {
    TempDir home;
    const fs::path file = home / "search/velto.json";
    fs::create_directories(file.parent_path());
    // Each read would block or never end.
    fs::create_symlink("/dev/zero", file);
    EXPECT_TRUE(FileSearchableItemStore(home / "search").items()->empty());
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(FileSearchableItemStore(home / "search").items()->empty());
    fs::remove(file);
    // A sparse file past the bound costs nothing to make.
    home.write("search/velto.json", "");
    fs::resize_file(file, FileSearchableItemStore::maxFileBytes + 1);
    EXPECT_TRUE(FileSearchableItemStore(home / "search").items()->empty());
    // The store is made again from the prompts, over the junk.
    FileSearchableItemStore store(home / "search");
    store.indexItems({searchableItem(prompt("p-1", "A"))});
    EXPECT_EQ(FileSearchableItemStore(home / "search").items()->size(), 1u);
}

TEST(DesktopSearchResults, EveryTermMustMatchTitleDescriptionOrAKeywordInAnyCase) {
    PromptDocument names = prompt("p-1", "Name brainstorm");
    names.goal = "Find a product name";
    names.tags = {"branding"};
    PromptDocument notes = prompt("p-2", "Release notes");
    notes.pulseMode = "Shipping";
    notes.inputs = {{"version", {}}};
    SearchableItem elsewhere = searchableItem(prompt("o-1", "Name list"));
    elsewhere.domainIdentifier = "velto.other";
    const std::vector<SearchableItem> items{searchableItem(names), elsewhere, searchableItem(notes)};

    const struct {
        std::vector<std::string> terms;
        std::vector<std::string> ids;
    } cases[] = {
        {{"brainstorm"}, {"p-1"}},
        {{"NAME", "product"}, {"p-1"}},  // title and description
        {{"name", "notes"}, {}},         // terms are ANDed
        {{"brand"}, {"p-1"}},            // a tag
        {{"VERSION"}, {"p-2"}},          // an input name
        {{"shipping", " "}, {"p-2"}},    // pulse mode; a blank term is ignored
        {{"playful"}, {"p-1", "p-2"}},   // pulse vibe, in store order
        {{}, {}},
        {{"  "}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(searchResults(items, c.terms), c.ids) << ::testing::PrintToString(c.terms);

    EXPECT_EQ(narrowedSearchResults(items, {"p-2", "p-1", "o-1", "gone"}, {"playful"}),
              (std::vector<std::string>{"p-2", "p-1"}));
    EXPECT_EQ(narrowedSearchResults(items, {"p-2"}, {"name"}), std::vector<std::string>{});

    const std::vector<SearchableItem> metas = resultItems(items, {"p-2", "gone", "o-1", "p-1"});
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_EQ(metas[0].title, "Release notes");
    EXPECT_EQ(metas[1].contentDescription, "Find a product name");
}

TEST(DesktopSearchResults, AChosenResultOpensThatPromptsRunSheet) {
    testing::PaletteFixture fixture;
    AppContext context = fixture.context();
    std::vector<std::optional<std::string>> continued;
    DesktopIntents intents(context, [&](std::string_view type, const UserInfo& info) {
        continued.push_back(promptIdToContinue(type, info));
        return true;
    });
    intents.openSearchResult("C36969DA-F226-4D40-9884-36BA37CBF67D");
    intents.openPrompt("p-1");
    EXPECT_EQ(continued, (std::vector<std::optional<std::string>>{"C36969DA-F226-4D40-9884-36BA37CBF67D", "p-1"}));
}

TEST(AppShortcuts, FourShortcutsInOrderWithTheirPhrases) {
    const std::vector<AppShortcut> shortcuts = appShortcuts();
    ASSERT_EQ(shortcuts.size(), 4u);
    const struct {
        std::string_view intentTitle;
        std::string_view shortTitle;
        std::string_view systemImage;
        std::vector<std::string> phrases;
    } expected[] = {
        {"Run Velto Prompt",
         "Run Prompt",
         "play.fill",
         {"Run Velto prompt", "Run prompt in Velto", "Execute Velto prompt"}},
        {"Open Palette",
         "Open Palette",
         "circle.fill",
         {"Open Velto Palette", "Open palette in Velto", "Search prompts in Velto"}},
        {"New Prompt", "New Prompt", "square.and.pencil", {"New prompt in Velto", "Create prompt with Velto"}},
        {"Reload Prompts",
         "Reload Prompts",
         "arrow.clockwise",
         {"Reload prompts in Velto", "Refresh prompts in Velto"}},
    };
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        EXPECT_EQ(shortcuts[i].intentTitle, expected[i].intentTitle);
        EXPECT_EQ(shortcuts[i].shortTitle, expected[i].shortTitle);
        EXPECT_EQ(shortcuts[i].systemImage, expected[i].systemImage);
        std::vector<std::string> phrases;
        for (const ShortcutPhrase& phrase : shortcuts[i].phrases) phrases.push_back(phrase.spoken());
        EXPECT_EQ(phrases, expected[i].phrases);
        EXPECT_EQ(shortcuts[i].launch.has_value(), i != 0) << "only the run-prompt shortcut needs parameters";
    }
}

TEST(AppShortcuts, TheDesktopActionsAndTheHelpAreMadeFromTheTable) {
    EXPECT_EQ(desktopActionsText("/opt/velto/bin/velto-app"),
              "Actions=open-palette;new-prompt;reload-prompts;\n"
              "\n[Desktop Action open-palette]\nName=Open Palette\nIcon=com.velto.app\n"
              "Exec=/opt/velto/bin/velto-app --open-palette\n"
              "\n[Desktop Action new-prompt]\nName=New Prompt\nIcon=document-new\n"
              "Exec=/opt/velto/bin/velto-app --new-prompt\n"
              "\n[Desktop Action reload-prompts]\nName=Reload Prompts\nIcon=view-refresh\n"
              "Exec=/opt/velto/bin/velto-app --reload-prompts\n");
    const std::string help = launchHelpText();
    EXPECT_NE(help.find("\n  --open-palette      Open the palette.\n"
                        "  --new-prompt        Open the palette and start a new prompt.\n"
                        "  --reload-prompts    Reload the prompts of the workspace.\n"
                        "  --open-prompt ID    "),
              std::string::npos)
        << help;
    for (const AppShortcut& shortcut : appShortcuts()) {
        if (!shortcut.launch) continue;
        EXPECT_EQ(parseLaunchArguments({std::string(shortcut.launch->option)}).request.action, shortcut.launch->action);
    }
}

}  // namespace
}  // namespace velto::app
