#pragma once

// The desktop's search (the GNOME Shell search provider) mirrors the loaded prompts. Every
// successful load hands its list over without waiting for the indexing to finish. The state
// holds it through this interface, so that it depends on no feature's folder; the
// application's indexer is integration/DesktopSearchIndexer.

#include <vector>

#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class DesktopSearchIndexing {
public:
    virtual ~DesktopSearchIndexing() = default;
    // Replaces what the desktop search knows with `prompts`. Called on the UI thread; takes
    // what it needs of the list before it returns, and returns at once: the work runs
    // elsewhere, and its failures are reported there, never to the caller.
    virtual void reindex(const std::vector<PromptDocument>& prompts) = 0;
};

// For a state without desktop search: takes the list and does nothing.
class NoDesktopSearchIndex final : public DesktopSearchIndexing {
public:
    void reindex(const std::vector<PromptDocument>&) override {}
};

}  // namespace velto::app
