/*
 * Turns a run-prompt request into a model reply in three stages. draftRunPromptIntent rereads the
 * chosen Promptfile, merges the structured and raw inputs, fills defaults, checks the required
 * names and reads the provider settings without any key. setDraftKey then puts in the one key the
 * keyring gave. prepareRunPromptIntent builds the provider and renders the prompt, leaving a
 * deferred send tied to a server. performRunPromptIntent chains the stages on one thread, with a
 * waiting keyring lookup between the first two; the error factories give each failure kind its
 * message and arguments.
 */
#include "app/model/integration/RunPromptIntent.hpp"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "app/model/run/RunInputValidation.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/run/PromptRunner.hpp"

namespace velto::app {

namespace {

// Joins in the given order with ", ": ["a", "b"] gives "a, b", and an empty list gives the empty
// text.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// The pieces of raw text between commas and line feeds, in order, empty ones included.
std::vector<std::string_view> rawPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final piece is cut too:
    // "a=1,,b=2\n" gives "a=1", "", "b=2" and a last "" after the line feed.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == ',' || text[at] == '\n') {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return pieces;
}

// A prompt the workspace no longer holds is a Promptfile that cannot be read.
PlatformError promptfileMissing(const std::string& promptId) {
    // ENOENT marks this as a missing file, the same code chosenPrompt gives a file that now holds
    // another prompt, so callers see both cases alike.
    return PlatformError(
        "Cannot read the Promptfile of prompt '" + text::abbreviated(promptId) + "': no Promptfile in the workspace has this id", ENOENT);
}

// The chosen prompt as its file reads now. The list may be older than the files: a file
// that now holds another prompt (files moved or renamed since) must not run with the
// caller's inputs.
PromptDocument chosenPrompt(const PromptList& list, const std::string& promptId) {
    const PromptEntity* entity = entityWithId(*list.entities, promptId);
    if (!entity) throw promptfileMissing(promptId);
    // The entity's path is resolved against the workspace the list was loaded from; read and parse
    // errors from parseAt pass on unchanged.
    const Workspace workspace(list.workspacePath);
    const std::string file = workspace.resolvePath(entity->path);
    PromptDocument prompt = PromptfileParser().parseAt(file);
    if (prompt.id != promptId) {
        throw PlatformError("Cannot read the Promptfile of prompt '" + text::abbreviated(promptId) + "': '" +
                                entity->path + "' holds another prompt now",
                            ENOENT, file);
    }
    return prompt;
}

// Raw entries only fill names the structured pairs left out.
void mergeRawInputs(InputValues raw, InputValues& inputs) {
    // try_emplace leaves a key that is already present alone, so a structured pair wins:
    // structured tone=dry with raw "tone=warm, length=short" gives tone=dry and length=short.
    for (auto& [key, value] : raw) inputs.try_emplace(key, std::move(value));
}

void applyDefaults(const PromptDocument& prompt, InputValues& inputs) {
    for (const auto& [name, definition] : prompt.inputs) {
        // Presence alone counts, so an empty value given by the caller keeps its empty text;
        // requireInputs then refuses it if the input is required.
        if (inputs.contains(name)) continue;
        if (definition.defaultValue) {
            inputs.emplace(name, definition.defaultValue->stringValue());
        } else if (auto choice = firstEnumChoice(definition)) {
            inputs.emplace(name, std::move(*choice));
        }
    }
}

void requireInputs(const PromptDocument& prompt, const InputValues& inputs) {
    std::vector<std::string> missing;
    for (const std::string& name : prompt.requiredInputKeys()) {
        const auto found = inputs.find(name);
        // A name counts as missing when it is absent or its value is only blank; the names are
        // listed in the order requiredInputKeys gives them.
        if (found == inputs.end() || text::isBlank(found->second)) missing.push_back(name);
    }
    if (!missing.empty()) throw RunPromptIntentError::missingInputs(missing);
}

// The settings of the preferences file, and the keyring item of the key they need: with
// only the chosen key, at most one is asked for.
struct IntentSettings {
    ProviderSettings settings;
    std::optional<std::string> keyAccount;
};

IntentSettings intentSettingsWithoutKey(const AppPreferences& preferences) {
    // One read of the file for every setting.
    const PreferencesRead file = preferences.store().read();
    // One read serves every setting; an unusable file stops the run with the file's own problem
    // text, before any provider is chosen.
    if (!file.isUsable()) throw RunPromptIntentError::settingsUnavailable(file.problem());
    IntentSettings read;
    const ProviderSettingsSource source{.setting = [&file](std::string_view key) { return file.string(key); },
                                        .key = [&read](std::string_view account) {
                                            read.keyAccount = std::string(account);
                                            return std::string();
                                        }};
    read.settings = readProviderSettings(source, ProviderSettingsRules{.trimModelNames = true, .onlyChosenKey = true});
    return read;
}

// The key the keyring found (none: empty), and whether its item stayed locked.
void setKey(ProviderSettings& settings, std::string_view account, const SecretLookup& found) {
    // Locked gives an empty key with the locked flag set, found gives the text, and any other
    // outcome gives an empty key that is not marked locked.
    const bool locked = found.outcome == SecretLookup::Outcome::locked;
    std::string key = found.outcome == SecretLookup::Outcome::found ? found.text : std::string();
    if (account == keyringAccount::anthropicKey) {
        settings.anthropicKey = std::move(key);
        settings.anthropicKeyLocked = locked;
    } else {
        settings.openAIKey = std::move(key);
        settings.openAIKeyLocked = locked;
    }
}

}  // namespace

