#include "veltokit/generation/PromptScaffoldComposer.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/ScaffoldMetadataInference.hpp"
#include "veltokit/generation/ScaffoldVariableCandidates.hpp"
#include "veltokit/models/PulseMode.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/parsing/YamlLoader.hpp"
#include "veltokit/parsing/YamlQuoting.hpp"

namespace velto {
namespace scaffold {
namespace {

// The placeholder pattern of the Promptfile parser.
constexpr std::string_view kPlaceholderPattern = "\\{\\{\\s*([a-zA-Z_][a-zA-Z0-9_]*)\\s*\\}\\}";

struct Declarations {
    std::map<std::string, InputDefinition> inputs;
    std::vector<std::string> order;

    bool has(const std::string& name) const { return inputs.count(name) > 0; }
    void add(const std::string& name, InputDefinition definition) {
        inputs.emplace(name, std::move(definition));
        order.push_back(name);
    }
};

struct Metadata {
    std::string title;
    std::string pulseMode;
    std::string pulseVibe;
    std::optional<std::string> goal;
    std::vector<std::string> tags;
};

}  // namespace

std::vector<std::string> extractPlaceholders(std::string_view text) {
    std::vector<std::string> names;
    static const auto regex = Regex::compile(kPlaceholderPattern);
    if (!regex) return names;
    std::set<std::string> seen;
    for (const RegexMatch& match : regex->allMatches(text)) {
        const auto name = match.group(text, 1);
        if (name && seen.emplace(*name).second) names.emplace_back(*name);
    }
    return names;
}

namespace {

void declarePlaceholders(std::string_view text, Declarations& declarations) {
    for (const std::string& name : extractPlaceholders(text)) {
        if (!declarations.has(name)) {
            declarations.add(name, InputDefinition{InputType::string, true, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt});
        }
    }
}

Metadata resolveMetadata(std::string_view body, const std::optional<PromptScaffoldPlan>& plan,
                         const PromptScaffoldComposerOptions& options) {
    // Without a plan every plan value counts as absent.
    static const PromptScaffoldPlan noPlan;
    const PromptScaffoldPlan& p = plan ? *plan : noPlan;
    Metadata metadata;
    metadata.title = resolveTitle(options.titleHint, p.title, body);
    const std::optional<PulseMode> hint =
        options.metadataFallbackEnabled ? inferPulseMode(body) : std::nullopt;
    metadata.pulseMode = resolvePulseMode(p.pulseMode, body, hint);
    metadata.pulseVibe = resolvePulseVibe(p.pulseVibe, metadata.title);

    std::optional<std::string> synthesizedGoal;
    std::vector<std::string> synthesizedTags;
    if (options.metadataFallbackEnabled) {
        synthesizedGoal = synthesizeGoal(body);
        std::optional<PulseMode> mode = pulse_mode::parse(metadata.pulseMode);
        if (!mode) mode = inferPulseMode(body);
        synthesizedTags = synthesizeTags(body, mode, options.targetTagCount);
    }
    metadata.goal = normalizeGoal(p.goal);
    if (!metadata.goal) metadata.goal = synthesizedGoal;
    metadata.tags = normalizeTags(p.tags, options.targetTagCount);
    if (metadata.tags.empty()) metadata.tags = std::move(synthesizedTags);
    return metadata;
}

// Shortest round-trip digits, ".0" after a whole number. The exponent form also gets a
// fraction ("1.0e+20") so that strict YAML 1.1 readers, which want a point, take it as
// a float too.
std::string serializeDouble(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
    std::string text = formatDouble(value);
    const std::size_t e = text.find('e');
    if (e != std::string::npos && text.find('.') == std::string::npos) text.insert(e, ".0");
    return text;
}

std::string serializeAnyCodable(const AnyCodableValue& value) {
    switch (value.kind()) {
        case AnyCodableValue::Kind::string:
            return yaml::doubleQuoted(*value.asString());
        case AnyCodableValue::Kind::int_:
            return std::to_string(*value.asInt());
        case AnyCodableValue::Kind::double_:
            return serializeDouble(*value.asDouble());
        case AnyCodableValue::Kind::bool_:
            return *value.asBool() ? "true" : "false";
        case AnyCodableValue::Kind::array:
        case AnyCodableValue::Kind::object:
            return yaml::doubleQuoted(value.stringValue());
        case AnyCodableValue::Kind::null:
            break;
    }
    return "null";
}

std::string serializeInputDefinition(const InputDefinition& definition) {
    std::string out = "type: ";
    out += rawValue(definition.type);
    out += ", required: ";
    out += definition.required ? "true" : "false";
    if (definition.defaultValue) out += ", default: " + serializeAnyCodable(*definition.defaultValue);
    if (definition.description) {
        const std::string description = text::trim(*definition.description);
        if (!description.empty()) out += ", description: " + yaml::doubleQuoted(description);
    }
    return out;
}

// An input name as a mapping key. Names that a YAML reader would type as a boolean or
// null when left plain ("on", "yes", "null", ...) are quoted so that they stay text;
// every other name is written as it stands.
std::string inputKey(const std::string& name) {
    const auto plain = yaml::Node::scalar(name, yaml::ScalarStyle::plain);
    return plain->kind() == yaml::ScalarKind::text ? name : yaml::doubleQuoted(name);
}

std::string buildPromptfileContent(const PromptScaffoldComposerOptions& options, const Metadata& metadata,
                                   const Declarations& declarations, std::string_view body) {
    std::vector<std::string> lines;
    lines.emplace_back("---");
    lines.push_back("id: " + yaml::doubleQuoted(options.id));
    lines.push_back("pulse_mode: " + yaml::doubleQuoted(metadata.pulseMode));
    lines.push_back("pulse_vibe: " + yaml::doubleQuoted(metadata.pulseVibe));
    lines.push_back("confidentiality: " + yaml::doubleQuoted(rawValue(options.confidentiality)));
    lines.push_back("title: " + yaml::doubleQuoted(metadata.title));
    if (metadata.goal && !metadata.goal->empty()) lines.push_back("goal: " + yaml::doubleQuoted(*metadata.goal));
    if (!metadata.tags.empty()) {
        std::string tags = "tags: [";
        for (std::size_t i = 0; i < metadata.tags.size(); ++i) {
            if (i > 0) tags += ", ";
            tags += yaml::doubleQuoted(metadata.tags[i]);
        }
        lines.push_back(tags + "]");
    }
    if (!declarations.order.empty()) {
        lines.emplace_back();
        lines.emplace_back("inputs:");
        for (const std::string& name : declarations.order) {
            const auto found = declarations.inputs.find(name);
            if (found == declarations.inputs.end()) continue;
            lines.push_back("  " + inputKey(name) + ": { " + serializeInputDefinition(found->second) + " }");
        }
    }
    lines.emplace_back();
    lines.push_back("updated_at: " + yaml::doubleQuoted(formatIso8601(options.updatedAt)));
    lines.emplace_back("---");
    lines.emplace_back();
    lines.emplace_back(body);

    std::string content;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) content.push_back('\n');
        content += lines[i];
    }
    return content;
}

// Replaces the first occurrence (or every one) of the candidate's literal in `text`.
// Plan literals are found by plain search; numbers from the fallback only where no
// digit touches them. Returns false when there was nothing to replace, and, replacing
// every occurrence, when that changed nothing (the literal is its own placeholder).
bool replaceLiteral(std::string& text, const ResolvedCandidate& candidate, const std::string& placeholder) {
    std::vector<RegexSpan> spans;
    if (candidate.standaloneNumber) {
        const auto regex = Regex::compile(standaloneNumberPattern(candidate.literal));
        if (!regex) return false;
        if (candidate.replacement == PromptReplacementPolicy::all) {
            for (const RegexMatch& match : regex->allMatches(text)) spans.push_back(match.whole);
        } else if (const auto match = regex->firstMatch(text)) {
            spans.push_back(match->whole);
        }
    } else {
        std::size_t from = 0;
        while (true) {
            const std::size_t at = text.find(candidate.literal, from);
            if (at == std::string::npos) break;
            spans.push_back({at, at + candidate.literal.size()});
            if (candidate.replacement == PromptReplacementPolicy::first) break;
            from = at + candidate.literal.size();
        }
    }
    if (spans.empty()) return false;
    // A long name put in place of a short literal many times over could make gigabytes
    // of a page of text: a substitution whose body no Promptfile could hold is passed over.
    std::uint64_t size = text.size();
    for (const RegexSpan& span : spans) size = size - (span.end - span.begin) + placeholder.size();
    if (size > PromptfileParser::maxFileSize) return false;
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    std::size_t copied = 0;
    for (const RegexSpan& span : spans) {
        out.append(text, copied, span.begin - copied);
        out += placeholder;
        copied = span.end;
    }
    out.append(text, copied, std::string::npos);
    if (candidate.replacement == PromptReplacementPolicy::all && out == text) return false;
    text = std::move(out);
    return true;
}

}  // namespace

