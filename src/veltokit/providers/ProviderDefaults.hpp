#pragma once

// The values every front end of Velto falls back to for a provider: the command line, the
// doctor and the application each resolve a provider by their own rules, but from these.

#include <string_view>

namespace velto::providerDefaults {

inline constexpr std::string_view openAIModel = "gpt-4o-mini";
inline constexpr std::string_view anthropicModel = "claude-3-5-sonnet-latest";
inline constexpr std::string_view ollamaModel = "llama3.2";
// The model name reported for the on-device model.
inline constexpr std::string_view onDeviceModelName = "apple-intelligence";

inline constexpr std::string_view openAIBaseURL = "https://api.openai.com";
inline constexpr std::string_view anthropicBaseURL = "https://api.anthropic.com";
// Requests to loopback never go through a proxy.
inline constexpr std::string_view ollamaBaseURL = "http://127.0.0.1:11434";

}  // namespace velto::providerDefaults

// The environment variables the command line and the doctor read.
namespace velto::providerVariables {

inline constexpr const char* provider = "VELTO_PROVIDER";
inline constexpr const char* openAIKey = "VELTO_OPENAI_API_KEY";
// Read when the Velto variable is not set.
inline constexpr const char* openAIKeyFallback = "OPENAI_API_KEY";
inline constexpr const char* openAIModel = "VELTO_OPENAI_MODEL";
inline constexpr const char* openAIBaseURL = "VELTO_OPENAI_BASE_URL";

}  // namespace velto::providerVariables