RunPromptIntentError RunPromptIntentError::invalidInputFormat(const std::string& piece) {
    // The message shows the piece abbreviated, while the error's arguments keep it whole.
    return RunPromptIntentError(Kind::invalidInputFormat, {piece},
                                "Invalid input format: '" + text::abbreviated(piece) + "'. Use key=value pairs.");
}

RunPromptIntentError RunPromptIntentError::missingInputs(const std::vector<std::string>& names) {
    // The abbreviation is applied to the joined text, capped at 200, so a long list of names is
    // cut as a whole and not per name.
    return RunPromptIntentError(Kind::missingInputs, names, "Missing required inputs: " + text::abbreviated(joined(names), 200));
}

RunPromptIntentError RunPromptIntentError::workspaceNotSet() {
    return RunPromptIntentError(Kind::workspaceNotSet, {}, "Workspace not set. Open Velto and choose a workspace.");
}

RunPromptIntentError RunPromptIntentError::appleIntelligenceUnavailable() {
    return RunPromptIntentError(Kind::appleIntelligenceUnavailable, {},
                                "Velto has no on-device model on Linux.");
}

RunPromptIntentError RunPromptIntentError::settingsUnavailable(const std::string& problem) {
    // The problem text serves as both the error's argument and its message.
    return RunPromptIntentError(Kind::settingsUnavailable, {problem}, problem);
}

RunPromptIntentError RunPromptIntentError::replyCut(const LLMCutReason& cut) {
    const std::string description = cut.description();
    return RunPromptIntentError(Kind::replyCut, {description}, description + "; only a whole reply is handed back.");
}

InputValues collectStructuredInputs(const std::vector<IntentInputPair>& pairs) {
    // Pairs are taken in order with insert_or_assign, so a later pair replaces an earlier one: ("
    // a ", "1") then ("a", "2") gives a=2.
    InputValues inputs;
    for (const IntentInputPair& pair : pairs) {
        if (!pair.key) continue;
        std::string key = text::trim(*pair.key);
        if (key.empty()) continue;
        inputs.insert_or_assign(std::move(key), pair.value ? text::trim(*pair.value) : std::string());
    }
    return inputs;
}

InputValues parseRawInputs(const std::optional<std::string>& rawInputs) {
    InputValues inputs;
    if (!rawInputs || text::isBlank(*rawInputs)) return inputs;
    for (std::string_view stretch : rawPieces(*rawInputs)) {
        const std::string piece = text::trim(stretch);
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        // The trimmed piece is refused when it has no "=", starts with one or ends with one: "x",
        // "=x", "x=" and "k = " all throw, while "url=a=b" gives url with the value "a=b".
        if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size()) {
            throw RunPromptIntentError::invalidInputFormat(piece);
        }
        inputs.insert_or_assign(text::trim(std::string_view(piece).substr(0, equals)),
                                text::trim(std::string_view(piece).substr(equals + 1)));
    }
    return inputs;
}

