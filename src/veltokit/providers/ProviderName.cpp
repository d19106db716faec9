/*
 * Maps a name a user typed to a ProviderName by exact match on its lowercased text, so unknown
 * names or names with surrounding spaces give nullopt.
 */
#include "veltokit/providers/ProviderName.hpp"

#include <string>

#include "veltokit/foundation/Text.hpp"

namespace velto {

std::optional<ProviderName> providerName(std::string_view name) {
    const std::string lowered = text::lowercased(name);
    if (lowered == "openai") return ProviderName::openai;
    if (lowered == "apple" || lowered == "apple-intelligence" || lowered == "foundation") return ProviderName::apple;
    if (lowered == "auto") return ProviderName::auto_;
    return std::nullopt;
}

}  // namespace velto
