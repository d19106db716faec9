#include "support/ProviderSettingsPrinter.hpp"

#include <gtest/gtest.h>

namespace velto::app {

void PrintTo(const ProviderSettings& settings, std::ostream* os) {
    using ::testing::PrintToString;
    *os << "{providerSelection " << rawValue(settings.providerSelection)
        << ", openAIKey " << PrintToString(settings.openAIKey)
        << ", openAIModel " << PrintToString(settings.openAIModel)
        << ", anthropicKey " << PrintToString(settings.anthropicKey)
        << ", anthropicModel " << PrintToString(settings.anthropicModel)
        << ", ollamaModel " << PrintToString(settings.ollamaModel)
        << ", ollamaBaseURL " << PrintToString(settings.ollamaBaseURL) << "}";
}

}  // namespace velto::app
