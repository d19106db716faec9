#include "veltokit/parsing/PromptfileParser.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Numbers.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/models/PulseMode.hpp"
#include "veltokit/parsing/FrontMatter.hpp"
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

NodePtr parseYAML(const std::string& frontMatter) {
    NodePtr root;
    try {
        root = yaml::YamlLoader(yaml::LoadLimits{}).load(frontMatter);
    } catch (const yaml::YamlError& error) {
        throw PromptfileError::invalidYAML(error.what());
    }
    if (!root || !root->hasTextKeys()) {
        throw PromptfileError::invalidYAML(std::string(PromptfileError::rootNotMappingDetail));
    }
    return root;
}

// --- Typed views of front-matter values --------------------------------------

// The value under `key`, or null when the key is missing. When a key repeats, the
// loader gives the last one, as other YAML tools reading the same file would.
NodePtr field(const Node& mapping, std::string_view key) { return mapping.find(key); }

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

bool isTextKeyedMapping(const NodePtr& node) { return node && node->hasTextKeys(); }

// A sequence of texts; any other item (a number, a boolean, a nested list) voids the whole list.
std::optional<std::vector<std::string>> textListOf(const NodePtr& node) {
    if (!node || !node->isSequence()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(node->items().size());
    for (const NodePtr& item : node->items()) {
        const std::string* s = item->asText();
        if (!s) return std::nullopt;
        list.push_back(*s);
    }
    return list;
}

// The pairs of a text-keyed mapping by name. A repeated name (or one canonically
// equivalent to an earlier one) keeps its last pair, as field() does.
text::CanonicalMap<NodePtr> entriesOf(const Node& mapping) {
    text::CanonicalMap<NodePtr> entries;
    for (const Node::Pair& pair : mapping.pairs()) {
        const std::string& name = *pair.key->asText();
        entries.erase(name);
        entries.emplace(name, pair.value);
    }
    return entries;
}

// Value conversion for defaults and test inputs. A timestamp, or a container holding
// anything that does not convert, gives nothing.
std::optional<AnyCodableValue> toCodableValue(const Node& node) {
    if (node.isScalar()) {
        switch (node.kind()) {
            case yaml::ScalarKind::text: return AnyCodableValue::string(node.source());
            case yaml::ScalarKind::integer: return AnyCodableValue::integer(*node.asInt());
            case yaml::ScalarKind::floating: return AnyCodableValue::number(*node.asFloat());
            case yaml::ScalarKind::boolean: return AnyCodableValue::boolean(*node.asBool());
            case yaml::ScalarKind::null: return AnyCodableValue::null();
            case yaml::ScalarKind::timestamp: return std::nullopt;
        }
        return std::nullopt;
    }
    if (node.isSequence()) {
        AnyCodableValue::Array elements;
        elements.reserve(node.items().size());
        for (const NodePtr& item : node.items()) {
            auto converted = toCodableValue(*item);
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return AnyCodableValue::array(std::move(elements));
    }
    if (!node.hasTextKeys()) return std::nullopt;
    AnyCodableValue::Object members;
    for (const auto& [name, value] : entriesOf(node)) {
        auto converted = toCodableValue(*value);
        if (!converted) return std::nullopt;
        members.emplace(name, std::move(*converted));
    }
    return AnyCodableValue::object(std::move(members));
}

// --- Fields ----------------------------------------------------------------------

void parsePromptfileVersion(const Node& root) {
    const NodePtr node = field(root, "promptfile");
    std::optional<std::int64_t> version = intOf(node);
    if (!version) {
        if (auto s = textOf(node)) version = parseInt64(*s);
    }
    // Anything that is not an integer counts as absent, and absent means version 1.
    if (version && *version != 1) throw PromptfileError::unsupportedPromptfileVersion(*version);
}

std::string requiredText(const Node& root, const std::string& key) {
    auto value = textOf(field(root, key));
    if (!value) throw PromptfileError::missingRequiredField(key);
    return *value;
}

Confidentiality parseConfidentiality(const Node& root) {
    const auto value = textOf(field(root, "confidentiality"));
    if (!value || value->empty()) return Confidentiality::low;
    // Lower-cased but deliberately not trimmed: " high" is refused.
    if (auto parsed = confidentialityFromRawValue(text::lowercased(*value))) return *parsed;
    throw PromptfileError::invalidFieldType("confidentiality", "low|medium|high");
}

std::optional<std::string> parseVersion(const Node& root) {
    const NodePtr node = field(root, "version");
    if (auto s = textOf(node); s && !s->empty()) return s;
    if (!node) return std::nullopt;
    if (const std::int64_t* i = node->asInt()) return std::to_string(*i);
    if (const double* d = node->asFloat()) return formatDouble(*d);
    return std::nullopt;
}

InputDefinition parseInput(const std::string& name, const NodePtr& value) {
    if (!isTextKeyedMapping(value)) throw PromptfileError::invalidFieldType("inputs." + name, "dictionary");
    const Node& mapping = *value;

    const std::string rawType = textOf(field(mapping, "type")).value_or("string");
    const auto type = inputTypeFromRawValue(rawType);
    if (!type) throw PromptfileError::invalidFieldType("inputs." + name + ".type", "valid input type");

    InputDefinition definition;
    definition.type = *type;
    const NodePtr required = field(mapping, "required");
    definition.required = required && required->asBool() ? *required->asBool() : true;
    definition.enumValues = textListOf(field(mapping, "enum"));
    definition.pattern = textOf(field(mapping, "pattern"));
    definition.description = textOf(field(mapping, "description"));
    if (const NodePtr defaultNode = field(mapping, "default")) definition.defaultValue = toCodableValue(*defaultNode);
    return definition;
}

InputMap parseInputs(const Node& root) {
    const NodePtr node = field(root, "inputs");
    InputMap inputs;
    if (!isTextKeyedMapping(node)) return inputs;
    // Entries are checked in ascending name order, so a file with several bad inputs
    // always reports the same one.
    for (const auto& [name, value] : entriesOf(*node)) inputs.emplace(name, parseInput(name, value));
    return inputs;
}

std::optional<OutputSpec> parseOutput(const Node& root) {
    const NodePtr node = field(root, "output");
    if (!isTextKeyedMapping(node)) return std::nullopt;
    OutputSpec spec;
    if (auto format = textOf(field(*node, "format"))) {
        spec.format = outputFormatFromRawValue(text::trim(*format));
        if (!spec.format) throw PromptfileError::invalidFieldType("output.format", "markdown|text|json|html");
    }
    spec.maxWords = intOf(field(*node, "max_words"));
    spec.maxChars = intOf(field(*node, "max_chars"));
    return spec;
}

TestCase parseTest(const Node& item) {
    TestCase test;
    auto name = textOf(field(item, "name"));
    if (!name) throw PromptfileError::missingRequiredField("tests[].name");
    test.name = std::move(*name);

    const NodePtr inputs = field(item, "inputs");
    if (!isTextKeyedMapping(inputs)) throw PromptfileError::missingRequiredField("tests[].inputs");
    const NodePtr assertion = field(item, "assert");
    if (!isTextKeyedMapping(assertion)) throw PromptfileError::missingRequiredField("tests[].assert");

    for (const auto& [inputName, value] : entriesOf(*inputs)) {
        if (auto converted = toCodableValue(*value)) test.inputs.emplace(inputName, std::move(*converted));
    }
    test.assertion.mustInclude = textListOf(field(*assertion, "must_include"));
    test.assertion.mustNotInclude = textListOf(field(*assertion, "must_not_include"));
    test.assertion.matchRegex = textOf(field(*assertion, "match_regex"));
    test.assertion.maxWords = intOf(field(*assertion, "max_words"));
    test.assertion.maxChars = intOf(field(*assertion, "max_chars"));
    return test;
}

std::vector<TestCase> parseTests(const Node& root) {
    const NodePtr node = field(root, "tests");
    std::vector<TestCase> tests;
    if (!node || !node->isSequence()) return tests;
    // One item that is not a mapping drops every test, without an error.
    for (const NodePtr& item : node->items()) {
        if (!item->hasTextKeys()) return tests;
    }
    tests.reserve(node->items().size());
    for (const NodePtr& item : node->items()) tests.push_back(parseTest(*item));
    return tests;
}

// Only quoted dates are read: an unquoted one loads as a YAML timestamp, which is not
// text, and leaves the date absent.
std::optional<Instant> parseDate(const Node& root) {
    const auto value = textOf(field(root, "updated_at"));
    if (!value) return std::nullopt;
    if (auto instant = parseInternetDateTime(*value)) return instant;
    if (auto instant = parseIsoDate(*value)) return instant;
    throw PromptfileError::invalidDate(*value);
}

// --- Placeholders --------------------------------------------------------------

void validatePlaceholders(std::string_view body, const InputMap& inputs) {
    std::set<std::string> undefined;  // ASCII names: byte order is scalar order
    PlaceholderScanner placeholders(body);
    while (const std::optional<Placeholder> placeholder = placeholders.next()) {
        if (!inputs.contains(placeholder->name)) undefined.emplace(placeholder->name);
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

    PromptDocument doc;
    parsePromptfileVersion(*root);
    doc.promptfileVersion = 1;

    doc.id = requiredText(*root, "id");
    if (!isValidUuid(doc.id)) throw PromptfileError::invalidUUID(doc.id);

    doc.title = requiredText(*root, "title");

    const std::string pulseMode = requiredText(*root, "pulse_mode");
    const auto mode = pulse_mode::parse(pulseMode);
    if (!mode) throw PromptfileError::invalidFieldType("pulse_mode", pulse_mode::expectedDescription());
    doc.pulseMode = std::string(pulse_mode::displayName(*mode));

    doc.pulseVibe = requiredText(*root, "pulse_vibe");

    doc.author = textOf(field(*root, "author"));
    doc.goal = textOf(field(*root, "goal"));
    doc.tags = textListOf(field(*root, "tags")).value_or(std::vector<std::string>{});
    doc.tribeId = textOf(field(*root, "tribe_id"));

    doc.confidentiality = parseConfidentiality(*root);
    doc.version = parseVersion(*root);
    doc.parentHash = textOf(field(*root, "parent_hash"));

    doc.inputs = parseInputs(*root);
    doc.output = parseOutput(*root);
    doc.tests = parseTests(*root);
    doc.updatedAt = parseDate(*root);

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
