#include "veltokit/parsing/PromptfileParser.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/RegexCache.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/models/PulseMode.hpp"
#include "veltokit/parsing/FrontMatter.hpp"
#include "veltokit/parsing/NearKeys.hpp"
#include "veltokit/parsing/YamlLoader.hpp"
#include "veltokit/rendering/Placeholders.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto {

// ---------------------------------------------------------------------------
// Errors

PromptfileError PromptfileError::invalidYAML(const std::string& detail) {
    return {Kind::invalidYAML, {detail}, "Invalid YAML in front matter: " + detail};
}

PromptfileError PromptfileError::missingRequiredField(const std::string& field) {
    return {Kind::missingRequiredField, {field}, "Missing required field: '" + text::abbreviated(field) + "'"};
}

PromptfileError PromptfileError::invalidFieldType(const std::string& field, const std::string& expected) {
    return {Kind::invalidFieldType, {field, expected}, "Invalid type for field '" + text::abbreviated(field) + "': expected " + expected};
}

PromptfileError PromptfileError::invalidUUID(const std::string& id) {
    return {Kind::invalidUUID, {id}, "Invalid UUID format: '" + text::abbreviated(id) + "'"};
}

PromptfileError PromptfileError::unsupportedPromptfileVersion(std::int64_t version) {
    const std::string decimal = std::to_string(version);
    return {Kind::unsupportedPromptfileVersion,
            {decimal},
            "Unsupported promptfile version: '" + decimal + "'. Expected 1 (or omit the field)."};
}

PromptfileError PromptfileError::placeholderMismatch(const std::vector<std::string>& extra) {
    std::string joined;
    for (const std::string& name : extra) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return {Kind::placeholderMismatch, extra, "Placeholder mismatch: Undefined placeholders: " + text::abbreviated(joined, 200) + "."};
}

PromptfileError PromptfileError::invalidDate(const std::string& text) {
    return {Kind::invalidDate, {text}, "Invalid date format: '" + velto::text::abbreviated(text) + "'. Expected ISO8601."};
}

PromptfileError PromptfileError::inFile(std::string_view path) const {
    return {kind(), values(), std::string(path) + ": " + message()};
}

PromptfileError PromptfileError::noFrontMatter() {
    return {Kind::noFrontMatter, {}, "No YAML front matter found. Promptfile must start with '---'"};
}

PromptfileError PromptfileError::invalidInputName(const std::string& name) {
    return {Kind::invalidInputName,
            {name},
            "Invalid input name '" + text::abbreviated(name) +
                "': a placeholder's name is an ASCII letter or '_', then ASCII letters, digits or '_'"};
}

PromptfileError PromptfileError::unknownKey(const std::string& field, std::size_t line, std::string_view meant,
                                            std::string_view expected) {
    const std::string where = "Unknown key '" + text::abbreviated(field) + "' at line " + std::to_string(line) + ": ";
    return {Kind::unknownKey,
            {field, std::to_string(line), std::string(meant), std::string(expected)},
            meant.empty() ? where + "expected " + std::string(expected)
                          : where + "did you mean '" + std::string(meant) + "'?"};
}

PromptfileError PromptfileError::unknownTestInput(const std::string& name, std::size_t line,
                                                  const std::vector<std::string>& declared) {
    std::vector<std::string> values{name, std::to_string(line)};
    values.insert(values.end(), declared.begin(), declared.end());
    return {Kind::unknownTestInput, std::move(values),
            "Unknown input '" + text::abbreviated(name) + "' in a test at line " + std::to_string(line) +
                ": the Promptfile declares no such input. " + declaredInputsSentence(declared)};
}

PromptfileError PromptfileError::missingValue(const std::string& field, std::size_t line) {
    return {Kind::missingValue,
            {field, std::to_string(line)},
            "No value for field '" + text::abbreviated(field) + "' at line " + std::to_string(line) +
                ": write one, or remove the key"};
}

PromptfileError PromptfileError::unusableField(const std::string& field, std::size_t line, const std::string& reason) {
    return {Kind::unusableField,
            {field, std::to_string(line), reason},
            "Field '" + text::abbreviated(field) + "' at line " + std::to_string(line) + " can never serve: " + reason};
}

