#pragma once

#include <string>

#include "veltokit/foundation/Json.hpp"

namespace velto::testing {

// A chat completions reply as the OpenAI service sends it; an empty `usage` leaves the
// usage record out, an empty `finishReason` the choice's "finish_reason".
inline std::string openAICompletion(const std::string& content,
                                    const std::string& usage = R"({"prompt_tokens":9,"completion_tokens":3,"total_tokens":12})",
                                    const std::string& finishReason = "") {
    json::Json choice = {{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}};
    if (!finishReason.empty()) choice["finish_reason"] = finishReason;
    json::Json reply = {{"id", "chatcmpl-1"},
                        {"model", "gpt-4o-mini-2024-07-18"},
                        {"choices", json::Json::array({choice})}};
    if (!usage.empty()) reply["usage"] = json::parse(usage);
    return json::write(reply);
}

// The same reply cut short by the service's token limit.
inline std::string openAICompletionCutShort(const std::string& content) {
    return openAICompletion(content, R"({"prompt_tokens":9,"completion_tokens":64,"total_tokens":73})", "length");
}

}  // namespace velto::testing
