#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "veltokit/providers/LLMProvider.hpp"

namespace velto {

// The outcome of one successful run of a prompt (JSON form in run/RunCodec.hpp).
struct PromptRunResult {
    std::string promptId;          // "promptId": the prompt's id as its Promptfile writes it
    std::string output;            // "output": the provider's reply, untouched
    std::string provider;          // "provider": the provider's name
    std::string model;             // "model": the model the response reported
    std::int64_t durationMs = 0;   // "durationMs": whole milliseconds of the provider call
    std::optional<LLMUsage> usage; // "usage": as the provider reported it, or absent
    // "cut": why the provider marked the reply as cut short; absent for a whole reply.
    std::optional<LLMCutReason> cut = std::nullopt;

    // Texts compare by canonical equivalence.
    friend bool operator==(const PromptRunResult& a, const PromptRunResult& b);
};

}  // namespace velto
