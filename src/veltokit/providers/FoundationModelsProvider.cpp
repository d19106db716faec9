/*
 * Runs a chat on the on-device system language model. The model is made at construction, or passed
 * in. run checks the model's availability and the current locale. It then joins system and
 * developer contents into instructions and user contents into the prompt. Each call opens a fresh
 * session and returns its answer under a fixed model name, with no usage. The stop token is not
 * consulted.
 */
#include "veltokit/providers/FoundationModelsProvider.hpp"

#include <utility>

#include "veltokit/foundation/Locale.hpp"
#include "veltokit/providers/ProviderDefaults.hpp"

namespace velto {

namespace {

// Gives the text for the "unavailable" apiError; other, like any value not listed, ends as
// "Unknown reason".
std::string reasonText(ondevice::UnavailableReason reason) {
    switch (reason) {
        case ondevice::UnavailableReason::deviceNotEligible: return "Device not eligible";
        case ondevice::UnavailableReason::appleIntelligenceNotEnabled: return "Apple Intelligence not enabled";
        case ondevice::UnavailableReason::modelNotReady: return "Model not ready";
        case ondevice::UnavailableReason::other: break;
    }
    return "Unknown reason";
}

// Contents of the included roles are joined with a blank line, e.g. "a" and "b" give "a\n\nb".
// first tracks the separator, so empty contents still add one.
template <typename Predicate>
std::string joinContents(const std::vector<LLMMessage>& messages, Predicate include) {
    std::string joined;
    bool first = true;
    for (const LLMMessage& message : messages) {
        if (!include(message.role)) continue;
        if (!first) joined += "\n\n";
        joined += message.content;
        first = false;
    }
    return joined;
}

}  // namespace

FoundationModelsProvider::FoundationModelsProvider(ondevice::UseCase useCase, ondevice::Guardrails guardrails)
    : model_(ondevice::makeSystemLanguageModel(useCase, guardrails)) {}

// A null model falls back to the general use case with the default guardrails.
FoundationModelsProvider::FoundationModelsProvider(std::shared_ptr<const ondevice::SystemLanguageModel> model)
    : model_(model ? std::move(model)
                   : ondevice::makeSystemLanguageModel(ondevice::UseCase::general, ondevice::Guardrails::default_)) {}

LLMResponse FoundationModelsProvider::run(const std::vector<LLMMessage>& messages,
                                          const LLMRequestOptions& options, std::stop_token) const {
    using Role = LLMMessage::Role;
    if (messages.empty()) throw LLMProviderError::invalidResponse("No messages provided");

    const ondevice::Availability availability = model_->availability();
    if (!availability.available) {
        throw LLMProviderError::apiError("Apple Intelligence unavailable: " + reasonText(availability.reason));
    }
    const std::string locale = currentLocaleIdentifier();
    if (!model_->supportsLocale(locale)) {
        throw LLMProviderError::apiError("Apple Intelligence does not support locale " + locale);
    }

    std::string instructions =
        joinContents(messages, [](Role role) { return role == Role::system || role == Role::developer; });
    std::string prompt = joinContents(messages, [](Role role) { return role == Role::user; });
    // Without user messages, the prompt becomes every content, system ones included. For example,
    // a lone system "Be brief" is then both the instructions and the prompt.
    if (prompt.empty()) prompt = joinContents(messages, [](Role) { return true; });

    std::unique_ptr<ondevice::LanguageModelSession> session =
        model_->makeSession(instructions.empty() ? std::nullopt : std::optional<std::string>(std::move(instructions)));
    const ondevice::GenerationOptions generation{options.temperature, options.maxTokens};
    std::string content = session->respond(prompt, generation);
    // The name is the fixed on-device one; options.model is not used.
    return LLMResponse{std::move(content), std::string(providerDefaults::onDeviceModelName), std::nullopt};
}

}  // namespace velto
