#pragma once

// What goes into the scaffold composer: the plan a model proposed for a raw prompt
// (decoded from its JSON reply) and the composer's options. Nothing in a plan is
// trusted; the composer checks every field itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/models/InputDefinition.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

// Which occurrences of a candidate's literal become the placeholder.
enum class PromptReplacementPolicy { first, all };

// Exact, case-sensitive raw values "first" and "all".
std::optional<PromptReplacementPolicy> replacementPolicyFromRawValue(std::string_view raw);
std::string_view rawValue(PromptReplacementPolicy policy);

// A piece of literal text in the prompt that the model proposes as an input.
struct PromptVariableCandidate {
    std::string name;
    std::string literal;
    std::optional<InputType> type;
    std::optional<bool> required;
    std::optional<PromptReplacementPolicy> replacement;
    std::optional<std::string> description;

    // All six fields; texts under canonical equivalence.
    friend bool operator==(const PromptVariableCandidate& a, const PromptVariableCandidate& b);
};

// A model's proposal for a raw prompt. Decoded (generation/PromptScaffoldPlanCodec.hpp),
// never encoded.
struct PromptScaffoldPlan {
    std::optional<std::string> title;
    std::optional<std::string> goal;
    std::optional<std::string> pulseMode;  // as the model wrote it
    std::optional<std::string> pulseVibe;
    std::optional<std::vector<std::string>> tags;
    std::vector<PromptVariableCandidate> variables;

    // All six fields; texts under canonical equivalence.
    friend bool operator==(const PromptScaffoldPlan& a, const PromptScaffoldPlan& b);
};

// Everything the composer needs besides the prompt and the plan.
struct PromptScaffoldComposerOptions {
    // Clamps the two numbers: maxVariables to at least 0; targetTagCount to 2 below 3,
    // to 4 above 4. Assigning the fields later does not clamp.
    PromptScaffoldComposerOptions(std::string id, Confidentiality confidentiality, Instant updatedAt,
                                  std::optional<std::string> titleHint, std::int64_t maxVariables,
                                  bool metadataFallbackEnabled, bool numericFallbackEnabled,
                                  std::int64_t targetTagCount);

    std::string id;                        // written as the Promptfile's id
    Confidentiality confidentiality;
    Instant updatedAt;
    std::optional<std::string> titleHint;  // the title the user typed, first choice
    std::int64_t maxVariables;             // most inputs made from candidates
    bool metadataFallbackEnabled;          // synthesise goal and tags from the prompt
    bool numericFallbackEnabled;           // look for numeric candidates when no plan candidate survives
    std::int64_t targetTagCount;           // tags aimed for, and the most kept

    // All eight fields; texts under canonical equivalence, dates exactly.
    friend bool operator==(const PromptScaffoldComposerOptions& a, const PromptScaffoldComposerOptions& b);
};

}  // namespace velto
