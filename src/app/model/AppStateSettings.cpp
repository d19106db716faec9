#include "app/model/AppStateSettings.hpp"

#include <QPointer>

#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/model/AppState.hpp"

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

// Stands for the provider the settings choose while the keyring has not answered with the
// keys yet: each call, on its worker, waits for them and goes to the provider built then.
class ProviderAwaitingKeys final : public LLMProvider {
public:
    ProviderAwaitingKeys(ProviderSettings settings, std::shared_ptr<ProviderKeys> keys, std::string name)
        : settings_(std::move(settings)), keys_(std::move(keys)), name_(std::move(name)) {}

    std::string name() const override { return name_; }

    LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                    std::stop_token cancellation) const override {
        return makeProvider(withProviderKeys(settings_, *keys_)).provider->run(messages, options, cancellation);
    }

private:
    ProviderSettings settings_;
    std::shared_ptr<ProviderKeys> keys_;
    std::string name_;
};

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
    environment.makeProvider = [state]() -> ConfiguredProvider {
        const ProviderSettings settings = state ? providerSettingsOf(*state) : ProviderSettings{};
        if (!state || state->providerKeys()->known() || !needsKey(settings.providerSelection)) {
            return makeProvider(settings);
        }
        // Built here on the UI thread, which must not wait: a stand-in key gives the provider's
        // name and options, the calls wait for the real key.
        ProviderSettings standIn = settings;
        standIn.openAIKey = standIn.anthropicKey = "awaiting the keyring";
        ConfiguredProvider configured = makeProvider(standIn);
        configured.provider =
            std::make_shared<ProviderAwaitingKeys>(settings, state->providerKeys(), configured.provider->name());
        return configured;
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
