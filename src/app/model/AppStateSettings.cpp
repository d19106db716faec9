#include "app/model/AppStateSettings.hpp"

#include <QPointer>

#include <utility>

#include "app/model/state/AppState.hpp"

namespace velto::app {

namespace {

bool needsKey(LLMProviderSelection selection) {
    switch (selection) {
        case LLMProviderSelection::openai:
        case LLMProviderSelection::anthropic:
        case LLMProviderSelection::auto_: return true;
        case LLMProviderSelection::ollama:
        case LLMProviderSelection::apple: return false;
    }
    return false;
}

}  // namespace

ProviderSettings providerSettingsOf(const AppState& state) {
    return ProviderSettings{.providerSelection = state.providerSelection(),
                            .openAIKey = state.openAIKey(),
                            .openAIModel = state.openAIModel(),
                            .anthropicKey = state.anthropicKey(),
                            .anthropicModel = state.anthropicModel(),
                            .ollamaModel = state.ollamaModel(),
                            .ollamaBaseURL = state.ollamaBaseURL()};
}

ProviderSettings withProviderKeys(ProviderSettings settings, const ProviderKeys& keys) {
    if (!needsKey(settings.providerSelection)) return settings;
    if (const auto known = keys.wait()) {
        settings.openAIKey = known->openAI;
        settings.anthropicKey = known->anthropic;
    }
    return settings;
}

RunRecordingSettings recordingSettingsOf(const AppState& state) {
    return RunRecordingSettings{state.workspacePath(), state.allowTribeRunHistory()};
}

// The readers hold the state through a QPointer: a run or a creation may end after the
// sheet that started it, and must not read a state that is gone (the application's own
// state outlives them all; a test's may not).
RunSheetContext runSheetContext(const AppContext& context) {
    const QPointer<AppState> state(&context.state);
    RunSheetContext result;
    result.providerSettings = [state] { return state ? providerSettingsOf(*state) : ProviderSettings{}; };
    result.recordingSettings = [state] { return state ? recordingSettingsOf(*state) : RunRecordingSettings{}; };
    result.clipboard = context.state.services().clipboardWriter;
    result.activities = context.activities;
    result.runOwner = &context.state;
    // On the run's worker: a run started before the keyring has answered waits for its key.
    result.providerFactory = [keys = context.state.providerKeys()](const ProviderSettings& settings) {
        return makeProvider(withProviderKeys(settings, *keys));
    };
    return result;
}

NewPromptEnvironment newPromptEnvironment(const AppContext& context) {
    const QPointer<AppState> state(&context.state);
    NewPromptEnvironment environment;
    environment.makeProvider = [state]() -> newprompt::ScaffoldProviderMaker {
        if (!state) return [] { return makeProvider(ProviderSettings{}); };
        // As for a run: a creation started before the keyring has answered waits for its key.
        return [settings = providerSettingsOf(*state), keys = state->providerKeys()] {
            return makeProvider(withProviderKeys(settings, *keys));
        };
    };
    environment.workspacePath = [state]() -> std::optional<std::string> {
        return state ? state->workspacePath() : std::nullopt;
    };
    environment.reloadPrompts = [state](std::function<void()> done) {
        if (!state) return done();
        state->loadPrompts().then(state.data(), [done = std::move(done)] { done(); });
    };
    environment.fileOpener = context.state.services().fileOpener;
    environment.notifications = &context.notifications;
    environment.scheduler = &context.scheduler;
    environment.owner = &context.state;
    return environment;
}

}  // namespace velto::app