ScaffoldDraft composeDraft(const std::string& body, const std::optional<PromptScaffoldPlan>& plan,
                           const PromptScaffoldComposerOptions& options) {
    std::vector<ResolvedCandidate> candidates =
        validatedCandidates(plan ? &*plan : nullptr, body, options.maxVariables);
    if (candidates.empty() && options.numericFallbackEnabled) {
        candidates = numericFallbackCandidates(body, options.maxVariables);
    }

    ScaffoldDraft composed;
    std::string working = body;
    Declarations declarations;
    for (const ResolvedCandidate& candidate : candidates) {
        const std::string placeholder = "{{" + candidate.name + "}}";
        if (!replaceLiteral(working, candidate, placeholder)) continue;
        composed.substitutions.push_back({candidate.name, candidate.literal, placeholder});
        if (declarations.has(candidate.name)) continue;
        std::optional<AnyCodableValue> defaultValue;
        if (!candidate.required) defaultValue = defaultValueForLiteral(candidate.literal, candidate.type);
        declarations.add(candidate.name, InputDefinition{candidate.type, candidate.required, std::move(defaultValue),
                                                         std::nullopt, std::nullopt, candidate.description});
    }
    declarePlaceholders(working, declarations);

    const Metadata metadata = resolveMetadata(body, plan, options);
    composed.content = buildPromptfileContent(options, metadata, declarations, working);
    return composed;
}

