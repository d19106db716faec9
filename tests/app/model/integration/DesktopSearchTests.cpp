// The desktop search: the item of a prompt, one reindex against a recording store, the
// file-backed store, the search provider's matching (also over a large workspace), the
// shortcuts table that the desktop entry is made from, and a chosen result's way back to the
// prompt.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <sys/stat.h>

#include <atomic>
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
#include "app/platform/SearchProvider.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/BuildKind.hpp"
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

// An item of a domain other than the prompts', which reindexing leaves alone.
SearchableItem otherDomainItem(std::string id, std::string title) {
    SearchableItem item = searchableItem(prompt(std::move(id), std::move(title)));
    item.domainIdentifier = "velto.other";
    return item;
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
        indexed = std::make_shared<const std::vector<SearchableItem>>(items);
        if (failing == "index") throw std::runtime_error("the disk is full");
    }
    void replaceItems(std::string_view domain, const std::vector<SearchableItem>& items) override {
        std::string call = "replace " + std::string(domain);
        for (const SearchableItem& item : items) call += " " + item.uniqueIdentifier;
        calls.push_back(call);
        if (failing == "replace") throw std::runtime_error("the disk is full");
        indexed = std::make_shared<const std::vector<SearchableItem>>(items);
    }
    std::shared_ptr<const std::vector<SearchableItem>> items() const override {
        readBy = std::this_thread::get_id();
        ++reads;
        return indexed;
    }

    bool available = true;
    std::string failing;
    std::vector<std::string> calls;
    std::shared_ptr<const std::vector<SearchableItem>> indexed = std::make_shared<const std::vector<SearchableItem>>();
    mutable std::thread::id readBy;  // written before reads counts it
    mutable std::atomic<int> reads{0};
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

TEST(DesktopSearchIndexer, ReplacesTheDomainsItemsInOneCall) {
    RecordingStore store;
    const auto output = captureOutput([&] {
        DesktopSearchIndexer::reindexNow(store, {prompt("p-1", "A"), prompt("p-2", "B")});
        DesktopSearchIndexer::reindexNow(store, {});
    });
    EXPECT_EQ(store.calls, (std::vector<std::string>{"replace velto.prompts p-1 p-2", "replace velto.prompts"}));
    EXPECT_EQ(output.out, "");
}

TEST(DesktopSearchIndexer, AFailurePrintsOneLineAndAnUnavailableStoreIsLeftAlone) {
    RecordingStore store;
    store.failing = "replace";
    const auto failed = captureOutput([&] { DesktopSearchIndexer::reindexNow(store, {prompt("p-1", "A")}); });
    EXPECT_EQ(store.calls, std::vector<std::string>{"replace velto.prompts p-1"});
    EXPECT_EQ(failed.out, "Desktop search indexing failed: the disk is full\n");
    EXPECT_EQ(failed.err, "");

    RecordingStore unavailable;
    unavailable.available = false;
    const auto output = captureOutput([&] { DesktopSearchIndexer::reindexNow(unavailable, {prompt("p-1", "A")}); });
    EXPECT_TRUE(unavailable.calls.empty());
    EXPECT_EQ(output.out, "");
}

// Forwards to a file-backed store and notes, after each change, what the search provider
// and a fresh read of the file find: the desktop may search between any two changes.
class ObservedStore final : public SearchableItemStore {
public:
    explicit ObservedStore(fs::path folder) : folder_(folder), store_(std::move(folder)) {}

    bool isIndexingAvailable() const override { return true; }
    void deleteItems(std::string_view domain) override {
        store_.deleteItems(domain);
        observe();
    }
    void indexItems(const std::vector<SearchableItem>& items) override {
        store_.indexItems(items);
        observe();
    }
    void replaceItems(std::string_view domain, const std::vector<SearchableItem>& items) override {
        store_.replaceItems(domain, items);
        observe();
    }
    std::shared_ptr<const std::vector<SearchableItem>> items() const override { return store_.items(); }
    std::shared_ptr<const SearchableItemIndex> searchIndex() const override { return store_.searchIndex(); }

