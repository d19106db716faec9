#pragma once

// Snapshots of the application state's settings for work that reads them once (a run, a
// new Promptfile, a support pack), and the wiring of the two prompt sheets to the state.
// The snapshots are plain values: a worker may keep them after the state has changed.

#include "app/model/AppContext.hpp"
#include "app/model/ProviderKeys.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/newprompt/NewPromptSheetModel.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/run/RunSheetModel.hpp"

namespace velto::app {

class AppState;
class ProviderSettingsState;

// The provider choice, keys, model names and Ollama address as the state holds them (saved
// or not), read by readProviderSettings with the names and the address as they are and
// both keys.
ProviderSettings providerSettingsOf(const ProviderSettingsState& state);

// The settings with the keys the state holds, for a provider that needs one: blocks (off the
// UI thread only) until the keyring has answered. Unchanged when the state went away first.
ProviderSettings withProviderKeys(ProviderSettings settings, const ProviderKeys& keys);

// Where, and whether, runs are recorded: the workspace path and the tribe setting.
RunRecordingSettings recordingSettingsOf(const AppState& state);

// Puts `prompt`, its file read again, in place of the loaded prompt of the same file and id,
// and of the selected prompt when it is that one; nothing when the list no longer holds it.
void replaceLoadedPrompt(AppState& state, const PromptDocument& prompt);

// The run sheet's ties to the application: the settings read from the state at each use,
// its clipboard, the current-activity holder, the state as the owner of runs, the
// application's provider factory, which waits on the run's worker for keys not yet read,
// and the prompt's file read again, whose newer version replaces the loaded one.
RunSheetContext runSheetContext(const AppContext& context);

// The new-prompt sheet's ties to the application: the provider built by the factory from
// the settings of the moment, the workspace path, the state's reload, its file opener, the
// request plumbing for the help links, and the state as the owner of creations.
NewPromptEnvironment newPromptEnvironment(const AppContext& context);

}  // namespace velto::app
