#pragma once

// The desktop search's view of the prompts: one searchable item per loaded prompt, kept in
// a store of searchable items that the GNOME Shell search provider answers from. After
// every load the indexer replaces the items of the prompts domain with the new list; a
// chosen result opens that prompt's run sheet (the result's identifier is the prompt's id).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/DesktopSearchIndexing.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

namespace desktopsearch {
// The store of the application's items, and the domain of its prompt items.
inline constexpr std::string_view indexName = "velto";
inline constexpr std::string_view promptsDomain = "velto.prompts";
// The custom attributes, searchable like the keywords.
inline constexpr std::string_view tagsAttribute = "com_velto_tags";
inline constexpr std::string_view inputsAttribute = "com_velto_inputs";
}  // namespace desktopsearch

struct SearchableItem {
    std::string uniqueIdentifier;
    std::string domainIdentifier;
    std::string title;
    std::optional<std::string> contentDescription;
    std::vector<std::string> keywords;
    std::vector<std::string> tags;    // under desktopsearch::tagsAttribute
    std::vector<std::string> inputs;  // under desktopsearch::inputsAttribute

    friend bool operator==(const SearchableItem&, const SearchableItem&) = default;
};

// The item of one prompt in the prompts domain: identifier the id, the title, the goal as
// description (none without a goal), keywords the pulse mode, the pulse vibe, every tag and
// the input names (sorted), nothing removed, lower-cased or merged; the tags and the input
// names again as custom attributes.
SearchableItem searchableItem(const PromptDocument& prompt);

// Where the desktop search's items are kept. Its calls may come from any thread.
class SearchableItemStore {
public:
    virtual ~SearchableItemStore() = default;
    // Whether items can be stored at all; when not, indexing does nothing.
    virtual bool isIndexingAvailable() const = 0;
    // Removes every item of `domain`. Throws what went wrong.
    virtual void deleteItems(std::string_view domain) = 0;
    // Adds the items in one call, replacing stored items with the same identifier. Throws
    // what went wrong.
    virtual void indexItems(const std::vector<SearchableItem>& items) = 0;
    // Every stored item, in the order stored.
    virtual std::shared_ptr<const std::vector<SearchableItem>> items() const = 0;
};

// The desktop search folder: $XDG_DATA_HOME/velto/search when XDG_DATA_HOME is an absolute
// path, else ~/.local/share/velto/search.
std::filesystem::path defaultDesktopSearchFolder();

// The items in one JSON file of the folder, "<index name>.json", replaced atomically by
// every change. Read once, at the first use; afterwards the store answers from memory, and
// only this store writes the file. A file that cannot be read or decoded counts as empty,
// since everything in it is made again from the prompts.
class FileSearchableItemStore final : public SearchableItemStore {
public:
    explicit FileSearchableItemStore(std::filesystem::path folder);

    std::filesystem::path fileURL() const;

    bool isIndexingAvailable() const override { return true; }
    void deleteItems(std::string_view domain) override;
    void indexItems(const std::vector<SearchableItem>& items) override;
    std::shared_ptr<const std::vector<SearchableItem>> items() const override;

private:
    // Writes the file, then serves `items`. Requires changing_.
    void store(std::vector<SearchableItem> items);

    std::filesystem::path folder_;
    // One change at a time; readers wait only for the swap of the list, never for the disk.
    std::mutex changing_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const std::vector<SearchableItem>> items_;
};

// Keeps the prompts domain in step with each loaded list: reindex() builds the list's items
// and returns; on a queue of its own, one call after another, the domain is emptied, then,
// when there are any, all items are indexed in one call. A failure
// prints one line, "Desktop search indexing failed: <error>", on standard output and ends
// that call; nothing is retried and the caller learns nothing.
class DesktopSearchIndexer final : public DesktopSearchIndexing {
public:
    explicit DesktopSearchIndexer(std::shared_ptr<SearchableItemStore> store);

    void reindex(const std::vector<PromptDocument>& prompts) override;

    // The work of one call, on the calling thread.
    static void reindexNow(SearchableItemStore& store, const std::vector<PromptDocument>& prompts);

private:
    std::shared_ptr<SearchableItemStore> store_;
    SerialQueue queue_{"velto.desktop-search"};
};

// The search provider's answers, over the stored items of the prompts domain.

// The identifiers of the items that every term matches, in store order: a term, trimmed and
// lower-cased, matches when the lower-cased title, description or a keyword contains it;
// blank terms are ignored, and no term at all matches nothing.
std::vector<std::string> searchResults(const std::vector<SearchableItem>& items, const std::vector<std::string>& terms);

// `previous` narrowed to the identifiers the terms still match, in their order.
std::vector<std::string> narrowedSearchResults(const std::vector<SearchableItem>& items,
                                               const std::vector<std::string>& previous,
                                               const std::vector<std::string>& terms);

// The prompt items with these identifiers, in the order asked; unknown ones are left out.
std::vector<SearchableItem> resultItems(const std::vector<SearchableItem>& items,
                                        const std::vector<std::string>& identifiers);

}  // namespace velto::app
