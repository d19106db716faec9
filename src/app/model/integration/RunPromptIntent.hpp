#pragma once

// The run-prompt intent: runs one prompt of the application's loaded list for a script or a
// launcher (RunPrompt on com.velto.app.Intents) and hands the model's output back, without
// opening any window. It never touches AppState: the list comes as a snapshot taken on the
// UI thread, the provider settings and the keys are read from the preferences file and the
// keyring at every run, and the Promptfile is read and parsed again, so a run always sees
// the current settings and file. It records no run, makes no activity current and leaves
// the desktop search alone.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/Background.hpp"
#include "app/model/ProviderSettings.hpp"
#include "app/model/SecretStore.hpp"
#include "app/model/integration/PromptEntities.hpp"
#include "app/model/run/RunExecution.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto::app {

enum class RunPromptIntentErrorKind {
    invalidInputFormat,
    missingInputs,
    workspaceNotSet,
    appleIntelligenceUnavailable,
    settingsUnavailable,
    replyCut
};

class RunPromptIntentError : public CaseError<RunPromptIntentErrorKind> {
public:
    using Kind = RunPromptIntentErrorKind;
    // "Invalid input format: '<piece>'. Use key=value pairs."
    static RunPromptIntentError invalidInputFormat(const std::string& piece);
    // "Missing required inputs: a, b"
    static RunPromptIntentError missingInputs(const std::vector<std::string>& names);
    // "Workspace not set. Open Velto and choose a workspace."
    static RunPromptIntentError workspaceNotSet();
    // "Velto has no on-device model on Linux."
    static RunPromptIntentError appleIntelligenceUnavailable();
    // The preferences file's problem(): damaged, or it cannot be read.
    static RunPromptIntentError settingsUnavailable(const std::string& problem);
    // "<the cut's description>; only a whole reply is handed back."
    static RunPromptIntentError replyCut(const LLMCutReason& cut);

private:
    using CaseError::CaseError;
};

// One key/value pair of the structured inputs; either side may be left out.
struct IntentInputPair {
    std::optional<std::string> key;
    std::optional<std::string> value;
};

struct RunPromptIntentRequest {
    std::string promptId;
    std::vector<IntentInputPair> inputs;
    // "key=value" pieces separated by commas or line breaks.
    std::optional<std::string> rawInputs;
    bool copyOutput = false;
    // Who asked: the unique name of a caller's bus connection. Its runs are readied (checked,
    // rendered) in a line of their own, so that one caller's flood of runs whose checks run
    // long holds back no other caller's.
    std::string caller{};
};

// The structured pairs in order: a pair without a key, or whose key is blank, is skipped
// whatever its value; key and value are trimmed (no value: the empty text); a later pair
// replaces an earlier one with the same key.
InputValues collectStructuredInputs(const std::vector<IntentInputPair>& pairs);

// The raw text as a map: no text, or blank text, gives nothing. Otherwise the text is cut at
// every "," and line feed (a CR before the line feed goes with the trimming); each piece is
// trimmed and empty ones are dropped; each remaining piece is cut at its first "=" and needs
// a non-empty part on both sides (the value may hold more "="), else
// RunPromptIntentError::invalidInputFormat with the trimmed piece, the first bad one in text
// order. Key and value are trimmed; a later piece replaces an earlier one with the same key.
InputValues parseRawInputs(const std::optional<std::string>& rawInputs);

// The provider settings as they stand now, by readProviderSettings from the preferences
// file (not the application state: unsaved edits do not count) and the keyring: the model
// names trimmed, the Ollama address as stored, and only the key the choice needs (an absent
// item reads as empty; a locked one too, marked as such). A preferences file that is damaged
// or cannot be read throws
// settingsUnavailable: the run would go to a provider the person did not choose.
ProviderSettings intentProviderSettings(const AppPreferences& preferences, SecretStore& secrets);

// What a run reads besides its request. Safe to use from a worker thread.
struct RunPromptIntentEnvironment {
    AppPreferences preferences;
    std::shared_ptr<SecretStore> secrets;
    // The application's provider rules; tests put a fake provider behind them.
    ProviderMaker makeProvider = [](const ProviderSettings& settings) { return velto::app::makeProvider(settings); };
};

// The run, blocking, in this order; the first failure is thrown as it is:
//  1. the list's failure, when it has one (no workspace, settings that could not be read,
//     a load that failed);
//  2. the prompt: looked up by id in the list, its file read and parsed again. An id the
//     list lacks, or a file that now holds another prompt, fails as a Promptfile that
//     cannot be read. Read and parse errors pass on;
//  3. the structured pairs, 4. the raw text, 5. merged: a pair beats the raw text; a name
//     the prompt neither declares nor uses as a placeholder is refused (RenderError, the
//     renderer's own check: a slip is said before the keyring is asked for a key);
//  6. defaults for names still absent (an empty text counts as present): the declared
//     default's text, else the first option of a non-empty enum list;
//  7. required inputs without a non-blank value: missingInputs, sorted;
//  8. the provider from intentProviderSettings (a settings file that is damaged or cannot
//     be read: settingsUnavailable; apple where the system has no on-device model:
//     appleIntelligenceUnavailable);
//  9. the run. A stop request on `cancellation` ends it with a failure. A reply the provider
//     marked as cut short is replyCut: a caller that gets an output gets a whole one.
// Returns the output. Copying it is the caller's, who owns the clipboard.
std::string performRunPromptIntent(const RunPromptIntentRequest& request, const PromptList& list,
                                   const RunPromptIntentEnvironment& environment,
                                   std::stop_token cancellation = {});

// The same in steps, for the application, each where its waiting holds back nothing else:

// What the files give (steps 1 to 7 and the settings file of step 8), read on the file pool:
// the prompt, its inputs, and the provider settings without their key, with the keyring item
// of the key they need, when they need one.
struct RunPromptIntentDraft {
    PromptDocument prompt;
    InputValues inputs;
    ProviderSettings settings;
    std::optional<std::string> keyAccount;
};
RunPromptIntentDraft draftRunPromptIntent(const RunPromptIntentRequest& request, const PromptList& list,
                                          const AppPreferences& preferences);

// Puts the key read from the draft's keyring item into its settings: its text when it was
// found, else none, which a provider that needs it then says is missing, or, when the item
// stayed locked, could not be read.
void setDraftKey(RunPromptIntentDraft& draft, const SecretLookup& found);

// The rest of step 8 and the checks and rendering of step 9, throwing as above; what is left
// is the request that sends the rendered prompt, to the server the settings choose
// (providerServer), in whose line it waits.
ServerRequest<std::string> prepareRunPromptIntent(const RunPromptIntentDraft& draft, const ProviderMaker& makeProvider,
                                                  std::stop_token cancellation = {});

}  // namespace velto::app