ProviderSettings intentProviderSettings(const AppPreferences& preferences, SecretStore& secrets) {
    // The blocking form: the keyring is asked synchronously, and only for the account the settings
    // named.
    IntentSettings read = intentSettingsWithoutKey(preferences);
    // A keyring item may ask for an unlock: only the key the run needs is read.
    if (read.keyAccount) setKey(read.settings, *read.keyAccount, secrets.lookup(keyringService, *read.keyAccount));
    return read.settings;
}

RunPromptIntentDraft draftRunPromptIntent(const RunPromptIntentRequest& request, const PromptList& list,
                                          const AppPreferences& preferences) {
    // The list's own failure is checked first, so it outranks every failure about the request.
    requireListedWorkspace(list);
    PromptDocument prompt = chosenPrompt(list, request.promptId);

    InputValues inputs = collectStructuredInputs(request.inputs);
    mergeRawInputs(parseRawInputs(request.rawInputs), inputs);
    // Names are checked before the defaults are added, so only the names the caller gave can be
    // refused as unknown.
    TemplateRenderer::checkInputNames(prompt, inputs);
    applyDefaults(prompt, inputs);
    requireInputs(prompt, inputs);

    // The preferences file is read last, so a bad request fails without reading the settings.
    IntentSettings read = intentSettingsWithoutKey(preferences);
    return {std::move(prompt), std::move(inputs), std::move(read.settings), std::move(read.keyAccount)};
}

void setDraftKey(RunPromptIntentDraft& draft, const SecretLookup& found) {
    // A draft that needs no key is left as it is.
    if (draft.keyAccount) setKey(draft.settings, *draft.keyAccount, found);
}

ServerRequest<std::string> prepareRunPromptIntent(const RunPromptIntentDraft& draft, const ProviderMaker& makeProvider,
                                                  std::stop_token cancellation) {
    // The on-device check runs before makeProvider, so this choice fails with its own kind instead
    // of a provider error.
    if (draft.settings.providerSelection == LLMProviderSelection::apple && !ondevice::onDeviceModelOSSupported()) {
        throw RunPromptIntentError::appleIntelligenceUnavailable();
    }
    // The provider is made and the prompt rendered here, on the calling thread; the send closure
    // keeps its own copies of the prompt, the rendered text, the provider and the token, so it can
    // run later on another thread.
    ConfiguredProvider configured = makeProvider(draft.settings);
    std::string rendered = PromptRunner::render(draft.prompt, draft.inputs);
    return {providerServer(draft.settings),
            [prompt = draft.prompt, rendered = std::move(rendered), configured = std::move(configured),
             cancellation = std::move(cancellation)] {
                const PromptRunner runner(configured.provider);
                // The stop token reaches the runner, so a stop request made while the reply is
                // awaited ends the send.
                PromptRunResult result = runner.send(prompt, rendered, configured.options, cancellation);
                // The method hands back text alone, with no room to mark it: a part is refused.
                if (result.cut) throw RunPromptIntentError::replyCut(*result.cut);
                return std::move(result.output);
            }};
}

std::string performRunPromptIntent(const RunPromptIntentRequest& request, const PromptList& list,
                                   const RunPromptIntentEnvironment& environment, std::stop_token cancellation) {
    RunPromptIntentDraft draft = draftRunPromptIntent(request, list, environment.preferences);
    // The keyring is asked only when the settings name an account, and this thread waits for the
    // lookup's result.
    if (draft.keyAccount) setDraftKey(draft, environment.secrets->lookup(keyringService, *draft.keyAccount));
    // send() runs at once here, so the whole run blocks the caller until the reply arrives or
    // fails.
    return prepareRunPromptIntent(draft, environment.makeProvider, std::move(cancellation)).send();
}

}  // namespace velto::app
