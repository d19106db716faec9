#pragma once

// The JSON form of a scaffold plan, as a model replies with it. Include this where JSON
// is read or written.

#include <string>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/generation/PromptScaffoldPlan.hpp"

namespace velto::json {

// "name" and "literal", then each present optional under its own key.
Json toJson(const PromptVariableCandidate& candidate);
// "name" and "literal" must be strings; the optional keys may be absent or null,
// else "type" must be an exact input type, "replacement" "first" or "all",
// "required" a boolean and "description" a string. Throws DecodeError.
template <>
PromptVariableCandidate fromJson<PromptVariableCandidate>(const Json& value, const std::string& path);

// Reads "title", "goal", "pulseMode" (else "pulse_mode"), "pulseVibe" (else
// "pulse_vibe"), "tags" and "variables" (else "inputs"). The second key of a pair is
// read only when the first is absent or null, so its type matters only then. A key
// that is read and holds the wrong type, or a candidate that fails, fails the whole
// plan (DecodeError). Other keys are ignored.
template <>
PromptScaffoldPlan fromJson<PromptScaffoldPlan>(const Json& value, const std::string& path);
// What fromJson<PromptScaffoldPlan> reads of a plan.
const Shape& promptScaffoldPlanShape();

}  // namespace velto::json
