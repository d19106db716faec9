#pragma once

// The workspace's prompts as scripts and launchers pick them (FindPrompts and
// PromptInputKeys on com.velto.app.Intents, and the run-prompt intent's lookup): the list the
// application has loaded, the one the palette and the desktop search show, which leaves out
// and names the Promptfiles it could not read. The list is taken on the UI thread as a
// snapshot of plain values that a worker may keep and search.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

// One prompt of the list. Identified by `id`; equal when all six fields are.
struct PromptEntity {
    std::string id;
    std::string title;
    std::optional<std::string> goal;
    std::vector<std::string> tags;
    // Relative to the workspace root, or absolute outside it, as the index stores it.
    std::string path;
    // The declared input names, sorted.
    std::vector<std::string> inputs;

    friend bool operator==(const PromptEntity&, const PromptEntity&) = default;
};

// The entity of a document loaded from the workspace at `workspaceRoot`.
PromptEntity promptEntity(const PromptDocument& prompt, std::string_view workspaceRoot);

// What the intents find prompts in.
struct PromptList {
    // The workspace the list was loaded from.
    std::string workspacePath;
    // In the application's order (by title); never null.
    std::shared_ptr<const std::vector<PromptEntity>> entities = std::make_shared<const std::vector<PromptEntity>>();
    // Why there is no list to answer from: no workspace (the settings could not be read, or
    // none is set), or a load that failed with nothing listed. Every intent fails with it.
    std::optional<std::string> failure;
};

// On a worker, before an intent answers from `list`: throws the list's failure, or, when the
// workspace folder has gone since the list was loaded (its prompts with it) or may no longer
// be read, the failure a load of it now has.
void requireListedWorkspace(const PromptList& list);

// Hands `ready` the application's list on the UI thread: at once, or once the current
// workspace has loaded. The list's owner may drop `ready` unrun when it goes away.
using PromptListSource = std::function<void(std::function<void(PromptList)> ready)>;

// The entity with exactly this id, or null.
const PromptEntity* entityWithId(const std::vector<PromptEntity>& entities, std::string_view id);

// Empty text gives every entity; otherwise those whose lower-cased title, goal or any tag
// contains the lower-cased text (not trimmed), in list order.
std::vector<PromptEntity> entitiesMatching(const std::vector<PromptEntity>& entities, std::string_view text);

// The choices for an input key of the run-prompt intent: the chosen prompt's input names,
// in order; nothing while no prompt is chosen.
std::vector<std::string> inputKeyOptions(const std::optional<PromptEntity>& prompt);

}  // namespace velto::app
