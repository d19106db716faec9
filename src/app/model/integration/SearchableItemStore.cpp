/*
 * Keeps desktop-search items in one JSON file and answers term searches over them.
 * FileSearchableItemStore reads the file lazily into an immutable SearchableItemIndex held by a
 * shared pointer. Each change copies the current list under changing_, edits the copy, rewrites
 * the whole file atomically and only then swaps a new index in under mutex_, so a reader holding
 * an older index keeps a consistent list. The index lower-cases the title, description and
 * keywords of each prompts-domain item once, and searches match lower-cased terms as substrings.
 * The free functions run the same searches over a list the caller owns.
 */
#include "app/model/integration/SearchableItemStore.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// A file with any other version is read as empty rather than as an error; writing always stamps
// this value.
constexpr std::int64_t storeVersion = 1;

json::Json itemJson(const SearchableItem& item) {
    // The tag and input keys come from the same desktopsearch constants that storeShape and
    // itemFromJson use, so writing and reading agree; content_description is left out when absent,
    // as the shape allows.
    json::Json value = {{"unique_identifier", item.uniqueIdentifier},
                        {"domain_identifier", item.domainIdentifier},
                        {"title", item.title},
                        {"keywords", item.keywords},
                        {std::string(desktopsearch::tagsAttribute), item.tags},
                        {std::string(desktopsearch::inputsAttribute), item.inputs}};
    if (item.contentDescription) value["content_description"] = *item.contentDescription;
    return value;
}

SearchableItem itemFromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    // Aggregate initialisation follows SearchableItem's member order, so these reads must stay in
    // that order.
    return SearchableItem{reader.string("unique_identifier"),
                          reader.string("domain_identifier"),
                          reader.string("title"),
                          reader.optionalString("content_description"),
                          reader.stringArray("keywords"),
                          reader.stringArray(desktopsearch::tagsAttribute),
                          reader.stringArray(desktopsearch::inputsAttribute)};
}

const json::Shape& storeShape() {
    using json::Shape;
    // Built once, on first use; a function-local static is initialised thread-safely, and parsing
    // against it refuses missing required fields or wrong types before any field is read.
    static const Shape shape = Shape::object({
        Shape::required("version", Shape::integer()),
        Shape::required("items", Shape::array(Shape::object({
                                     Shape::required("unique_identifier", Shape::string()),
                                     Shape::required("domain_identifier", Shape::string()),
                                     Shape::required("title", Shape::string()),
                                     Shape::optional("content_description", Shape::string()),
                                     Shape::required("keywords", Shape::array(Shape::string())),
                                     Shape::required(std::string(desktopsearch::tagsAttribute),
                                                     Shape::array(Shape::string())),
                                     Shape::required(std::string(desktopsearch::inputsAttribute),
                                                     Shape::array(Shape::string())),
                                 }))),
    });
    return shape;
}

std::vector<SearchableItem> readItems(const std::filesystem::path& file) {
    // Any exception from reading, from parsing against the shape or from reading the fields gives
    // an empty list, so a damaged file behaves like an empty store and the next change rewrites
    // it.
    try {
        const json::Json document = json::parse(
            files::readTextFile(file.string(), nullptr, FileSearchableItemStore::maxFileBytes), storeShape());
        const json::ObjectReader reader(document);
        if (reader.int64("version") != storeVersion) return {};
        const json::Json& list = reader.array("items");
        std::vector<SearchableItem> items;
        items.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            items.push_back(itemFromJson(list[i], json::pathAppending("items", i)));
        }
        return items;
    } catch (const std::exception&) {
        return {};
    }
}

void withoutDomain(std::vector<SearchableItem>& items, std::string_view domain) {
    // erase_if keeps the remaining items in their order.
    std::erase_if(items, [&](const SearchableItem& item) { return item.domainIdentifier == domain; });
}

// `added` into `items`: each one in place of the stored item with its identifier, else at the end.
void mergeItems(std::vector<SearchableItem>& items, const std::vector<SearchableItem>& added) {
    // Where each identifier sits: a lookup per item rather than a scan of the whole list.
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(items.size() + added.size());
    // Only the first position of an identifier already stored twice is recorded, so only that copy
    // can be replaced.
    for (std::size_t i = 0; i < items.size(); ++i) position.try_emplace(items[i].uniqueIdentifier, i);
    for (const SearchableItem& item : added) {
        // A new identifier is recorded at items.size(), the slot push_back is about to fill, so a
        // later duplicate in `added` replaces it: items [A, B] with added [C, A', C'] gives [A',
        // B, C'].
        const auto [at, isNew] = position.try_emplace(item.uniqueIdentifier, items.size());
        if (isNew) {
            items.push_back(item);
        } else {
            items[at->second] = item;
        }
    }
}

