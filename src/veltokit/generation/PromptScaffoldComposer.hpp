#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/generation/PromptScaffoldPlan.hpp"

namespace velto {

// Turns a raw pasted prompt, and optionally a model's plan for it, into the text of a
// new Promptfile: chosen literals become {{name}} placeholders with typed inputs, and
// the metadata comes from the plan where it survives checking, else from the prompt.
//
// The prompt is preserved: the result must parse, and putting each literal back into
// the parsed body must give the trimmed prompt exactly. Otherwise the work is dropped
// for a safe scaffold that keeps the prompt unchanged and declares only the
// placeholders it already had. Pure, stateless and safe from any thread.
class PromptScaffoldComposer {
public:
    PromptScaffoldComposer() = default;

    // Never fails and never returns empty text. The result starts with the "---" line,
    // ends with the (rewritten) trimmed prompt and carries the options' id,
    // confidentiality and time stamp unchanged.
    std::string compose(std::string_view rawPrompt, const std::optional<PromptScaffoldPlan>& plan,
                        const PromptScaffoldComposerOptions& options) const;
};

namespace scaffold {

// One replacement the composer made: {{name}} now stands where the literal stood.
struct AppliedSubstitution {
    std::string name;
    std::string literal;
    std::string placeholder;  // "{{" + name + "}}"

    friend bool operator==(const AppliedSubstitution&, const AppliedSubstitution&) = default;
};

// The composer's work before its checks.
struct ScaffoldDraft {
    std::string content;
    std::vector<AppliedSubstitution> substitutions;  // in the order they were made
};

// The Promptfile text for a trimmed, non-empty `body`, and the replacements made in it.
// compose() returns its content only when it parses and preserves the prompt.
ScaffoldDraft composeDraft(const std::string& body, const std::optional<PromptScaffoldPlan>& plan,
                           const PromptScaffoldComposerOptions& options);

// The scaffold that keeps `body` unchanged and declares its placeholders as required
// strings, with the same metadata as the draft.
std::string buildSafeFallback(std::string_view body, const std::optional<PromptScaffoldPlan>& plan,
                              const PromptScaffoldComposerOptions& options);

// Placeholder names in order of first appearance, each once.
std::vector<std::string> extractPlaceholders(std::string_view text);

}  // namespace scaffold
}  // namespace velto
