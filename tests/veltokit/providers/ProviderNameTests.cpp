// The provider names a person types for the command line and the doctor.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "veltokit/providers/ProviderName.hpp"

namespace velto {
namespace {

TEST(ProviderName, NamesAreReadWithoutRegardToCase) {
    const std::pair<std::string_view, std::optional<ProviderName>> cases[] = {
        {"openai", ProviderName::openai},
        {"OpenAI", ProviderName::openai},
        {"apple", ProviderName::apple},
        {"Apple-Intelligence", ProviderName::apple},
        {"FOUNDATION", ProviderName::apple},
        {"auto", ProviderName::auto_},
        {"Auto", ProviderName::auto_},
        // The application's own names are no command-line names, nor is a padded name.
        {"anthropic", std::nullopt},
        {"ollama", std::nullopt},
        {" openai", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(providerName(text), expected) << text;
}

}  // namespace
}  // namespace velto