// Each non-blank term, trimmed and lower-cased.
std::vector<std::string> searchTerms(const std::vector<std::string>& terms) {
    std::vector<std::string> result;
    for (const std::string& term : terms) {
        std::string trimmed = text::trim(term);
        // Trimming happens before the emptiness check, so a term of spaces alone is dropped.
        if (!trimmed.empty()) result.push_back(text::lowercased(trimmed));
    }
    return result;
}

}  // namespace

std::filesystem::path defaultDesktopSearchFolder() {
    // Relative values are ignored, as the XDG base directory rules ask.
    if (auto data = env::nonEmptyValue("XDG_DATA_HOME"); data && data->front() == '/') {
        return std::filesystem::path(*data) / "velto" / "search";
    }
    return std::filesystem::path(env::homeDirectory()) / ".local" / "share" / "velto" / "search";
}

FileSearchableItemStore::FileSearchableItemStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileSearchableItemStore::fileURL() const {
    // The file name is the index name with ".json" appended, inside the store's folder.
    return folder_ / (std::string(desktopsearch::indexName) + ".json");
}

SearchableItemIndex::SearchableItemIndex(std::shared_ptr<const std::vector<SearchableItem>> items)
    : items_(std::move(items)) {
    // fields_ gets one slot per item so that positions line up with items_, but only
    // prompts-domain items fill theirs; tags and inputs are never searched.
    fields_.resize(items_->size());
    promptPositions_.reserve(items_->size());
    for (std::size_t i = 0; i < items_->size(); ++i) {
        const SearchableItem& item = (*items_)[i];
        if (item.domainIdentifier != desktopsearch::promptsDomain) continue;
        // try_emplace keeps the first position of an identifier, so a later duplicate is never
        // found by identifier.
        promptPositions_.try_emplace(item.uniqueIdentifier, i);
        std::vector<std::string>& fields = fields_[i];
        fields.reserve(2 + item.keywords.size());
        fields.push_back(text::lowercased(item.title));
        if (item.contentDescription) fields.push_back(text::lowercased(*item.contentDescription));
        for (const std::string& keyword : item.keywords) fields.push_back(text::lowercased(keyword));
    }
}

std::optional<std::size_t> SearchableItemIndex::promptPosition(const std::string& identifier) const {
    const auto found = promptPositions_.find(identifier);
    if (found == promptPositions_.end()) return std::nullopt;
    return found->second;
}

bool SearchableItemIndex::matches(std::size_t position, const std::vector<std::string>& terms) const {
    // Every term must occur in at least one field: fields ["daily summary", "notes"] match terms
    // ["sum", "not"] but not ["sum", "x"]; no terms match nothing.
    if (terms.empty() || (*items_)[position].domainIdentifier != desktopsearch::promptsDomain) return false;
    const std::vector<std::string>& fields = fields_[position];
    return std::ranges::all_of(terms, [&](const std::string& term) {
        return std::ranges::any_of(fields,
                                   [&](const std::string& field) { return field.find(term) != std::string::npos; });
    });
}

std::vector<std::string> SearchableItemIndex::searchResults(const std::vector<std::string>& terms) const {
    const std::vector<std::string> wanted = searchTerms(terms);
    std::vector<std::string> results;
    // Terms that are all blank give no results rather than every item.
    if (wanted.empty()) return results;
    for (std::size_t i = 0; i < items_->size(); ++i) {
        if (matches(i, wanted)) results.push_back((*items_)[i].uniqueIdentifier);
    }
    return results;
}

std::vector<std::string> SearchableItemIndex::narrowedSearchResults(const std::vector<std::string>& previous,
                                                                    const std::vector<std::string>& terms) const {
    const std::vector<std::string> wanted = searchTerms(terms);
    std::vector<std::string> results;
    if (wanted.empty()) return results;
    // The previous order is kept; identifiers no longer held as prompts, or no longer matching,
    // are dropped.
    for (const std::string& identifier : previous) {
        const auto position = promptPosition(identifier);
        if (position && matches(*position, wanted)) results.push_back(identifier);
    }
    return results;
}

