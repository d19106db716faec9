#pragma once

// The application's loaded list as the prompt intents see it (PromptEntities.hpp): the
// prompts of AppState, the ones the palette shows, as plain values made again only when
// that list changes. A request that comes before the current workspace has loaded (the
// bus starts Velto for a call, a workspace was just chosen) is answered once its load has
// applied. Lives on the UI thread, as long as the state.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "app/model/integration/PromptEntities.hpp"

namespace velto::app {

class AppState;

class LoadedPromptList : public QObject {
    Q_OBJECT

public:
    explicit LoadedPromptList(AppState& state, QObject* parent = nullptr);

    // Calls `ready` with the list: within this call when the current workspace has loaded
    // (or there is none), else once its load has applied.
    void withList(std::function<void(PromptList)> ready);
    // The same as a PromptListSource, for as long as this object exists.
    PromptListSource source();

private:
    bool isReady() const;
    PromptList current();
    void answerWaiting();

    AppState& state_;
    // The entities of the state's prompts; null until asked for after a change.
    std::shared_ptr<const std::vector<PromptEntity>> entities_;
    std::vector<std::function<void(PromptList)>> waiting_;
};

}  // namespace velto::app