    std::vector<std::vector<std::string>> served;
    std::vector<std::vector<std::string>> onDisk;

private:
    void observe() {
        served.push_back(store_.searchIndex()->searchResults({"note"}));
        onDisk.push_back(FileSearchableItemStore(folder_).searchIndex()->searchResults({"note"}));
    }

    fs::path folder_;
    FileSearchableItemStore store_;
};

TEST(DesktopSearchIndexer, ASearchDuringAReindexFindsTheOldItemsOrTheNewNeverNone) {
    TempDir home;
    ObservedStore store(home / "search");
    DesktopSearchIndexer::reindexNow(store, {prompt("p-1", "Note A"), prompt("p-2", "Note B")});
    store.served.clear();
    store.onDisk.clear();

    DesktopSearchIndexer::reindexNow(store, {prompt("p-2", "Note B"), prompt("p-3", "Note C")});
    const std::vector<std::vector<std::string>> newSet{{"p-2", "p-3"}};
    EXPECT_EQ(store.served, newSet);
    EXPECT_EQ(store.onDisk, newSet);
}

// The store's first use reads all it keeps (megabytes for a large workspace): the indexer
// does it on its queue as it is made, before the desktop's first search reaches the UI thread.
TEST(DesktopSearchIndexer, ReadsTheStoreAheadOnItsQueue) {
    auto store = std::make_shared<RecordingStore>();
    DesktopSearchIndexer indexer(store);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (store->reads == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(store->reads, 1);
    EXPECT_NE(store->readBy, std::this_thread::get_id());
    EXPECT_TRUE(store->calls.empty());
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
    const SearchableItem other = otherDomainItem("o-1", "Other");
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

    // The search index is made once per change, not at each question.
    const auto index = reopened.searchIndex();
    EXPECT_EQ(reopened.searchIndex(), index);
    EXPECT_EQ(&index->items(), reopened.items().get());
    reopened.indexItems({searchableItem(prompt("p-3", "C"))});
    EXPECT_NE(reopened.searchIndex(), index);
    EXPECT_EQ(reopened.searchIndex()->searchResults({"c"}), std::vector<std::string>{"p-3"});
}

TEST(FileSearchableItemStore, ReplacesADomainInOneStepAndAFailedReplaceChangesNothing) {
    TempDir home;
    const fs::path folder = home / "search";
    const SearchableItem other = otherDomainItem("o-1", "Other");
    FileSearchableItemStore store(folder);
    store.indexItems({searchableItem(prompt("p-1", "A")), other, searchableItem(prompt("p-2", "B"))});

    const std::vector<SearchableItem> replaced{other, searchableItem(prompt("p-2", "B again")),
                                               searchableItem(prompt("p-3", "C"))};
    store.replaceItems("velto.prompts", {searchableItem(prompt("p-2", "B again")), searchableItem(prompt("p-3", "C"))});
    EXPECT_EQ(*store.items(), replaced);
    EXPECT_EQ(*FileSearchableItemStore(folder).items(), replaced);

    // A folder where the file is written: the write fails, and the items stay as they were.
    fs::remove(store.fileURL());
    fs::create_directory(store.fileURL());
    EXPECT_ANY_THROW(store.replaceItems("velto.prompts", {}));
    EXPECT_EQ(*store.items(), replaced);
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
    const SearchableItem elsewhere = otherDomainItem("o-1", "Name list");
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

// The shell narrows and describes every result of a broad search as the user types; over
// tens of thousands of prompts each call must stay a pass over the identifiers asked, not a
// pass over the store for each of them (which took seconds on the UI thread).
TEST(DesktopSearchResults, TheProviderAnswersOverTensOfThousandsOfPromptsInOnePass) {
    constexpr std::size_t count = 40000;
    std::vector<SearchableItem> items;
    items.reserve(count + 1);
    // Another domain's item with a prompt's identifier is never a result.
    items.push_back({"o-1", "velto.other", "Alpha prompt elsewhere", std::nullopt, {}, {}, {}});
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        items.push_back({"p-" + number, "velto.prompts", "Alpha prompt " + number,
                         i % 2 == 0 ? std::optional<std::string>("Goal " + number) : std::nullopt,
                         {"Creative", "playful"}, {}, {}});
    }
    RecordingStore store;
    store.indexed = std::make_shared<const std::vector<SearchableItem>>(std::move(items));

    testing::PaletteFixture fixture;
    AppContext context = fixture.context();
    DesktopIntents intents(context, [](std::string_view, const UserInfo&) { return true; });
    QObject object;
    // No bus: the calls are made here directly, with no message to let go.
    SearchProviderAdaptor provider(&object, store, intents, QDBusConnection(QString()));
    const QDBusMessage call;

    const QStringList all = provider.GetInitialResultSet({"alpha", "PROMPT"}, call);
    ASSERT_EQ(all.size(), static_cast<qsizetype>(count));
    EXPECT_EQ(all.front(), "p-0");
    EXPECT_EQ(all.back(), "p-39999");

    // Asked back to front, with identifiers the store does not know (or knows in another
    // domain) between them: the answers keep the order asked and leave those out.
    QStringList asked;
    QStringList startingWith3;  // "prompt 3" is in the titles of these
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        asked.push_back(all[i]);
        if (all[i].startsWith(QStringLiteral("p-3"))) startingWith3.push_back(all[i]);
        if (i % 1000 == 0) asked.push_back(i % 2000 == 0 ? QStringLiteral("gone") : QStringLiteral("o-1"));
    }

    // Identifiers matched by nothing, or known by nobody: the answers are empty, and what is
    // left to time is finding each identifier's item. A scan of the store for each took seconds.
    QStringList unknown;
    for (qsizetype i = 0; i < all.size(); ++i) unknown.push_back(QStringLiteral("q-") + QString::number(i));  // as long as the stored ones
    QStringList none;
    QList<QVariantMap> noMetas;
    const auto took = velto::testing::cpuTimeOf([&] {
        none = provider.GetSubsearchResultSet(asked, {"beta"}, call);
        noMetas = provider.GetResultMetas(unknown, call);
    });
    EXPECT_LT(took, std::chrono::seconds(1) * velto::testing::slowerBy);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noMetas.isEmpty());

    const QStringList narrowed = provider.GetSubsearchResultSet(asked, {"PROMPT 3"}, call);
    const QList<QVariantMap> metas = provider.GetResultMetas(asked, call);
    EXPECT_EQ(narrowed, startingWith3);
    ASSERT_EQ(metas.size(), static_cast<qsizetype>(count));
    EXPECT_EQ(metas.front().value("id").toString(), "p-39999");
    EXPECT_EQ(metas.front().value("name").toString(), "Alpha prompt 39999");
    EXPECT_FALSE(metas.front().contains("description"));
    EXPECT_EQ(metas.back().value("id").toString(), "p-0");
    EXPECT_EQ(metas.back().value("description").toString(), "Goal 0");
}

