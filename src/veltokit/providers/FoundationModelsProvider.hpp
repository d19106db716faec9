#pragma once

#include <memory>
#include <string>

#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/OnDeviceModel.hpp"

namespace velto {

// The operating system's on-device model. Callers build it only where
// ondevice::onDeviceModelOSSupported() holds. Availability and locale support are checked
// on every call; there is no time-out and no cancellation. Only the temperature and the
// token limit of the options are used.
class FoundationModelsProvider : public LLMProvider {
public:
    // Makes the model once, through ondevice::makeSystemLanguageModel.
    explicit FoundationModelsProvider(ondevice::UseCase useCase = ondevice::UseCase::general,
                                      ondevice::Guardrails guardrails = ondevice::Guardrails::default_);
    // Uses the given model handle (shared by every copy of the provider); nullptr means
    // the system's model for the general use case.
    explicit FoundationModelsProvider(std::shared_ptr<const ondevice::SystemLanguageModel> model);

    std::string name() const override { return "apple-intelligence"; }

    // Errors thrown by the model's session pass through unchanged.
    LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                    std::stop_token cancellation = {}) const override;

private:
    std::shared_ptr<const ondevice::SystemLanguageModel> model_;
};

}  // namespace velto
