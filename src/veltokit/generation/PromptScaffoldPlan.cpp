/*
 * Decodes a model's JSON scaffold plan into PromptScaffoldPlan and PromptVariableCandidate, maps
 * replacement policies to and from their raw strings, and describes the plan's accepted JSON
 * shape. It also builds the composer's options, clamping their numbers, and compares these types.
 * Text fields compare under canonical equivalence from the Text helpers, while enums, booleans and
 * dates compare exactly. Decoding errors carry the JSON path of the offending key, so the first
 * bad field fails the whole plan.
 */
#include "veltokit/generation/PromptScaffoldPlan.hpp"

#include <algorithm>
#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/PromptScaffoldPlanCodec.hpp"

namespace velto {
namespace {

// The first key when it holds a value; the second only when the first is absent or null.
std::optional<std::string> stringPreferring(const json::ObjectReader& reader, std::string_view first,
                                            std::string_view second) {
    if (reader.has(first)) return reader.optionalString(first);
    return reader.optionalString(second);
}

}  // namespace

std::optional<PromptReplacementPolicy> replacementPolicyFromRawValue(std::string_view raw) {
    if (raw == "first") return PromptReplacementPolicy::first;
    if (raw == "all") return PromptReplacementPolicy::all;
    return std::nullopt;
}

// Only `all` is tested, so every other policy value is written as "first".
std::string_view rawValue(PromptReplacementPolicy policy) {
    return policy == PromptReplacementPolicy::all ? "all" : "first";
}

// Optional keys are written only when the optional holds a value; `required` is tested for
// presence, not truth, so a stored false is still written as false.
json::Json json::toJson(const PromptVariableCandidate& candidate) {
    json::Json result = json::Json::object();
    result["name"] = candidate.name;
    result["literal"] = candidate.literal;
    if (candidate.type) result["type"] = std::string(rawValue(*candidate.type));
    if (candidate.required) result["required"] = *candidate.required;
    if (candidate.replacement) result["replacement"] = std::string(rawValue(*candidate.replacement));
    if (candidate.description) result["description"] = *candidate.description;
    return result;
}

// The path passed in prefixes every error, so a failure inside the third candidate names that
// element.
template <>
PromptVariableCandidate json::fromJson<PromptVariableCandidate>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptVariableCandidate candidate;
    candidate.name = reader.string("name");
    candidate.literal = reader.string("literal");
    // A "type" string is read first and mapped only afterwards. An unknown spelling throws
    // invalidRawValue naming the "type" path, the enum and the raw text, rather than leaving the
    // type unset.
    if (const auto raw = reader.optionalString("type")) {
        candidate.type = inputTypeFromRawValue(*raw);
        if (!candidate.type) {
            throw json::DecodeError::invalidRawValue(reader.pathOf("type"), "InputType", *raw);
        }
    }
    candidate.required = reader.optionalBoolean("required");
    if (const auto raw = reader.optionalString("replacement")) {
        candidate.replacement = replacementPolicyFromRawValue(*raw);
        if (!candidate.replacement) {
            throw json::DecodeError::invalidRawValue(reader.pathOf("replacement"), "PromptReplacementPolicy", *raw);
        }
    }
    candidate.description = reader.optionalString("description");
    return candidate;
}

// Name and literal compare canonically; type, required and replacement compare as exact optionals,
// so an absent value never equals a present one.
bool operator==(const PromptVariableCandidate& a, const PromptVariableCandidate& b) {
    return text::canonicalEquals(a.name, b.name) && text::canonicalEquals(a.literal, b.literal) &&
           a.type == b.type && a.required == b.required && a.replacement == b.replacement &&
           text::canonicalEqualOptional(a.description, b.description);
}

