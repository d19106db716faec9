/*
 * Builds each provider error from its kind, the thrower's message kept as the single stored value,
 * and a description made of a fixed prefix followed by that message. detail() reads the stored
 * value back. withDetail goes back through the same factories, so a new message keeps its case's
 * prefix.
 */
#include "veltokit/providers/LLMProviderError.hpp"

#include <utility>

#include "veltokit/foundation/Text.hpp"

namespace velto {

LLMProviderError LLMProviderError::missingAPIKey(std::string message) {
    return {Kind::missingAPIKey, {message}, "Missing API key. " + message};
}

LLMProviderError LLMProviderError::invalidResponse(std::string message) {
    return {Kind::invalidResponse, {message}, "Invalid provider response: " + message};
}

LLMProviderError LLMProviderError::apiError(std::string message) {
    return {Kind::apiError, {message}, "Provider error: " + message};
}

LLMProviderError LLMProviderError::transportError(std::string message) {
    return {Kind::transportError, {message}, "Network error: " + message};
}

LLMProviderError LLMProviderError::withDetail(std::string message) const {
    switch (kind()) {
        case Kind::missingAPIKey: return missingAPIKey(std::move(message));
        case Kind::invalidResponse: return invalidResponse(std::move(message));
        case Kind::apiError: return apiError(std::move(message));
        // Handled after the switch so that every path returns, an out-of-range kind included.
        case Kind::transportError: break;
    }
    return transportError(std::move(message));
}

// Only kind and detail are compared; the description follows from the two.
bool operator==(const LLMProviderError& a, const LLMProviderError& b) {
    return a.kind() == b.kind() && text::canonicalEquals(a.detail(), b.detail());
}

}  // namespace velto
