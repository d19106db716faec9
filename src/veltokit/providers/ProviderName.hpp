#pragma once

// The provider a user names on the command line or in VELTO_PROVIDER, as both the command
// line and the doctor read it. The application stores its choice with other, exact names
// (see the application's preferences).

#include <optional>
#include <string_view>

namespace velto {

enum class ProviderName { openai, apple, auto_ };

// Case-insensitive: "openai"; "apple", "apple-intelligence" or "foundation"; "auto".
// Anything else (also a name with spaces around it) is nothing.
std::optional<ProviderName> providerName(std::string_view name);

}  // namespace velto
