#pragma once

// The desktop search's store: the searchable items, one per loaded prompt in the prompts
// domain (DesktopSearchIndexer keeps them in step with each load), and the answers the GNOME
// Shell search provider reads from them. A chosen result opens that prompt's run sheet (the
// result's identifier is the prompt's id).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// What the search provider reads of a list of items, worked out once per list: where each
// identifier's prompt item sits, and each prompt item's texts lower-cased. The desktop asks
// on every keystroke, and a lookup or a match must not cost a pass over the whole list.
class SearchableItemIndex {
public:
    explicit SearchableItemIndex(std::shared_ptr<const std::vector<SearchableItem>> items);

    const std::vector<SearchableItem>& items() const noexcept { return *items_; }

    // As searchResults, narrowedSearchResults and resultItems below, over these items.
    std::vector<std::string> searchResults(const std::vector<std::string>& terms) const;
    std::vector<std::string> narrowedSearchResults(const std::vector<std::string>& previous,
                                                   const std::vector<std::string>& terms) const;
    std::vector<const SearchableItem*> resultItems(const std::vector<std::string>& identifiers) const;

private:
    // The prompt item with this identifier (the first one stored), else none.
    std::optional<std::size_t> promptPosition(const std::string& identifier) const;
    bool matches(std::size_t position, const std::vector<std::string>& terms) const;

    std::shared_ptr<const std::vector<SearchableItem>> items_;
    // Per item, the title, the description and the keywords lower-cased; nothing for an item
    // of another domain.
    std::vector<std::vector<std::string>> fields_;
    std::unordered_map<std::string_view, std::size_t> promptPositions_;
};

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
    // As deleteItems(domain) then indexItems(items), in one step: a reader sees the items as
    // they were or as they become, never the domain emptied in between; a failure changes
    // nothing. Throws what went wrong.
    virtual void replaceItems(std::string_view domain, const std::vector<SearchableItem>& items) = 0;
    // Every stored item, in the order stored.
    virtual std::shared_ptr<const std::vector<SearchableItem>> items() const = 0;
    // The stored items indexed for searching. Worked out from items() at each call unless
    // the store keeps one per change.
    virtual std::shared_ptr<const SearchableItemIndex> searchIndex() const;
};

// The desktop search folder: $XDG_DATA_HOME/velto/search when XDG_DATA_HOME is an absolute
// path, else ~/.local/share/velto/search.
std::filesystem::path defaultDesktopSearchFolder();

// The items in one JSON file of the folder, "<index name>.json", replaced atomically by
// every change. Read once, at the first use; afterwards the store answers from memory, and
// only this store writes the file. The search index is made with each change, by the thread
// that makes it, so that the searches of the desktop find it ready. A file that cannot be read or decoded counts as empty,
// since everything in it is made again from the prompts; so does one larger than
// `maxFileBytes`, far beyond what the items of a large workspace take.
class FileSearchableItemStore final : public SearchableItemStore {
public:
    static constexpr std::size_t maxFileBytes = std::size_t{256} << 20;

    explicit FileSearchableItemStore(std::filesystem::path folder);

    std::filesystem::path fileURL() const;

    bool isIndexingAvailable() const override { return true; }
    void deleteItems(std::string_view domain) override;
    void indexItems(const std::vector<SearchableItem>& items) override;
    void replaceItems(std::string_view domain, const std::vector<SearchableItem>& items) override;
    std::shared_ptr<const std::vector<SearchableItem>> items() const override;
    std::shared_ptr<const SearchableItemIndex> searchIndex() const override;

private:
    // Writes the file, then serves `items`. Requires changing_.
    void store(std::vector<SearchableItem> items);

    std::filesystem::path folder_;
    // One change at a time; readers wait only for the swap of the list, never for the disk.
    std::mutex changing_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const SearchableItemIndex> index_;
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
