#pragma once

// The workspace's prompts as scripts and launchers pick them (FindPrompts and
// PromptInputKeys on com.velto.app.Intents, and the run-prompt intent's lookup): read from
// the saved workspace's index at every call, never from the application's loaded list, so
// any thread may ask while the application does anything else. Nothing is cached.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

// One prompt of the index. Identified by `id`; equal when all six fields are.
struct PromptEntity {
    std::string id;
    std::string title;
    std::optional<std::string> goal;
    std::vector<std::string> tags;
    // As the index stores it: relative to the workspace root, or absolute outside it.
    std::string path;
    // The declared input names, sorted, as the index stores them.
    std::vector<std::string> inputs;

    friend bool operator==(const PromptEntity&, const PromptEntity&) = default;
};

// The saved workspace ("velto.workspacePath" of `preferences`) read as the application reads
// it at start (Workspace::savedPath: "~" and relative paths below the home folder), or
// nothing when none is saved or the text is blank.
std::optional<std::string> savedWorkspacePath(const AppPreferences& preferences);

// Every query reads the preference and the index again (ensureIndex: the stored index
// without a staleness check, else a new one built and written). Without a saved workspace
// every query gives nothing; an index that cannot be read, decoded, built or written throws
// its error unchanged, and no partial list is returned.
class PromptEntityQuery {
public:
    explicit PromptEntityQuery(AppPreferences preferences);

    // The entities whose id is among `ids`, in index order (not the order asked), each at
    // most once; ids no entity has are dropped.
    std::vector<PromptEntity> entities(const std::vector<std::string>& ids) const;
    // Every entity, in index order.
    std::vector<PromptEntity> suggestedEntities() const;
    // Empty text gives every entity; otherwise those whose lower-cased title, goal or any
    // tag contains the lower-cased text (not trimmed), in index order.
    std::vector<PromptEntity> entitiesMatching(std::string_view text) const;

private:
    std::vector<PromptEntity> loadPromptEntities() const;

    AppPreferences preferences_;
};

// The choices for an input key of the run-prompt intent: the chosen prompt's input names,
// in order; nothing while no prompt is chosen.
std::vector<std::string> inputKeyOptions(const std::optional<PromptEntity>& prompt);

}  // namespace velto::app