// The pointers point into the index's list and stay valid only while this index is held; unknown
// identifiers are skipped.
std::vector<const SearchableItem*> SearchableItemIndex::resultItems(const std::vector<std::string>& identifiers) const {
    std::vector<const SearchableItem*> found;
    found.reserve(identifiers.size());
    for (const std::string& identifier : identifiers) {
        if (const auto position = promptPosition(identifier)) found.push_back(&(*items_)[*position]);
    }
    return found;
}

std::shared_ptr<const SearchableItemIndex> SearchableItemStore::searchIndex() const {
    // Builds a fresh index from items() on each call, with no caching.
    return std::make_shared<const SearchableItemIndex>(items());
}

void FileSearchableItemStore::store(std::vector<SearchableItem> items) {
    json::Json list = json::Json::array();
    for (const SearchableItem& item : items) list.push_back(itemJson(item));
    const json::Json document = {{"version", storeVersion}, {"items", std::move(list)}};
    // The file is written before the swap, so if writing throws, the index already being served
    // stays as it was.
    files::createDirectories(folder_);
    files::writeAtomically(fileURL(), json::write(document));
    // Only what reached the file is served.
    auto stored =
        std::make_shared<const SearchableItemIndex>(std::make_shared<const std::vector<SearchableItem>>(std::move(items)));
    const std::lock_guard lock(mutex_);
    index_ = std::move(stored);
}

void FileSearchableItemStore::deleteItems(std::string_view domain) {
    // changing_ serialises each read, edit and write, so two concurrent changes cannot start from
    // the same list and lose one of their edits.
    const std::lock_guard changing(changing_);
    std::vector<SearchableItem> kept = *items();
    withoutDomain(kept, domain);
    store(std::move(kept));
}

void FileSearchableItemStore::indexItems(const std::vector<SearchableItem>& items) {
    const std::lock_guard changing(changing_);
    std::vector<SearchableItem> merged = *this->items();
    mergeItems(merged, items);
    store(std::move(merged));
}

void FileSearchableItemStore::replaceItems(std::string_view domain, const std::vector<SearchableItem>& items) {
    const std::lock_guard changing(changing_);
    std::vector<SearchableItem> replaced = *this->items();
    withoutDomain(replaced, domain);
    mergeItems(replaced, items);
    // One write and one swap: the emptied domain is never on disk nor served.
    store(std::move(replaced));
}

std::shared_ptr<const SearchableItemIndex> FileSearchableItemStore::searchIndex() const {
    // The first caller reads the file under the lock, so concurrent first calls read it only once;
    // later calls share the same index.
    const std::lock_guard lock(mutex_);
    if (!index_) {
        index_ = std::make_shared<const SearchableItemIndex>(
            std::make_shared<const std::vector<SearchableItem>>(readItems(fileURL())));
    }
    return index_;
}

std::shared_ptr<const std::vector<SearchableItem>> FileSearchableItemStore::items() const {
    // The aliasing constructor points at the index's list while owning the index itself.
    std::shared_ptr<const SearchableItemIndex> index = searchIndex();
    const std::vector<SearchableItem>& items = index->items();
    // Shares the index's ownership: the list lives as long as either is held.
    return {std::move(index), &items};
}

// The free functions index the list they are given: a copy that is not held on to.
namespace {
SearchableItemIndex unownedIndex(const std::vector<SearchableItem>& items) {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing, so the index
    // must not outlive `items`; each free function uses it only within the call and rebuilds it on
    // every call.
    return SearchableItemIndex(std::shared_ptr<const std::vector<SearchableItem>>(std::shared_ptr<void>(), &items));
}
}  // namespace

std::vector<std::string> searchResults(const std::vector<SearchableItem>& items,
                                       const std::vector<std::string>& terms) {
    return unownedIndex(items).searchResults(terms);
}

std::vector<std::string> narrowedSearchResults(const std::vector<SearchableItem>& items,
                                               const std::vector<std::string>& previous,
                                               const std::vector<std::string>& terms) {
    return unownedIndex(items).narrowedSearchResults(previous, terms);
}

std::vector<SearchableItem> resultItems(const std::vector<SearchableItem>& items,
                                        const std::vector<std::string>& identifiers) {
    std::vector<SearchableItem> found;
    // The items are copied because the pointers point into the caller's list.
    for (const SearchableItem* item : unownedIndex(items).resultItems(identifiers)) found.push_back(*item);
    return found;
}

}  // namespace velto::app
