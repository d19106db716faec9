#include "app/model/integration/RunPromptIntent.hpp"

#include <cerrno>
#include <utility>

#include "app/model/integration/PromptEntities.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"
#include "veltokit/run/PromptRunner.hpp"

namespace velto::app {

namespace {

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
    return PlatformError(
        "Cannot read the Promptfile of prompt '" + text::abbreviated(promptId) + "': no Promptfile in the workspace has this id", ENOENT);
}

const PromptIndexEntry* entryWithId(const PromptIndex& index, const std::string& promptId) {
    for (const PromptIndexEntry& entry : index.prompts) {
        if (entry.id == promptId) return &entry;
    }
    return nullptr;
}

PromptDocument parseEntry(const Workspace& workspace, const PromptIndexEntry& entry) {
    return PromptfileParser().parseAt(workspace.resolvePath(entry.path));
}

// The chosen prompt as its file reads now. The index may be older than the files: when the
// indexed path holds another prompt (files moved or renamed since), running that one would
// run the wrong prompt with the caller's inputs, so the index is built again once.
PromptDocument chosenPrompt(const Workspace& workspace, const std::string& promptId) {
    const Indexer indexer(workspace);
    PromptIndex index = indexer.ensureIndex();
    const PromptIndexEntry* entry = entryWithId(index, promptId);
    if (!entry) throw promptfileMissing(promptId);
    PromptDocument prompt = parseEntry(workspace, *entry);
    if (prompt.id == promptId) return prompt;

    index = indexer.buildIndex();
    try {
        indexer.writeIndex(index);
    } catch (const std::exception&) {
        // The index in hand serves this run; the next load writes it again.
    }
    entry = entryWithId(index, promptId);
    if (!entry) throw promptfileMissing(promptId);
    prompt = parseEntry(workspace, *entry);
    if (prompt.id != promptId) throw promptfileMissing(promptId);
    return prompt;
}

// Raw entries only fill names the structured pairs left out.
void mergeRawInputs(InputValues raw, InputValues& inputs) {
    for (auto& [key, value] : raw) inputs.try_emplace(key, std::move(value));
}

void applyDefaults(const PromptDocument& prompt, InputValues& inputs) {
    for (const auto& [name, definition] : prompt.inputs) {
        if (inputs.contains(name)) continue;
        if (definition.defaultValue) {
            inputs.emplace(name, definition.defaultValue->stringValue());
        } else if (definition.type == InputType::enum_ && definition.enumValues && !definition.enumValues->empty()) {
            inputs.emplace(name, definition.enumValues->front());
        }
    }
}

void requireInputs(const PromptDocument& prompt, const InputValues& inputs) {
    std::vector<std::string> missing;
    for (const std::string& name : prompt.requiredInputKeys()) {
        const auto found = inputs.find(name);
        if (found == inputs.end() || text::isBlank(found->second)) missing.push_back(name);
    }
    if (!missing.empty()) throw RunPromptIntentError::missingInputs(missing);
}

ConfiguredProvider intentProvider(const RunPromptIntentEnvironment& environment) {
    const ProviderSettings settings = intentProviderSettings(environment.preferences, *environment.secrets);
    if (settings.providerSelection == LLMProviderSelection::apple && !ondevice::onDeviceModelOSSupported()) {
        throw RunPromptIntentError::appleIntelligenceUnavailable();
    }
    return environment.makeProvider(settings);
}

}  // namespace

RunPromptIntentError RunPromptIntentError::invalidInputFormat(const std::string& piece) {
    return RunPromptIntentError(Kind::invalidInputFormat, {piece},
                                "Invalid input format: '" + text::abbreviated(piece) + "'. Use key=value pairs.");
}

RunPromptIntentError RunPromptIntentError::missingInputs(const std::vector<std::string>& names) {
    return RunPromptIntentError(Kind::missingInputs, names, "Missing required inputs: " + joined(names));
}

RunPromptIntentError RunPromptIntentError::workspaceNotSet() {
    return RunPromptIntentError(Kind::workspaceNotSet, {}, "Workspace not set. Open Velto and choose a workspace.");
}

RunPromptIntentError RunPromptIntentError::appleIntelligenceUnavailable() {
    return RunPromptIntentError(Kind::appleIntelligenceUnavailable, {},
                                "Velto has no on-device model on Linux.");
}

InputValues collectStructuredInputs(const std::vector<IntentInputPair>& pairs) {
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
        if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size()) {
            throw RunPromptIntentError::invalidInputFormat(piece);
        }
        inputs.insert_or_assign(text::trim(std::string_view(piece).substr(0, equals)),
                                text::trim(std::string_view(piece).substr(equals + 1)));
    }
    return inputs;
}

ProviderSettings intentProviderSettings(const AppPreferences& preferences, SecretStore& secrets) {
    // A keyring item may ask for an unlock: only the key the run needs is read.
    const ProviderSettingsSource source{
        .setting = [&preferences](std::string_view key) { return preferences.string(key); },
        .key = [&secrets](std::string_view account) { return secrets.read(keychainService, account).value_or(""); }};
    return readProviderSettings(source, ProviderSettingsRules{.trimModelNames = true, .onlyChosenKey = true});
}

std::string performRunPromptIntent(const RunPromptIntentRequest& request,
                                   const RunPromptIntentEnvironment& environment, std::stop_token cancellation) {
    const auto workspacePath = savedWorkspacePath(environment.preferences);
    if (!workspacePath) throw RunPromptIntentError::workspaceNotSet();
    const PromptDocument prompt = chosenPrompt(Workspace(*workspacePath), request.promptId);

    InputValues inputs = collectStructuredInputs(request.inputs);
    mergeRawInputs(parseRawInputs(request.rawInputs), inputs);
    applyDefaults(prompt, inputs);
    requireInputs(prompt, inputs);

    ConfiguredProvider configured = intentProvider(environment);
    const PromptRunner runner(std::move(configured.provider));
    return runner.run(prompt, inputs, configured.options, std::move(cancellation)).output;
}

}  // namespace velto::app