template <>
PromptScaffoldPlan json::fromJson<PromptScaffoldPlan>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptScaffoldPlan plan;
    plan.title = reader.optionalString("title");
    plan.goal = reader.optionalString("goal");
    plan.pulseMode = stringPreferring(reader, "pulseMode", "pulse_mode");
    plan.pulseVibe = stringPreferring(reader, "pulseVibe", "pulse_vibe");
    plan.tags = reader.optionalStringArray("tags");

    // `key` tracks whichever spelling was found, so the error path and every element's path name
    // the key actually read.
    std::string_view key = "variables";
    const json::Json* list = reader.find(key);
    if (list == nullptr) {
        key = "inputs";
        list = reader.find(key);
    }
    if (list != nullptr) {
        const std::string listPath = reader.pathOf(key);
        // A present list that is not an array fails the whole plan; there is no fallback to the
        // other key in that case.
        if (!list->is_array()) throw json::DecodeError::typeMismatch(listPath, "an array");
        std::size_t index = 0;
        // Elements are decoded in order with their index appended to the path. The first element
        // that fails propagates its DecodeError and discards the plan.
        for (const json::Json& element : *list) {
            plan.variables.push_back(
                json::fromJson<PromptVariableCandidate>(element, json::pathAppending(listPath, index)));
            ++index;
        }
    }
    return plan;
}

// Function-local statics build the shape once. Both spellings of each paired key are listed, and
// "variables" and "inputs" share one candidate shape.
const json::Shape& json::promptScaffoldPlanShape() {
    using json::Shape;
    static const Shape candidates = Shape::array(Shape::object({
        Shape::required("name", Shape::string()),
        Shape::required("literal", Shape::string()),
        Shape::optional("type", Shape::string()),
        Shape::optional("required", Shape::boolean()),
        Shape::optional("replacement", Shape::string()),
        Shape::optional("description", Shape::string()),
    }));
    static const Shape shape = Shape::object({
        Shape::optional("title", Shape::string()),
        Shape::optional("goal", Shape::string()),
        Shape::optional("pulseMode", Shape::string()),
        Shape::optional("pulse_mode", Shape::string()),
        Shape::optional("pulseVibe", Shape::string()),
        Shape::optional("pulse_vibe", Shape::string()),
        Shape::optional("tags", Shape::array(Shape::string())),
        Shape::optional("variables", candidates),
        Shape::optional("inputs", candidates),
    });
    return shape;
}

// Variables compare element by element through the candidate operator, so the same candidates in
// another order are unequal.
bool operator==(const PromptScaffoldPlan& a, const PromptScaffoldPlan& b) {
    return text::canonicalEqualOptional(a.title, b.title) && text::canonicalEqualOptional(a.goal, b.goal) &&
           text::canonicalEqualOptional(a.pulseMode, b.pulseMode) && text::canonicalEqualOptional(a.pulseVibe, b.pulseVibe) &&
           text::canonicalEqualOptionalLists(a.tags, b.tags) && a.variables == b.variables;
}

// Clamp examples: maxVariables -5 gives 0. targetTagCount 0 or 2 gives 2, 3 gives 3, and 10 gives
// 4, so the stored value is always 2, 3 or 4.
PromptScaffoldComposerOptions::PromptScaffoldComposerOptions(std::string id, Confidentiality confidentiality,
                                                             Instant updatedAt, std::optional<std::string> titleHint,
                                                             std::int64_t maxVariables, bool metadataFallbackEnabled,
                                                             bool numericFallbackEnabled, std::int64_t targetTagCount)
    : id(std::move(id)),
      confidentiality(confidentiality),
      updatedAt(updatedAt),
      titleHint(std::move(titleHint)),
      maxVariables(std::max<std::int64_t>(0, maxVariables)),
      metadataFallbackEnabled(metadataFallbackEnabled),
      numericFallbackEnabled(numericFallbackEnabled),
      targetTagCount(targetTagCount < 3 ? 2 : std::min<std::int64_t>(targetTagCount, 4)) {}

// updatedAt uses the Instant's own equality, with no rounding or canonical form.
bool operator==(const PromptScaffoldComposerOptions& a, const PromptScaffoldComposerOptions& b) {
    return text::canonicalEquals(a.id, b.id) && a.confidentiality == b.confidentiality &&
           a.updatedAt == b.updatedAt && text::canonicalEqualOptional(a.titleHint, b.titleHint) &&
           a.maxVariables == b.maxVariables && a.metadataFallbackEnabled == b.metadataFallbackEnabled &&
           a.numericFallbackEnabled == b.numericFallbackEnabled && a.targetTagCount == b.targetTagCount;
}

}  // namespace velto
