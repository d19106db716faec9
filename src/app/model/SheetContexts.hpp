#pragma once

// The wiring of the two prompt sheets to the application state: what each reads of it at
// each use (the settings snapshots of AppStateSettings among them), and replaceLoadedPrompt,
// with which the run sheet and the palette's copy and share put a Promptfile read again in
// place of the loaded one.

#include "app/model/AppContext.hpp"
#include "app/model/newprompt/NewPromptSheetModel.hpp"
#include "app/model/run/RunSheetModel.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

class AppState;

// Puts `prompt`, its file read again, in place of the loaded prompt of the same file and id,
// and of the selected prompt when it is that one; nothing when the list no longer holds it.
void replaceLoadedPrompt(AppState& state, const PromptDocument& prompt);

// The run sheet's ties to the application: the settings read from the state at each use,
// its clipboard, the current-activity holder, the state as the owner of runs, the
// application's provider factory and the keys it waits for, and the prompt's file read
// again, whose newer version replaces the loaded one.
RunSheetContext runSheetContext(const AppContext& context);

// The new-prompt sheet's ties to the application: the provider built by the factory from
// the settings of the moment, the workspace path, the state's reload, its file opener (a
// new file it could not open is said on the palette's line), the request plumbing for the
// help links, and the state as the owner of creations.
NewPromptEnvironment newPromptEnvironment(const AppContext& context);

}  // namespace velto::app
