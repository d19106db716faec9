/*
 * Maps output formats and confidentiality levels to and from their raw strings through small
 * lookup tables, converts OutputSpec and PromptDocument to and from JSON, and compares documents.
 * Decoding goes through an ObjectReader tied to a path, so a failure names the key it came from.
 * Inputs, output and tests are handed to the InputDefinition, OutputSpec and TestCase codecs.
 * Equality compares texts under canonical equivalence, and numbers, enums and dates exactly.
 */
#include "veltokit/models/PromptDocument.hpp"
#include "veltokit/models/PromptDocumentCodec.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velto {
namespace {

// Each format appears once, so fromRaw and toRaw are inverses over these four pairs.
constexpr std::array<std::pair<OutputFormat, std::string_view>, 4> kOutputFormats = {{
    {OutputFormat::markdown, "markdown"},
    {OutputFormat::text, "text"},
    {OutputFormat::json, "json"},
    {OutputFormat::html, "html"},
}};

constexpr std::array<std::pair<Confidentiality, std::string_view>, 3> kConfidentialities = {{
    {Confidentiality::low, "low"},
    {Confidentiality::medium, "medium"},
    {Confidentiality::high, "high"},
}};

// A linear scan with an exact byte comparison that returns the first match: "json" gives
// OutputFormat::json, while "JSON" or " json" give nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<std::pair<Enum, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [value, text] : table) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

// Returns an empty view for a value not listed in the table, so callers get "" rather than a
// failure.
template <typename Enum, std::size_t N>
std::string_view toRaw(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
    for (const auto& [candidate, text] : table) {
        if (candidate == value) return text;
    }
    return {};
}

// std::equal over both ranges also returns false when the sizes differ. Keys are compared
// canonically rather than byte by byte, so stored spellings that differ but are canonically
// equivalent still match.
bool sameInputs(const InputMap& a, const InputMap& b) {
    // Both maps iterate in canonical key order, so equal maps line up pair by pair.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return text::canonicalEquals(x.first, y.first) && x.second == y.second;
    });
}

}  // namespace

std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw) { return fromRaw(kOutputFormats, raw); }
std::string_view rawValue(OutputFormat format) { return toRaw(kOutputFormats, format); }

std::optional<Confidentiality> confidentialityFromRawValue(std::string_view raw) {
    return fromRaw(kConfidentialities, raw);
}
std::string_view rawValue(Confidentiality confidentiality) { return toRaw(kConfidentialities, confidentiality); }

// ---------------------------------------------------------------------------
// OutputSpec

json::Json json::toJson(const OutputSpec& output) {
    json::Json result = json::Json::object();
    if (output.format) result["format"] = std::string(rawValue(*output.format));
    if (output.maxWords) result["max_words"] = *output.maxWords;
    if (output.maxChars) result["max_chars"] = *output.maxChars;
    return result;
}

template <>
OutputSpec json::fromJson<OutputSpec>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    OutputSpec spec;
    // A missing format leaves spec.format empty. A present but unknown string such as "Markdown"
    // throws invalidRawValue at the "format" path instead of being dropped.
    if (auto raw = reader.optionalString("format")) {
        spec.format = outputFormatFromRawValue(*raw);
        if (!spec.format) throw json::DecodeError::invalidRawValue(reader.pathOf("format"), "OutputFormat", *raw);
    }
    // The limits are taken as read, with no range check here, so zero or negative counts pass
    // through.
    spec.maxWords = reader.optionalInt64("max_words");
    spec.maxChars = reader.optionalInt64("max_chars");
    return spec;
}

// ---------------------------------------------------------------------------
// PromptDocument

std::vector<std::string> PromptDocument::inputKeys() const {
    // The canonical map already iterates in ascending scalar order.
    std::vector<std::string> keys;
    // The map holds one entry per key, so the size is exact.
    keys.reserve(inputs.size());
    for (const auto& entry : inputs) keys.push_back(entry.first);
    return keys;
}

// Walks the map in its own order, so the result is a subsequence of inputKeys(). A required input
// that has a default is still listed.
std::vector<std::string> PromptDocument::requiredInputKeys() const {
    std::vector<std::string> keys;
    for (const auto& [name, definition] : inputs) {
        if (definition.required) keys.push_back(name);
    }
    return keys;
}

