#pragma once

#include <string>

#include "veltokit/foundation/Error.hpp"

namespace velto {

enum class LLMProviderErrorKind { missingAPIKey, invalidResponse, apiError, transportError };

// Every failure a model provider detects. The description is a fixed prefix per case
// followed by the thrower's message, unchanged (an empty message leaves the prefix alone,
// its trailing blank included).
class LLMProviderError : public CaseError<LLMProviderErrorKind> {
public:
    using Kind = LLMProviderErrorKind;

    // "Missing API key. <message>"; thrown by the callers that build providers, never by a provider.
    static LLMProviderError missingAPIKey(std::string message);
    // "Invalid provider response: <message>"
    static LLMProviderError invalidResponse(std::string message);
    // "Provider error: <message>"
    static LLMProviderError apiError(std::string message);
    // "Network error: <message>"
    static LLMProviderError transportError(std::string message);

    // The thrower's message, without the prefix.
    const std::string& detail() const noexcept { return values().front(); }
    // The same case with another message.
    LLMProviderError withDetail(std::string message) const;
    // The prefix followed by the message (the same text as what()).
    const std::string& errorDescription() const noexcept { return message(); }

    // Same case and canonically equal messages.
    friend bool operator==(const LLMProviderError& a, const LLMProviderError& b);

private:
    using CaseError::CaseError;
};

}  // namespace velto
