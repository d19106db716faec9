#include "support/ProviderSettingsPrinter.hpp"

#include <gtest/gtest.h>

namespace velto::app {

void PrintTo(const ProviderSettings& settings, std::ostream* os) {
    using ::testing::PrintToString;
    // One name per field: a field added to ProviderSettings stops this from building until it
    // is printed too.
    const auto& [providerSelection, openAIKey, openAIModel, anthropicKey, anthropicModel, ollamaModel,
                 ollamaBaseURL, openAIKeyLocked, anthropicKeyLocked] = settings;
    *os << "{providerSelection " << rawValue(providerSelection) << ", openAIKey " << PrintToString(openAIKey)
        << ", openAIModel " << PrintToString(openAIModel) << ", anthropicKey " << PrintToString(anthropicKey)
        << ", anthropicModel " << PrintToString(anthropicModel) << ", ollamaModel " << PrintToString(ollamaModel)
        << ", ollamaBaseURL " << PrintToString(ollamaBaseURL) << ", openAIKeyLocked " << PrintToString(openAIKeyLocked)
        << ", anthropicKeyLocked " << PrintToString(anthropicKeyLocked) << "}";
}

}  // namespace velto::app
