/*
 * Answers prompt-list requests from the prompts AppState has loaded. A request that arrives before
 * the current workspace has loaded is queued and answered when a state signal shows the load has
 * applied. The entity vector is built only on the first current() after a change. Every list
 * handed out after that shares it, until the next prompts or workspace change clears it.
 */
#include "app/model/integration/LoadedPromptList.hpp"

#include <QPointer>

#include <utility>

#include "app/model/integration/RunPromptIntent.hpp"
#include "app/model/state/AppState.hpp"

namespace velto::app {

LoadedPromptList::LoadedPromptList(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    // The cache is cleared before answering, so callers still waiting get entities built from the
    // new prompts.
    const auto changed = [this] {
        entities_.reset();
        answerWaiting();
    };
    connect(&state_, &AppState::promptsChanged, this, changed);
    connect(&state_, &AppState::workspacePathChanged, this, changed);
    // A load applies its result before it stops loading.
    connect(&state_, &AppState::isLoadingChanged, this, &LoadedPromptList::answerWaiting);
}

void LoadedPromptList::withList(std::function<void(PromptList)> ready) {
    if (!ready) return;
    if (isReady()) {
        ready(current());
    } else {
        waiting_.push_back(std::move(ready));
    }
}

PromptListSource LoadedPromptList::source() {
    // Through the QPointer a source can outlive this object; once the object is gone, each call
    // drops `ready` without running it.
    return [self = QPointer<LoadedPromptList>(this)](std::function<void(PromptList)> ready) {
        if (self) self->withList(std::move(ready));
    };
}

// With no workspace the list counts as ready, so a request is answered at once with the failure.
bool LoadedPromptList::isReady() const { return !state_.workspacePath() || state_.hasLoadedWorkspace(); }

PromptList LoadedPromptList::current() {
    PromptList list;
    const auto& workspace = state_.workspacePath();
    if (!workspace) {
        // Without the saved settings Velto does not know the workspace: that is the reason.
        list.failure = state_.settingsFileProblem().value_or(RunPromptIntentError::workspaceNotSet().what());
        return list;
    }
    list.workspacePath = *workspace;
    if (!entities_) {
        auto entities = std::make_shared<std::vector<PromptEntity>>();
        entities->reserve(state_.prompts().size());
        for (const PromptDocument& prompt : state_.prompts()) entities->push_back(promptEntity(prompt, *workspace));
        entities_ = std::move(entities);
    }
    list.entities = entities_;
    // Nothing listed because the load failed: the palette shows the failure, not "No Prompts".
    if (entities_->empty() && state_.loadErrorMessage()) list.failure = state_.loadErrorMessage();
    return list;
}

void LoadedPromptList::answerWaiting() {
    // The queue is swapped out first, so a callback that calls withList again is answered at once
    // instead of changing the vector being walked.
    if (waiting_.empty() || !isReady()) return;
    std::vector<std::function<void(PromptList)>> ready;
    ready.swap(waiting_);
    const PromptList list = current();
    for (auto& answer : ready) answer(list);
}

}  // namespace velto::app
