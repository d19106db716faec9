#pragma once

// The JSON form of a provider's messages and answers (recorded answers, `velto run --json`).
// Include this where JSON is read or written.

#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/LLMProvider.hpp"

namespace velto::json {

// {"content": ..., "role": ...}
Json toJson(const LLMMessage& message);
// Both keys required; an unknown role is a DecodeError. Other members are ignored.
template <>
LLMMessage fromJson<LLMMessage>(const Json& value, const std::string& path);

// "promptTokens", "completionTokens", "totalTokens", each only when present ({} when none is).
Json toJson(const LLMUsage& usage);
template <>
LLMUsage fromJson<LLMUsage>(const Json& value, const std::string& path);

// {"reason": "token_limit", "detail": ..., "message": the description}; reading needs only
// "reason" (one of the four raw values) and ignores "message".
Json toJson(const LLMCutReason& cut);
template <>
LLMCutReason fromJson<LLMCutReason>(const Json& value, const std::string& path);

// "content", "model", and "usage" and "cut" only when present.
Json toJson(const LLMResponse& response);
template <>
LLMResponse fromJson<LLMResponse>(const Json& value, const std::string& path);

}  // namespace velto::json