json::Json json::toJson(const PromptDocument& document) {
    json::Json result = json::Json::object();
    result["id"] = document.id;
    result["promptfile"] = document.promptfileVersion;
    result["pulse_mode"] = document.pulseMode;
    result["pulse_vibe"] = document.pulseVibe;
    result["title"] = document.title;
    if (document.author) result["author"] = *document.author;
    if (document.goal) result["goal"] = *document.goal;
    result["tags"] = document.tags;
    json::Json inputsJson = json::Json::object();
    // Each input is written under the name the map stores, so equivalent spellings have already
    // been merged into one key.
    for (const auto& [name, definition] : document.inputs) inputsJson[name] = json::toJson(definition);
    result["inputs"] = std::move(inputsJson);
    if (document.output) result["output"] = json::toJson(*document.output);
    json::Json testsJson = json::Json::array();
    for (const TestCase& test : document.tests) testsJson.push_back(json::toJson(test));
    result["tests"] = std::move(testsJson);
    result["body"] = document.body;
    // Only a present date is written, through formatIso8601.
    if (document.updatedAt) result["updated_at"] = formatIso8601(*document.updatedAt);
    result["filePath"] = document.filePath;
    if (document.tribeId) result["tribe_id"] = *document.tribeId;
    // Always written, even at its default of low.
    result["confidentiality"] = std::string(rawValue(document.confidentiality));
    if (document.version) result["version"] = *document.version;
    if (document.parentHash) result["parent_hash"] = *document.parentHash;
    return result;
}

template <>
PromptDocument json::fromJson<PromptDocument>(const json::Json& value, const std::string& path) {
    // Keys are read in this sequence, and the first failing one throws, so later keys are not
    // checked.
    const json::ObjectReader reader(value, path);
    PromptDocument doc;
    doc.id = reader.string("id");
    doc.promptfileVersion = reader.int64("promptfile");
    doc.pulseMode = reader.string("pulse_mode");
    doc.pulseVibe = reader.string("pulse_vibe");
    doc.title = reader.string("title");
    doc.author = reader.optionalString("author");
    doc.goal = reader.optionalString("goal");
    doc.tags = reader.stringArray("tags");

    const json::Json& inputsJson = reader.object("inputs");
    const std::string inputsPath = reader.pathOf("inputs");
    // insert_or_assign means two JSON keys that are canonically equivalent do not fail: the one
    // met later replaces the earlier. Each definition's path is extended by its name, so its
    // errors point inside "inputs".
    for (const auto& [name, definition] : inputsJson.items()) {
        doc.inputs.insert_or_assign(name,
                                    json::fromJson<InputDefinition>(definition, json::pathAppending(inputsPath, name)));
    }

    // An absent "output" leaves doc.output empty rather than holding an empty OutputSpec.
    if (const json::Json* outputJson = reader.find("output")) {
        doc.output = json::fromJson<OutputSpec>(*outputJson, reader.pathOf("output"));
    }

    doc.tests = reader.records<TestCase>("tests");

    doc.body = reader.string("body");
    doc.updatedAt = reader.optionalDate("updated_at");
    doc.filePath = reader.string("filePath");
    doc.tribeId = reader.optionalString("tribe_id");

    // A required string that must then be exactly "low", "medium" or "high"; "High" throws
    // invalidRawValue.
    const std::string confidentiality = reader.string("confidentiality");
    const auto level = confidentialityFromRawValue(confidentiality);
    if (!level) throw json::DecodeError::invalidRawValue(reader.pathOf("confidentiality"), "Confidentiality", confidentiality);
    doc.confidentiality = *level;

    doc.version = reader.optionalString("version");
    doc.parentHash = reader.optionalString("parent_hash");
    return doc;
}

// Short-circuits on the first unequal field. Output and tests use their own operator==, and
// updatedAt compares instants, not text.
bool operator==(const PromptDocument& a, const PromptDocument& b) {
    using text::canonicalEqualLists;
    using text::canonicalEqualOptional;
    using text::canonicalEquals;
    return canonicalEquals(a.id, b.id) && a.promptfileVersion == b.promptfileVersion &&
           canonicalEquals(a.pulseMode, b.pulseMode) && canonicalEquals(a.pulseVibe, b.pulseVibe) &&
           canonicalEquals(a.title, b.title) && canonicalEqualOptional(a.author, b.author) &&
           canonicalEqualOptional(a.goal, b.goal) && canonicalEqualLists(a.tags, b.tags) &&
           sameInputs(a.inputs, b.inputs) && a.output == b.output && a.tests == b.tests &&
           canonicalEquals(a.body, b.body) && a.updatedAt == b.updatedAt &&
           canonicalEqualOptional(a.tribeId, b.tribeId) && a.confidentiality == b.confidentiality &&
           canonicalEqualOptional(a.version, b.version) && canonicalEqualOptional(a.parentHash, b.parentHash) &&
           canonicalEquals(a.filePath, b.filePath);
}

}  // namespace velto
