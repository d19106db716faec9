#pragma once

// The desktop search's view of the prompts: after every load the indexer replaces the items
// of the prompts domain in the store (SearchableItemStore) with one item per loaded prompt.

#include <memory>
#include <vector>

#include "app/model/DesktopSearchIndexing.hpp"
#include "app/model/integration/SearchableItemStore.hpp"
#include "veltokit/foundation/SerialQueue.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// The item of one prompt in the prompts domain: identifier the id, the title, the goal as
// description (none without a goal), keywords the pulse mode, the pulse vibe, every tag and
// the input names (sorted), nothing removed, lower-cased or merged; the tags and the input
// names again as custom attributes.
SearchableItem searchableItem(const PromptDocument& prompt);

// Reads the store ahead on its queue when made. Keeps the prompts domain in step with each
// loaded list: reindex() builds the list's items and returns; on a queue of its own, one
// call after another, the domain's items are replaced by them in one store call, so that a
// search meanwhile finds the old items or the new ones. A failure changes nothing and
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

}  // namespace velto::app
