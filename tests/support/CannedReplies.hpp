#pragma once

#include <string>

#include "veltokit/foundation/Json.hpp"

namespace velto::testing {

// A chat completions reply as the OpenAI service sends it; an empty `usage` leaves the
// usage record out.
inline std::string openAICompletion(const std::string& content,
                                    const std::string& usage = R"({"prompt_tokens":9,"completion_tokens":3,"total_tokens":12})") {
    json::Json reply = {{"id", "chatcmpl-1"},
                        {"model", "gpt-4o-mini-2024-07-18"},
                        {"choices", json::Json::array({{{"index", 0},
                                                        {"message", {{"role", "assistant"}, {"content", content}}}}})}};
    if (!usage.empty()) reply["usage"] = json::parse(usage);
    return json::write(reply);
}

}  // namespace velto::testing
