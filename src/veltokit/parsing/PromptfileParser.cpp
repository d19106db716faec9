#include "veltokit/parsing/PromptfileParser.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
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

PromptfileError PromptfileError::invalidInputName(const std::string& name) {
    return {Kind::invalidInputName,
            {name},
            "Invalid input name '" + text::abbreviated(name) +
                "': a placeholder's name is an ASCII letter or '_', then ASCII letters, digits or '_'"};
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

// A limit: a whole number written without quotes. Anything else would be a limit that
// never holds, so it is refused by name.
std::optional<std::int64_t> limitOf(const NodePtr& node, const FieldName& name) {
    if (isUnset(node)) return std::nullopt;
    if (const std::int64_t* i = node->asInt()) return *i;
    throw PromptfileError::invalidFieldType(name.str(), "a whole number without quotes");
}

// Every key of a mapping is one of `known`: a misspelt check or limit is not skipped.
void expectKnownKeys(const Node& mapping, std::string_view name, std::initializer_list<std::string_view> known,
                     std::string_view expected) {
    for (const Node::Pair& pair : mapping.pairs()) {
        const std::string* key = pair.key->asText();
        if (!key || std::find(known.begin(), known.end(), *key) == known.end()) {
            const std::string* written = writtenText(*pair.key);
            throw PromptfileError::invalidFieldType(FieldName{name, ".", written ? *written : "?"}.str(),
                                                    std::string(expected));
        }
    }
}

bool isTextKeyedMapping(const NodePtr& node) { return node && node->hasTextKeys(); }

// The pairs of a mapping whose keys are names the person chose (inputs, test inputs,
// object members), by the name as written: an input may be called on, yes or null. A
// repeated name (or one canonically equivalent to an earlier one) keeps its last pair,
// as field() does. A key that is no scalar is refused.
text::CanonicalMap<NodePtr> entriesOf(const Node& mapping, const FieldName& name) {
    text::CanonicalMap<NodePtr> entries;
    for (const Node::Pair& pair : mapping.pairs()) {
        const std::string* key = writtenText(*pair.key);
        if (!key) throw PromptfileError::invalidFieldType(name.str(), "a mapping whose keys are names");
        // One search for the usual name seen once; a repeat takes the place of the first,
        // under its own spelling.
        const auto [at, added] = entries.try_emplace(*key, pair.value);
        if (!added) {
            const auto next = entries.erase(at);
            entries.emplace_hint(next, *key, pair.value);
        }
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

// Inputs whose value is text: a default or test value for them is the text as written.
bool takesText(InputType type) {
    return type == InputType::string || type == InputType::text || type == InputType::enum_;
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
    const NodePtr node = field(root, "confidentiality");
    if (isUnset(node)) return Confidentiality::low;
    const std::string* value = writtenText(*node);
    if (!value) throw PromptfileError::invalidFieldType("confidentiality", "low|medium|high");
    if (value->empty()) return Confidentiality::low;
    // Lower-cased but deliberately not trimmed: " high" is refused.
    if (auto parsed = confidentialityFromRawValue(text::lowercased(*value))) return *parsed;
    throw PromptfileError::invalidFieldType("confidentiality", "low|medium|high");
}

// The version as written: 1.10 stays "1.10".
std::optional<std::string> parseVersion(const Node& root) {
    auto value = writtenTextOf(field(root, "version"));
    if (value && value->empty()) return std::nullopt;
    return value;
}

InputDefinition parseInput(const std::string& name, const NodePtr& value) {
    if (!isPlaceholderName(name)) throw PromptfileError::invalidInputName(name);
    if (!isTextKeyedMapping(value)) throw PromptfileError::invalidFieldType("inputs." + name, "dictionary");
    const Node& mapping = *value;
    const auto named = [&name](std::string_view key) { return FieldName{"inputs.", name, key}; };

    const NodePtr typeNode = field(mapping, "type");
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
    const NodePtr required = field(mapping, "required");
    if (!isUnset(required)) {
        if (!required->asBool()) throw PromptfileError::invalidFieldType(named(".required").str(), "true or false");
        definition.required = *required->asBool();
    }
    definition.enumValues = textListOf(field(mapping, "enum"), named(".enum"));
    definition.pattern = checkTextOf(field(mapping, "pattern"), named(".pattern"));
    definition.description = writtenTextOf(field(mapping, "description"));
    if (const NodePtr defaultNode = field(mapping, "default")) {
        definition.defaultValue = toCodableValue(*defaultNode, named(".default"), takesText(*type));
    }
    return definition;
}

InputMap parseInputs(const Node& root) {
    const NodePtr node = field(root, "inputs");
    InputMap inputs;
    if (isUnset(node)) return inputs;
    if (!node->isMapping()) throw PromptfileError::invalidFieldType("inputs", "a mapping from input names to their definitions");
    // Entries are checked in ascending name order, so a file with several bad inputs
    // always reports the same one.
    for (const auto& [name, value] : entriesOf(*node, FieldName{"inputs"})) inputs.emplace(name, parseInput(name, value));
    return inputs;
}

std::optional<OutputSpec> parseOutput(const Node& root) {
    const NodePtr node = field(root, "output");
    if (isUnset(node)) return std::nullopt;
    if (!node->isMapping()) throw PromptfileError::invalidFieldType("output", "a mapping of format, max_words and max_chars");
    expectKnownKeys(*node, "output", {"format", "max_words", "max_chars"}, "no such key: format, max_words or max_chars");
    OutputSpec spec;
    const NodePtr format = field(*node, "format");
    if (!isUnset(format)) {
        const std::string* written = writtenText(*format);
        if (written) spec.format = outputFormatFromRawValue(text::trim(*written));
        if (!spec.format) throw PromptfileError::invalidFieldType("output.format", "markdown|text|json|html");
    }
    spec.maxWords = limitOf(field(*node, "max_words"), FieldName{"output.max_words"});
    spec.maxChars = limitOf(field(*node, "max_chars"), FieldName{"output.max_chars"});
    return spec;
}

TestCase parseTest(const Node& item, const InputMap& declared) {
    if (!item.isMapping()) throw PromptfileError::invalidFieldType("tests[]", "a mapping with name, inputs and assert");
    TestCase test;
    auto name = writtenTextOf(field(item, "name"));
    if (!name) throw PromptfileError::missingRequiredField("tests[].name");
    test.name = std::move(*name);

    const NodePtr inputs = field(item, "inputs");
    if (!inputs || !inputs->isMapping()) throw PromptfileError::missingRequiredField("tests[].inputs");
    const NodePtr assertion = field(item, "assert");
    if (!assertion || !assertion->isMapping()) throw PromptfileError::missingRequiredField("tests[].assert");

    for (const auto& [inputName, value] : entriesOf(*inputs, FieldName{"tests[].inputs"})) {
        bool asWritten = false;
        if (isTypedPlainScalar(*value)) {
            const auto input = declared.find(inputName);
            asWritten = input != declared.end() && takesText(input->second.type);
        }
        test.inputs.emplace(inputName, toCodableValue(*value, FieldName{"tests[].inputs.", inputName}, asWritten));
    }
    expectKnownKeys(*assertion, "tests[].assert", {"must_include", "must_not_include", "match_regex", "max_words", "max_chars"},
                    "no such check: must_include, must_not_include, match_regex, max_words or max_chars");
    test.assertion.mustInclude = textListOf(field(*assertion, "must_include"), FieldName{"tests[].assert.must_include"});
    test.assertion.mustNotInclude =
        textListOf(field(*assertion, "must_not_include"), FieldName{"tests[].assert.must_not_include"});
    test.assertion.matchRegex = checkTextOf(field(*assertion, "match_regex"), FieldName{"tests[].assert.match_regex"});
    test.assertion.maxWords = limitOf(field(*assertion, "max_words"), FieldName{"tests[].assert.max_words"});
    test.assertion.maxChars = limitOf(field(*assertion, "max_chars"), FieldName{"tests[].assert.max_chars"});
    return test;
}

std::vector<TestCase> parseTests(const Node& root, const InputMap& declared) {
    const NodePtr node = field(root, "tests");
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

std::optional<Instant> parseDate(const Node& root) {
    const NodePtr node = field(root, "updated_at");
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

    doc.author = writtenTextOf(field(*root, "author"));
    doc.goal = writtenTextOf(field(*root, "goal"));
    doc.tags = textListOf(field(*root, "tags"), FieldName{"tags"}).value_or(std::vector<std::string>{});
    doc.tribeId = writtenTextOf(field(*root, "tribe_id"));

    doc.confidentiality = parseConfidentiality(*root);
    doc.version = parseVersion(*root);
    doc.parentHash = writtenTextOf(field(*root, "parent_hash"));

    doc.inputs = parseInputs(*root);
    doc.output = parseOutput(*root);
    doc.tests = parseTests(*root, doc.inputs);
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
