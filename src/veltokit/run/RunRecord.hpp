#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/LLMProvider.hpp"

namespace velto {

// One recorded run, as stored under the workspace's runs folder (JSON form in
// run/RunCodec.hpp).
struct RunRecord {
    std::string promptId;                     // "prompt_id"
    Instant timestamp{};                      // "timestamp": when the run was recorded
    std::string provider;                     // "provider"
    std::string model;                        // "model"
    std::int64_t durationMs = 0;              // "duration_ms"
    text::CanonicalMap<std::string> inputs;   // "inputs": the values the caller chose to keep
    std::string output;                       // "output"
    // "cut", only when present: why the provider marked the reply as cut short, so that a
    // partial output is never read back as a whole one. Readers that know it not skip it.
    std::optional<LLMCutReason> cut = std::nullopt;

    // Texts compare by canonical equivalence, the timestamp as an instant.
    friend bool operator==(const RunRecord& a, const RunRecord& b);
};

}  // namespace velto