PromptfileError PromptfileError::invalidDefault(const std::string& name, std::size_t line, const std::string& reason) {
    return {
        Kind::invalidDefault,
        {name, std::to_string(line), reason},
        "Invalid default for input '" + text::abbreviated(name) + "' at line " + std::to_string(line) + ": " + reason};
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

using yaml::Node;
using yaml::NodePtr;

// --- Front matter and body -----------------------------------------------

FrontMatterSplit extractFrontMatter(std::string_view content) {
    std::optional<FrontMatterSplit> split = splitFrontMatter(content);
    if (!split) throw PromptfileError::noFrontMatter();
    return std::move(*split);
}

// --- YAML ----------------------------------------------------------------

// The front matter starts on the line after the opening marker, the file's second.
constexpr std::size_t frontMatterFirstLine = 2;

NodePtr parseYAML(const std::string& frontMatter) {
    NodePtr root;
    try {
        root = yaml::YamlLoader(yaml::LoadLimits{}, frontMatterFirstLine).load(frontMatter);
    } catch (const yaml::YamlError& error) {
        throw PromptfileError::invalidYAML(error.what());
    }
    if (!root || !root->hasTextKeys()) {
        throw PromptfileError::invalidYAML(std::string(PromptfileError::rootNotMappingDetail));
    }
    return root;
}

// --- Typed views of front-matter values --------------------------------------

std::optional<std::string> textOf(const NodePtr& node) {
    if (node) {
        if (const std::string* s = node->asText()) return *s;
    }
    return std::nullopt;
}

std::optional<std::int64_t> intOf(const NodePtr& node) {
    if (node) {
        if (const std::int64_t* i = node->asInt()) return *i;
    }
    return std::nullopt;
}

// A field's name for errors, in up to three pieces, joined only when an error is thrown:
// most files are read without building one.
struct FieldName {
    std::string_view a;
    std::string_view b = {};
    std::string_view c = {};
    std::string str() const {
        std::string name;
        name.reserve(a.size() + b.size() + c.size());
        name.append(a).append(b).append(c);
        return name;
    }
};

// Missing, or written as nothing (empty, ~ or null): the field is not set.
bool isUnset(const NodePtr& node) { return !node || node->isNull(); }

// A scalar's text as the file writes it: quoted and block scalars, and a plain scalar
// whatever YAML 1.1 type its form has (2024, yes, 1.10 and 2024-01-01 stay those texts).
// Null for collections and for scalars whose tag names another type.
const std::string* writtenText(const Node& node) {
    if (const std::string* s = node.asText()) return s;
    if (node.isScalar() && node.style() == yaml::ScalarStyle::plain && node.tag().empty()) return &node.source();
    return nullptr;
}

std::optional<std::string> writtenTextOf(const NodePtr& node) {
    if (isUnset(node)) return std::nullopt;
    if (const std::string* s = writtenText(*node)) return *s;
    return std::nullopt;
}

// --- Keys ------------------------------------------------------------------------

// The pairs of one mapping under the keys Velto reads there, found in one pass. A key it
// does not read is refused, naming the key meant when it is near one (see NearKeys.hpp), or
// else what is expected; at the root, where front matter may hold other tools' keys, only a
// key near one Velto reads is refused. The loader has refused repeated keys already.
template <std::size_t N>
class Fields {
public:
    using Names = std::array<std::string_view, N>;

    // `expected` is null for the root.
    Fields(const Node& mapping, const Names& names, const FieldName& place, const char* expected) {
        for (const Node::Pair& pair : mapping.pairs()) {
            const std::string* key = pair.key->asText();
            if (key) {
                const auto at = std::find(names.begin(), names.end(), std::string_view(*key));
                if (at != names.end()) {
                    pairs_[static_cast<std::size_t>(at - names.begin())] = &pair;
                    continue;
                }
            }
            unknown(pair, names, place, expected);
        }
    }

    // The value under names[i], or null when the key is missing.
    NodePtr operator[](std::size_t i) const { return pairs_[i] ? pairs_[i]->value : nullptr; }
    // Whether names[i] is there, written with a value or without.
    bool has(std::size_t i) const { return pairs_[i] != nullptr; }
    std::size_t line(std::size_t i) const { return pairs_[i] ? pairs_[i]->line : 0; }

private:
    [[noreturn]] static void refuse(const std::string& written, std::size_t line, const FieldName& place,
                                    std::string_view meant, const char* expected) {
        const std::string field = place.a.empty() ? written : place.str() + "." + written;
        throw PromptfileError::unknownKey(field, line, meant, expected ? expected : "");
    }

    static void unknown(const Node::Pair& pair, const Names& names, const FieldName& place, const char* expected) {
        const std::string* written = writtenText(*pair.key);
        const std::optional<std::string_view> meant = written ? nearestKey(*written, names) : std::nullopt;
        if (meant) refuse(*written, pair.line, place, *meant, expected);
        if (expected) refuse(written ? *written : std::string("?"), pair.line, place, {}, expected);
    }

    std::array<const Node::Pair*, N> pairs_{};
};

// --- Checks and restrictions --------------------------------------------------------

// A text the person wrote as a check or a restriction (a pattern, say): any scalar as
// written; a collection is refused by name rather than ignored.
std::optional<std::string> checkTextOf(const NodePtr& node, const FieldName& name) {
    if (isUnset(node)) return std::nullopt;
    if (const std::string* s = writtenText(*node)) return *s;
    throw PromptfileError::invalidFieldType(name.str(), "a text");
}

// A list of texts (checks, allowed values, tags): each scalar item as written, and a
// single scalar as a list of one. An item or a value that cannot be a text is refused.
std::optional<std::vector<std::string>> textListOf(const NodePtr& node, const FieldName& name) {
    if (isUnset(node)) return std::nullopt;
    if (const std::string* s = writtenText(*node)) return std::vector<std::string>{*s};
    if (!node->isSequence()) throw PromptfileError::invalidFieldType(name.str(), "a list of texts");
    std::vector<std::string> list;
    list.reserve(node->items().size());
    for (const NodePtr& item : node->items()) {
        const std::string* s = writtenText(*item);
        if (!s) throw PromptfileError::invalidFieldType(name.str(), "a list of texts");
        list.push_back(*s);
    }
    return list;
}

// A check or restriction written as a key without a value checks nothing: it is refused.
template <std::size_t N>
void expectValue(const Fields<N>& fields, std::size_t i, const FieldName& name) {
    if (fields.has(i) && fields[i]->isNull()) throw PromptfileError::missingValue(name.str(), fields.line(i));
}

// A plain scalar in an integer's form that YAML 1.1 left as text because its value is beyond
// 64 bits.
bool isOverflowedInteger(const Node& node) {
    if (!node.isScalar() || node.style() != yaml::ScalarStyle::plain || node.asInt()) return false;
    if (!node.tag().empty() && node.tag() != std::string(yaml::coreTagPrefix) + "int") return false;
    return yaml::isIntegerBeyond64Bits(node.source());
}

// A limit: a whole number from 1 up, written without quotes. Anything else would be a limit
// that never holds, or that no reply meets, so it is refused by name.
template <std::size_t N>
std::optional<std::int64_t> limitOf(const Fields<N>& fields, std::size_t i, const FieldName& name) {
    expectValue(fields, i, name);
    const NodePtr node = fields[i];
    if (!node) return std::nullopt;
    static const std::string range =
        "a limit is a whole number from 1 to " + std::to_string(std::numeric_limits<std::int64_t>::max());
    if (const std::int64_t* limit = node->asInt()) {
        if (*limit >= 1) return *limit;
        throw PromptfileError::unusableField(name.str(), fields.line(i),
                                             std::to_string(*limit) + " is too small: " + range);
    }
    if (isOverflowedInteger(*node)) {
        const bool negative = node->source().starts_with('-');
        throw PromptfileError::unusableField(
            name.str(), fields.line(i),
            text::abbreviated(node->source()) + (negative ? " is too small: " : " is too large: ") + range);
    }
    throw PromptfileError::invalidFieldType(name.str(), "a whole number without quotes");
}

// A pattern written as a check or restriction: it has to compile, and an empty one would
// match every text. Compiled through the thread's cache, which the renderer then finds it in.
template <std::size_t N>
std::optional<std::string> patternOf(const Fields<N>& fields, std::size_t i, const FieldName& name) {
    expectValue(fields, i, name);
    std::optional<std::string> pattern = checkTextOf(fields[i], name);
    if (!pattern) return std::nullopt;
    if (pattern->empty()) {
        throw PromptfileError::unusableField(name.str(), fields.line(i), "an empty pattern matches every text");
    }
    if (!cachedRegex(*pattern)) {
        throw PromptfileError::unusableField(
            name.str(), fields.line(i),
            "the pattern '" + text::abbreviated(*pattern) + "' does not compile: " + regexCompileProblem(*pattern));
    }
    return pattern;
}

// A list of texts a reply must, or must not, include: at least one, none empty.
template <std::size_t N>
std::optional<std::vector<std::string>> inclusionsOf(const Fields<N>& fields, std::size_t i, const FieldName& name,
                                                     bool included) {
    expectValue(fields, i, name);
    std::optional<std::vector<std::string>> texts = textListOf(fields[i], name);
    if (!texts) return std::nullopt;
    if (texts->empty()) {
        throw PromptfileError::unusableField(name.str(), fields.line(i), "an empty list checks nothing");
    }
    if (std::find(texts->begin(), texts->end(), std::string()) != texts->end()) {
        throw PromptfileError::unusableField(name.str(), fields.line(i),
                                             included ? "every reply includes the empty text"
                                                      : "every reply includes the empty text, so none would pass");
    }
    return texts;
}

bool isTextKeyedMapping(const NodePtr& node) { return node && node->hasTextKeys(); }

// The pairs of a mapping whose keys are names the person chose (inputs, test inputs,
// object members), by the name as written: an input may be called on, yes or null. The
// loader has refused a name written twice (or canonically equivalent to an earlier one). A
// key that is no scalar is refused.
text::CanonicalMap<NodePtr> entriesOf(const Node& mapping, const FieldName& name) {
    text::CanonicalMap<NodePtr> entries;
    for (const Node::Pair& pair : mapping.pairs()) {
        const std::string* key = writtenText(*pair.key);
        if (!key) throw PromptfileError::invalidFieldType(name.str(), "a mapping whose keys are names");
        entries.emplace(*key, pair.value);
    }
    return entries;
}

// A plain, untagged scalar that YAML 1.1 typed as other than text or null: the only kind
// of value whose reading depends on the input it is for.
bool isTypedPlainScalar(const Node& node) {
    return node.isScalar() && node.kind() != yaml::ScalarKind::text && node.kind() != yaml::ScalarKind::null &&
           node.style() == yaml::ScalarStyle::plain && node.tag().empty();
}

// Value conversion for defaults and test inputs, named `name` in errors. `asWritten`:
// the value is for an input whose value is text, so a plain scalar keeps the text it
// was written as (02134, 12:30, 1.10, off) instead of its YAML 1.1 type. A null stays
// null. A date, which no value holds, is the text it was written as.
AnyCodableValue toCodableValue(const Node& node, const FieldName& name, bool asWritten = false) {
    if (node.isScalar()) {
        if (asWritten && isTypedPlainScalar(node)) return AnyCodableValue::string(node.source());
        switch (node.kind()) {
            case yaml::ScalarKind::text: return AnyCodableValue::string(node.source());
            case yaml::ScalarKind::integer: return AnyCodableValue::integer(*node.asInt());
            case yaml::ScalarKind::floating: return AnyCodableValue::number(*node.asFloat());
            case yaml::ScalarKind::boolean: return AnyCodableValue::boolean(*node.asBool());
            case yaml::ScalarKind::null: return AnyCodableValue::null();
            case yaml::ScalarKind::timestamp: return AnyCodableValue::string(node.source());
        }
        return AnyCodableValue::null();
    }
    if (node.isSequence()) {
        AnyCodableValue::Array elements;
        elements.reserve(node.items().size());
        for (const NodePtr& item : node.items()) elements.push_back(toCodableValue(*item, name));
        return AnyCodableValue::array(std::move(elements));
    }
    AnyCodableValue::Object members;
    for (const auto& [key, value] : entriesOf(node, name)) members.emplace(key, toCodableValue(*value, name));
    return AnyCodableValue::object(std::move(members));
}

// Whether the value has a JSON text form: every number in it is finite (its texts are valid
// UTF-8, as every text of a parsed document is).
bool writesAsJson(const AnyCodableValue& value) {
    if (const double* number = value.asDouble()) return std::isfinite(*number);
    if (const AnyCodableValue::Array* items = value.asArray()) {
        return std::all_of(items->begin(), items->end(), writesAsJson);
    }
    if (const AnyCodableValue::Object* members = value.asObject()) {
        return std::all_of(members->begin(), members->end(),
                           [](const auto& member) { return writesAsJson(member.second); });
    }
    return true;
}

// Checks a default as render() checks the value it fills in. A list or mapping for a json
// input without other checks is valid JSON once written, when it can be written at all: that
// is found without writing it.
void checkDefault(const std::string& name, const InputDefinition& definition, std::size_t line) {
    const AnyCodableValue& value = *definition.defaultValue;
    if (definition.type == InputType::json && (value.asArray() || value.asObject()) && !definition.enumValues &&
        !definition.pattern && writesAsJson(value)) {
        return;
    }
    try {
        TemplateRenderer::checkValue(name, definition, value.stringValue());
    } catch (const RenderError& error) {
        throw PromptfileError::invalidDefault(name, line, error.what());
    }
}

// Inputs whose value is text: a default or test value for them is the text as written.
bool takesText(InputType type) {
    return type == InputType::string || type == InputType::text || type == InputType::enum_;
}

// --- Fields ----------------------------------------------------------------------

// The top-level keys, in the order they are read.
enum RootKey : std::size_t {
    promptfileKey, idKey, titleKey, pulseModeKey, pulseVibeKey, authorKey, goalKey, tagsKey, tribeIdKey,
    confidentialityKey, versionKey, parentHashKey, inputsKey, outputKey, testsKey, updatedAtKey,
};
constexpr Fields<16>::Names rootKeys = {"promptfile", "id",      "title",       "pulse_mode", "pulse_vibe", "author",
                                        "goal",       "tags",    "tribe_id",    "confidentiality", "version",
                                        "parent_hash", "inputs", "output",      "tests",      "updated_at"};

enum InputKey : std::size_t { typeKey, requiredKey, enumKey, patternKey, descriptionKey, defaultKey };
constexpr Fields<6>::Names inputKeys = {"type", "required", "enum", "pattern", "description", "default"};

enum OutputKey : std::size_t { formatKey, outputMaxWordsKey, outputMaxCharsKey };
constexpr Fields<3>::Names outputKeys = {"format", "max_words", "max_chars"};

enum TestKey : std::size_t { nameKey, testInputsKey, assertKey };
constexpr Fields<3>::Names testKeys = {"name", "inputs", "assert"};

enum AssertKey : std::size_t { mustIncludeKey, mustNotIncludeKey, matchRegexKey, maxWordsKey, maxCharsKey };
constexpr Fields<5>::Names assertKeys = {"must_include", "must_not_include", "match_regex", "max_words", "max_chars"};

void parsePromptfileVersion(const NodePtr& node) {
    std::optional<std::int64_t> version = intOf(node);
    if (!version) {
        if (auto s = textOf(node)) version = parseInt64(*s);
    }
    // Anything that is not an integer counts as absent, and absent means version 1.
    if (version && *version != 1) throw PromptfileError::unsupportedPromptfileVersion(*version);
}

std::string requiredText(const NodePtr& node, const char* key) {
    auto value = textOf(node);
    if (!value) throw PromptfileError::missingRequiredField(key);
    return *value;
}

Confidentiality parseConfidentiality(const NodePtr& node) {
    if (isUnset(node)) return Confidentiality::low;
    const std::string* value = writtenText(*node);
    if (!value) throw PromptfileError::invalidFieldType("confidentiality", "low|medium|high");
    if (value->empty()) return Confidentiality::low;
    // Lower-cased but deliberately not trimmed: " high" is refused.
    if (auto parsed = confidentialityFromRawValue(text::lowercased(*value))) return *parsed;
    throw PromptfileError::invalidFieldType("confidentiality", "low|medium|high");
}

// The version as written: 1.10 stays "1.10".
std::optional<std::string> parseVersion(const NodePtr& node) {
    auto value = writtenTextOf(node);
    if (value && value->empty()) return std::nullopt;
    return value;
}

InputDefinition parseInput(const std::string& name, const NodePtr& value) {
    if (!isPlaceholderName(name)) throw PromptfileError::invalidInputName(name);
    if (!isTextKeyedMapping(value)) throw PromptfileError::invalidFieldType("inputs." + name, "dictionary");
    const Fields<6> fields(*value, inputKeys, FieldName{"inputs.", name},
                           "type, required, enum, pattern, description or default");
    const auto named = [&name](std::string_view key) { return FieldName{"inputs.", name, key}; };

    const NodePtr typeNode = fields[typeKey];
    std::string rawType = "string";
    if (!isUnset(typeNode)) {
        const std::string* written = writtenText(*typeNode);
        if (!written) throw PromptfileError::invalidFieldType(named(".type").str(), "valid input type");
        rawType = *written;
    }
    const auto type = inputTypeFromRawValue(rawType);
    if (!type) throw PromptfileError::invalidFieldType(named(".type").str(), "valid input type");

    InputDefinition definition;
    definition.type = *type;
    const NodePtr required = fields[requiredKey];
    if (!isUnset(required)) {
        if (!required->asBool()) throw PromptfileError::invalidFieldType(named(".required").str(), "true or false");
        definition.required = *required->asBool();
    }
    expectValue(fields, enumKey, named(".enum"));
    definition.enumValues = textListOf(fields[enumKey], named(".enum"));
    if (definition.enumValues && definition.enumValues->empty()) {
        throw PromptfileError::unusableField(named(".enum").str(), fields.line(enumKey),
                                             "an empty list allows no value");
    }
    if (definition.type == InputType::enum_ && !definition.enumValues) {
        throw PromptfileError::unusableField(named(".type").str(), fields.line(typeKey),
                                             "an enum input needs its allowed values under 'enum'");
    }
    definition.pattern = patternOf(fields, patternKey, named(".pattern"));
    definition.description = writtenTextOf(fields[descriptionKey]);
    // Written as nothing: no default, so a required input is then missing.
    if (const NodePtr defaultNode = fields[defaultKey]; !isUnset(defaultNode)) {
        definition.defaultValue = toCodableValue(*defaultNode, named(".default"), takesText(*type));
        // A default that fails its own checks would fail every render that leans on it.
        checkDefault(name, definition, fields.line(defaultKey));
    }
    return definition;
}

InputMap parseInputs(const NodePtr& node) {
    InputMap inputs;
    if (isUnset(node)) return inputs;
    if (!node->isMapping()) throw PromptfileError::invalidFieldType("inputs", "a mapping from input names to their definitions");
    // Entries are checked in ascending name order, so a file with several bad inputs
    // always reports the same one.
    for (const auto& [name, value] : entriesOf(*node, FieldName{"inputs"})) inputs.emplace(name, parseInput(name, value));
    return inputs;
}

std::optional<OutputSpec> parseOutput(const NodePtr& node) {
    if (isUnset(node)) return std::nullopt;
    if (!node->isMapping()) throw PromptfileError::invalidFieldType("output", "a mapping of format, max_words and max_chars");
    const Fields<3> fields(*node, outputKeys, FieldName{"output"}, "format, max_words or max_chars");
    OutputSpec spec;
    const NodePtr format = fields[formatKey];
    if (!isUnset(format)) {
        const std::string* written = writtenText(*format);
        if (written) spec.format = outputFormatFromRawValue(text::trim(*written));
        if (!spec.format) throw PromptfileError::invalidFieldType("output.format", "markdown|text|json|html");
    }
    spec.maxWords = limitOf(fields, outputMaxWordsKey, FieldName{"output.max_words"});
    spec.maxChars = limitOf(fields, outputMaxCharsKey, FieldName{"output.max_chars"});
    return spec;
}

TestAssertion parseAssertion(const Node& node) {
    const Fields<5> fields(node, assertKeys, FieldName{"tests[].assert"},
                           "must_include, must_not_include, match_regex, max_words or max_chars");
    TestAssertion assertion;
    assertion.mustInclude = inclusionsOf(fields, mustIncludeKey, FieldName{"tests[].assert.must_include"}, true);
    assertion.mustNotInclude =
        inclusionsOf(fields, mustNotIncludeKey, FieldName{"tests[].assert.must_not_include"}, false);
    assertion.matchRegex = patternOf(fields, matchRegexKey, FieldName{"tests[].assert.match_regex"});
    assertion.maxWords = limitOf(fields, maxWordsKey, FieldName{"tests[].assert.max_words"});
    assertion.maxChars = limitOf(fields, maxCharsKey, FieldName{"tests[].assert.max_chars"});
    return assertion;
}

// A test's value for a name the Promptfile does not declare would be left out of its run
// while the default stands in: a slip, refused naming the input meant. (Every placeholder
// of the body is declared, so the declared names are all a test can give.)
void refuseUndeclaredTestInputs(const Node& inputs, const InputMap& declared) {
    for (const Node::Pair& pair : inputs.pairs()) {
        const std::string* name = writtenText(*pair.key);
        if (!name || declared.contains(*name)) continue;
        throw PromptfileError::unknownTestInput(*name, pair.line, inputNamesNearestFirst(*name, declared));
    }
}

TestCase parseTest(const Node& item, const InputMap& declared) {
    if (!item.isMapping()) throw PromptfileError::invalidFieldType("tests[]", "a mapping with name, inputs and assert");
    const Fields<3> fields(item, testKeys, FieldName{"tests[]"}, "name, inputs or assert");
    TestCase test;
    auto name = writtenTextOf(fields[nameKey]);
    if (!name) throw PromptfileError::missingRequiredField("tests[].name");
    test.name = std::move(*name);

    const NodePtr inputs = fields[testInputsKey];
    if (!inputs || !inputs->isMapping()) throw PromptfileError::missingRequiredField("tests[].inputs");
    const NodePtr assertion = fields[assertKey];
    if (!assertion || !assertion->isMapping()) throw PromptfileError::missingRequiredField("tests[].assert");

    refuseUndeclaredTestInputs(*inputs, declared);
    for (const auto& [inputName, value] : entriesOf(*inputs, FieldName{"tests[].inputs"})) {
        bool asWritten = false;
        if (isTypedPlainScalar(*value)) {
            const auto input = declared.find(inputName);
            asWritten = input != declared.end() && takesText(input->second.type);
        }
        test.inputs.emplace(inputName, toCodableValue(*value, FieldName{"tests[].inputs.", inputName}, asWritten));
    }
    test.assertion = parseAssertion(*assertion);
    return test;
}

std::vector<TestCase> parseTests(const NodePtr& node, const InputMap& declared) {
    std::vector<TestCase> tests;
    if (isUnset(node)) return tests;
    if (!node->isSequence()) throw PromptfileError::invalidFieldType("tests", "a list of tests");
    tests.reserve(node->items().size());
    for (const NodePtr& item : node->items()) tests.push_back(parseTest(*item, declared));
    return tests;
}

// A date written without quotes loads as a YAML timestamp: it is read from its parts, a
// time of day and a zone optional (no zone is UTC), to the second.
std::optional<Instant> instantOf(const yaml::Timestamp& t) {
    using namespace std::chrono;
    const year_month_day day{year{t.year}, month{static_cast<unsigned>(t.month)}, std::chrono::day{static_cast<unsigned>(t.day)}};
    if (!day.ok() || t.year < 1 || t.year > 9999) return std::nullopt;
    const Instant instant = sys_days{day} + hours{t.hour} + minutes{t.minute - t.zoneOffsetMinutes} + seconds{t.second};
    if (instant < earliestInstant || instant > latestInstant) return std::nullopt;
    return instant;
}

std::optional<Instant> parseDate(const NodePtr& node) {
    if (isUnset(node)) return std::nullopt;
    if (const yaml::Timestamp* stamp = node->asTimestamp()) {
        if (auto instant = instantOf(*stamp)) return instant;
        throw PromptfileError::invalidDate(node->source());
    }
    const std::string* value = writtenText(*node);
    // A list or mapping is no date; it is left out as before.
    if (!value) return std::nullopt;
    if (auto instant = parseInternetDateTime(*value)) return instant;
    if (auto instant = parseIsoDate(*value)) return instant;
    throw PromptfileError::invalidDate(*value);
}

// --- Placeholders --------------------------------------------------------------

void validatePlaceholders(std::string_view body, const InputMap& inputs) {
    // Input names are placeholder names, ASCII, so a placeholder names an input exactly when
    // the bytes are equal: a prompt's few are compared as they stand, not looked up in the map.
    constexpr std::size_t comparedNames = 16;
    std::array<std::string_view, comparedNames> names;
    const bool compared = inputs.size() <= comparedNames;
    if (compared) {
        std::transform(inputs.begin(), inputs.end(), names.begin(),
                       [](const auto& input) { return std::string_view(input.first); });
    }
    const auto declared = [&](std::string_view name) {
        if (!compared) return inputs.contains(name);
        return std::find(names.begin(), names.begin() + inputs.size(), name) != names.begin() + inputs.size();
    };
    std::set<std::string> undefined;  // ASCII names: byte order is scalar order
    PlaceholderScanner placeholders(body);
    while (const std::optional<Placeholder> placeholder = placeholders.next()) {
        if (!declared(placeholder->name)) undefined.emplace(placeholder->name);
    }
    if (!undefined.empty()) {
        throw PromptfileError::placeholderMismatch(std::vector<std::string>(undefined.begin(), undefined.end()));
    }
}

}  // namespace

