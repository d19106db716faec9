#include "app/model/integration/PromptEntities.hpp"

#include <algorithm>
#include <utility>

#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"

namespace velto::app {

namespace {

PromptEntity entityOf(PromptIndexEntry entry) {
    return PromptEntity{std::move(entry.id),   std::move(entry.title), std::move(entry.goal),
                        std::move(entry.tags), std::move(entry.path),  std::move(entry.inputs)};
}

bool lowercasedContains(std::string_view text, const std::string& needle) {
    return text::lowercased(text).find(needle) != std::string::npos;
}

}  // namespace

std::optional<std::string> savedWorkspacePath(const AppPreferences& preferences) {
    const auto path = preferences.string(prefkey::workspacePath);
    if (!path) return std::nullopt;
    return Workspace::savedPath(*path);
}

PromptEntityQuery::PromptEntityQuery(AppPreferences preferences) : preferences_(std::move(preferences)) {}

std::vector<PromptEntity> PromptEntityQuery::loadPromptEntities() const {
    const auto path = savedWorkspacePath(preferences_);
    if (!path) return {};
    PromptIndex index = Indexer(Workspace(*path)).ensureIndex();
    std::vector<PromptEntity> entities;
    entities.reserve(index.prompts.size());
    for (PromptIndexEntry& entry : index.prompts) entities.push_back(entityOf(std::move(entry)));
    return entities;
}

std::vector<PromptEntity> PromptEntityQuery::entities(const std::vector<std::string>& ids) const {
    std::vector<PromptEntity> found = loadPromptEntities();
    std::erase_if(found, [&](const PromptEntity& entity) { return std::ranges::find(ids, entity.id) == ids.end(); });
    return found;
}

std::vector<PromptEntity> PromptEntityQuery::suggestedEntities() const { return loadPromptEntities(); }

std::vector<PromptEntity> PromptEntityQuery::entitiesMatching(std::string_view text) const {
    std::vector<PromptEntity> found = loadPromptEntities();
    const std::string query = text::lowercased(text);
    if (query.empty()) return found;
    std::erase_if(found, [&](const PromptEntity& entity) {
        const bool matches =
            lowercasedContains(entity.title, query) || (entity.goal && lowercasedContains(*entity.goal, query)) ||
            std::ranges::any_of(entity.tags, [&](const std::string& tag) { return lowercasedContains(tag, query); });
        return !matches;
    });
    return found;
}

std::vector<std::string> inputKeyOptions(const std::optional<PromptEntity>& prompt) {
    if (!prompt) return {};
    return prompt->inputs;
}

}  // namespace velto::app
