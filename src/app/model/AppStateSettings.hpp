#pragma once

// Snapshots of the application state's settings for work that reads them once (a run, a
// new Promptfile, a support pack): the sheets' contexts (SheetContexts) take one at each
// use. The snapshots are plain values: a worker may keep them after the state has changed.

#include "app/model/ProviderKeys.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/run/RunExecution.hpp"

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

}  // namespace velto::app
