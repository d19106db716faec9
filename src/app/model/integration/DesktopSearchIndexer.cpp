#include "app/model/integration/DesktopSearchIndexer.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "app/model/state/FreedMemory.hpp"

namespace velto::app {

namespace {

std::vector<SearchableItem> searchableItems(const std::vector<PromptDocument>& prompts) {
    std::vector<SearchableItem> items;
    items.reserve(prompts.size());
    for (const PromptDocument& prompt : prompts) items.push_back(searchableItem(prompt));
    return items;
}

void replaceItems(SearchableItemStore& store, const std::vector<SearchableItem>& items) {
    if (!store.isIndexingAvailable()) return;
    try {
        // One step, not a delete and then an index: the desktop may search in between.
        store.replaceItems(desktopsearch::promptsDomain, items);
    } catch (const std::exception& error) {
        std::cout << "Desktop search indexing failed: " + std::string(error.what()) + "\n" << std::flush;
    }
}

}  // namespace

SearchableItem searchableItem(const PromptDocument& prompt) {
    SearchableItem item;
    item.uniqueIdentifier = prompt.id;
    item.domainIdentifier = std::string(desktopsearch::promptsDomain);
    item.title = prompt.title;
    item.contentDescription = prompt.goal;
    item.tags = prompt.tags;
    item.inputs = prompt.inputKeys();
    item.keywords = {prompt.pulseMode, prompt.pulseVibe};
    item.keywords.insert(item.keywords.end(), item.tags.begin(), item.tags.end());
    item.keywords.insert(item.keywords.end(), item.inputs.begin(), item.inputs.end());
    return item;
}

DesktopSearchIndexer::DesktopSearchIndexer(std::shared_ptr<SearchableItemStore> store) : store_(std::move(store)) {
    // The store's first use reads all it keeps: done here as the application starts, so that
    // the desktop's first search, on the UI thread, finds it read rather than reads it.
    queue_.async([store = store_] { store->searchIndex(); });
}

void DesktopSearchIndexer::reindex(const std::vector<PromptDocument>& prompts) {
    // The queue gets only what the search keeps: a copy of thousands of whole documents
    // would hold up the caller, the UI thread, for a good part of a second.
    queue_.async([store = store_, items = searchableItems(prompts)]() mutable {
        replaceItems(*store, items);
        items = {};
        releaseFreedMemory();
    });
}

void DesktopSearchIndexer::reindexNow(SearchableItemStore& store, const std::vector<PromptDocument>& prompts) {
    replaceItems(store, searchableItems(prompts));
}

}  // namespace velto::app