// The shell shows a result's title and goal a line each, as it gets them: a direction mark
// would show "Wire to IBAN 3333 2222 1111", a line break would split the result.
TEST(DesktopSearchResults, TheShellIsGivenControlCharactersAsVisibleEscapes) {
    RecordingStore store;
    store.indexed = std::make_shared<const std::vector<SearchableItem>>(std::vector<SearchableItem>{
        {"p-1", "velto.prompts", "Wire to IBAN \u200F1111 2222", "Amount \u061C100 200\nsecond\x1B[2J", {}, {}, {}}});
    testing::PaletteFixture fixture;
    AppContext context = fixture.context();
    DesktopIntents intents(context, [](std::string_view, const UserInfo&) { return true; });
    QObject object;
    SearchProviderAdaptor provider(&object, store, intents, QDBusConnection(QString()));
    const QList<QVariantMap> metas = provider.GetResultMetas({"p-1"}, QDBusMessage());
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas[0].value("name").toString(), QStringLiteral("Wire to IBAN \\u{200F}1111 2222"));
    EXPECT_EQ(metas[0].value("description").toString(), QStringLiteral("Amount \\u{61C}100 200\\nsecond\\x1B[2J"));
    // Searched for, it is found by what it holds.
    EXPECT_EQ(provider.GetInitialResultSet({"iban"}, QDBusMessage()), QStringList{"p-1"});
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