std::string buildSafeFallback(std::string_view body, const std::optional<PromptScaffoldPlan>& plan,
                              const PromptScaffoldComposerOptions& options) {
    Declarations declarations;
    declarePlaceholders(body, declarations);
    return buildPromptfileContent(options, resolveMetadata(body, plan, options), declarations, body);
}

}  // namespace scaffold

namespace {

// The length of text::replacingAll(text, target, replacement), found without building it.
std::uint64_t replacedSize(std::string_view text, std::string_view target, std::string_view replacement) {
    std::uint64_t size = text.size();
    if (target.empty()) return size;
    for (std::size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, at + target.size())) {
        size = size - target.size() + replacement.size();
    }
    return size;
}

}  // namespace

std::string PromptScaffoldComposer::compose(std::string_view rawPrompt, const std::optional<PromptScaffoldPlan>& plan,
                                            const PromptScaffoldComposerOptions& options) const {
    const std::string body = text::trim(rawPrompt);
    if (body.empty()) return scaffold::buildSafeFallback(body, plan, options);

    const scaffold::ScaffoldDraft composed = scaffold::composeDraft(body, plan, options);
    std::string restored;
    try {
        restored = PromptfileParser().parse(composed.content, "<generated>").body;
    } catch (const std::exception&) {
        return scaffold::buildSafeFallback(body, plan, options);
    }
    // Undone one by one, the substitutions give back the body, never holding more than the
    // body and the composed text together; a text that would (placeholders the prompt held
    // itself, each made a long literal) cannot be the body, and is not built.
    const std::size_t restoredBound = body.size() + restored.size();
    for (const scaffold::AppliedSubstitution& substitution : composed.substitutions) {
        if (replacedSize(restored, substitution.placeholder, substitution.literal) > restoredBound) {
            return scaffold::buildSafeFallback(body, plan, options);
        }
        restored = text::replacingAll(restored, substitution.placeholder, substitution.literal);
    }
    // The fallback is not parsed again: its values are quoted so that they read back,
    // and it declares every placeholder the prompt holds.
    if (!text::canonicalEquals(restored, body)) return scaffold::buildSafeFallback(body, plan, options);
    return composed.content;
}

}  // namespace velto
