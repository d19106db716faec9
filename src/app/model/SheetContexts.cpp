#include "app/model/SheetContexts.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "app/model/AppStateSettings.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto::app {

void replaceLoadedPrompt(AppState& state, const PromptDocument& prompt) {
    const auto sameFile = [&](const PromptDocument& loaded) {
        return loaded.filePath == prompt.filePath && loaded.id == prompt.id;
    };
    const std::vector<PromptDocument>& loaded = state.prompts();
    const auto found = std::find_if(loaded.begin(), loaded.end(), sameFile);
    if (found != loaded.end()) state.replacePrompt(static_cast<std::size_t>(found - loaded.begin()), prompt);
    if (const auto& selected = state.selectedPrompt(); selected && sameFile(*selected) && *selected != prompt) {
        state.setSelectedPrompt(prompt);
    }
}

// The readers hold the state through a QPointer: a run or a creation may end after the
// sheet that started it, and must not read a state that is gone (the application's own
// state outlives them all; a test's may not).
RunSheetContext runSheetContext(const AppContext& context) {
    const QPointer<AppState> state(&context.state);
    RunSheetContext result;
    result.providerSettings = [state] {
        if (!state) return ProviderSettings{};
        // The settings file as it is now, as the run-prompt intent reads it for each run.
        state->followSettingsFile();
        // A run after a refused unlock asks for it again; it waits for the key (providerKeys).
        state->providerSettings().readLockedKeyAgain();
        return providerSettingsOf(state->providerSettings());
    };
    result.recordingSettings = [state] { return state ? recordingSettingsOf(*state) : RunRecordingSettings{}; };
    result.clipboard = context.state.services().clipboardWriter;
    result.activities = context.activities;
    result.runOwner = &context.state;
    // A run started before the keyring has answered waits for its key, then is built with it.
    result.providerKeys = context.providerSettings.providerKeys();
    result.providerFactory = [keys = result.providerKeys](const ProviderSettings& settings) {
        return makeProvider(withProviderKeys(settings, *keys));
    };
    result.readPromptfile = [](const std::filesystem::path& file) { return PromptfileParser().parseAt(file); };
    result.promptReread = [state](const PromptDocument& prompt) {
        if (state) replaceLoadedPrompt(*state, prompt);
    };
    return result;
}

NewPromptEnvironment newPromptEnvironment(const AppContext& context) {
    const QPointer<AppState> state(&context.state);
    NewPromptEnvironment environment;
    environment.makeProvider = [state]() -> newprompt::ScaffoldProviderMaker {
        if (!state) return [] { return makeProvider(ProviderSettings{}); };
        // As for a run: the settings file as it is now; a refused unlock is asked for again,
        // and whenKeysKnown waits for it.
        state->followSettingsFile();
        state->providerSettings().readLockedKeyAgain();
        // As for a run: a creation started before the keyring has answered is built with its
        // key once whenKeysKnown lets it go.
        return [settings = providerSettingsOf(state->providerSettings()),
                keys = state->providerSettings().providerKeys()] {
            return makeProvider(withProviderKeys(settings, *keys));
        };
    };
    environment.whenKeysKnown = [state](std::function<void()> then) {
        if (!state) return then();
        state->followSettingsFile();
        if (!needsProviderKey(state->providerSettings().providerSelection())) return then();
        state->providerSettings().providerKeys()->whenKnown(std::move(then));
    };
    environment.server = [state]() -> std::optional<std::string> {
        if (!state) return providerServer(ProviderSettings{});
        state->followSettingsFile();
        return providerServer(providerSettingsOf(state->providerSettings()));
    };
    environment.workspacePath = [state]() -> std::optional<std::string> {
        return state ? state->workspacePath() : std::nullopt;
    };
    environment.reloadPrompts = [state](std::function<void()> done) {
        if (!state) return done();
        state->loadPrompts().then(state.data(), [done = std::move(done)] { done(); });
    };
    environment.fileOpener = context.state.services().fileOpener;
    // The palette's line, open now or next, names the new file: the sheet is gone by then.
    environment.fileNotOpened = [state](std::string failure) {
        if (state) state->keepPaletteFailure(std::move(failure));
    };
    environment.notifications = &context.notifications;
    environment.scheduler = &context.scheduler;
    environment.owner = &context.state;
    return environment;
}

}  // namespace velto::app