PromptDocument PromptfileParser::parse(std::string_view content, std::string_view filePath) const {
    // Text from outside may hold bytes that are not UTF-8; each ill-formed sequence becomes
    // U+FFFD so that every text in the document is valid. Valid text is read in place.
    std::string repaired;
    std::string_view text = content;
    if (!text::isValidUtf8(content)) {
        repaired = text::toValidUtf8(content);
        text = repaired;
    }
    FrontMatterSplit split = extractFrontMatter(text);
    const NodePtr root = parseYAML(split.frontMatter);
    const Fields<16> fields(*root, rootKeys, FieldName{}, nullptr);

    PromptDocument doc;
    parsePromptfileVersion(fields[promptfileKey]);
    doc.promptfileVersion = 1;

    doc.id = requiredText(fields[idKey], "id");
    if (!isValidUuid(doc.id)) throw PromptfileError::invalidUUID(doc.id);

    doc.title = requiredText(fields[titleKey], "title");

    const std::string pulseMode = requiredText(fields[pulseModeKey], "pulse_mode");
    const auto mode = pulse_mode::parse(pulseMode);
    if (!mode) throw PromptfileError::invalidFieldType("pulse_mode", pulse_mode::expectedDescription());
    doc.pulseMode = std::string(pulse_mode::displayName(*mode));

    doc.pulseVibe = requiredText(fields[pulseVibeKey], "pulse_vibe");

    doc.author = writtenTextOf(fields[authorKey]);
    doc.goal = writtenTextOf(fields[goalKey]);
    doc.tags = textListOf(fields[tagsKey], FieldName{"tags"}).value_or(std::vector<std::string>{});
    doc.tribeId = writtenTextOf(fields[tribeIdKey]);

    doc.confidentiality = parseConfidentiality(fields[confidentialityKey]);
    doc.version = parseVersion(fields[versionKey]);
    doc.parentHash = writtenTextOf(fields[parentHashKey]);

    doc.inputs = parseInputs(fields[inputsKey]);
    doc.output = parseOutput(fields[outputKey]);
    doc.tests = parseTests(fields[testsKey], doc.inputs);
    doc.updatedAt = parseDate(fields[updatedAtKey]);

    validatePlaceholders(split.body, doc.inputs);

    doc.body = std::move(split.body);
    text::trimInPlace(doc.body);
    doc.filePath = std::string(filePath);
    return doc;
}

PromptDocument PromptfileParser::parseAt(const std::filesystem::path& path) const {
    const std::string content = readFile(path);
    return parse(content, path.string());
}

// Every body a Promptfile can hold renders as long as its placeholders do not make it longer.
static_assert(TemplateRenderer::maxRenderedSize >= PromptfileParser::maxFileSize);

std::string PromptfileParser::readFile(const std::filesystem::path& path, timespec* modified) {
    return files::readTextFile(path, modified, maxFileSize);
}

}  // namespace velto
