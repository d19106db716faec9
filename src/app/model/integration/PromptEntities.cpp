/*
 * Turns loaded prompt documents into PromptEntity values and answers the intents' lookups over
 * them: lookup by exact id, case-insensitive substring search, and the choices for an input key.
 * requireListedWorkspace() is the check a worker makes before it answers. It turns a list failure
 * or a workspace folder that can no longer be read into a runtime_error.
 */
#include "app/model/integration/PromptEntities.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/model/state/PromptLoading.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::app {

namespace {

// Only the text is lower-cased here; the caller passes a needle that is already lower-cased.
bool lowercasedContains(std::string_view text, const std::string& needle) {
    return text::lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

PromptEntity promptEntity(const PromptDocument& prompt, std::string_view workspaceRoot) {
    return PromptEntity{prompt.id,   prompt.title, prompt.goal,
                        prompt.tags, Indexer::relativePath(workspaceRoot, prompt.filePath), prompt.inputKeys()};
}

void requireListedWorkspace(const PromptList& list) {
    if (list.failure) throw std::runtime_error(*list.failure);
    // The monitor's reload may not have come yet, or nothing told it (a folder above moved,
    // the folder's permissions changed).
    if (auto problem = workspaceFolderProblem(list.workspacePath)) {
        // The folder is checked again because the list may be stale; a deleted workspace, for
        // example, throws "Failed to load prompts: " followed by the problem's error.
        throw std::runtime_error("Failed to load prompts: " + problem->error);
    }
}

const PromptEntity* entityWithId(const std::vector<PromptEntity>& entities, std::string_view id) {
    // Compares ids exactly, with no case folding, and returns the first entity that matches.
    const auto found = std::ranges::find(entities, id, &PromptEntity::id);
    return found == entities.end() ? nullptr : &*found;
}

std::vector<PromptEntity> entitiesMatching(const std::vector<PromptEntity>& entities, std::string_view text) {
    const std::string query = text::lowercased(text);
    std::vector<PromptEntity> found;
    for (const PromptEntity& entity : entities) {
        // For example, the query "Mail" becomes "mail" and matches the title "Email draft"; paths
        // and input names are not searched.
        const bool matches =
            query.empty() || lowercasedContains(entity.title, query) ||
            (entity.goal && lowercasedContains(*entity.goal, query)) ||
            std::ranges::any_of(entity.tags, [&](const std::string& tag) { return lowercasedContains(tag, query); });
        if (matches) found.push_back(entity);
    }
    return found;
}

std::vector<std::string> inputKeyOptions(const std::optional<PromptEntity>& prompt) {
    // With no prompt chosen there are no choices; otherwise the entity's input names are returned
    // in their stored order.
    if (!prompt) return {};
    return prompt->inputs;
}

}  // namespace velto::app
