/*
 * Converts the prompt index and its entries to and from JSON. encode and decode first try
 * index_codec's direct path; when it declines, they fall back to a general Json tree, checked
 * against promptIndexShape and built through the fromJson specialisations. Any decode error from
 * either path becomes a damaged-index error. checkVersion is a separate step that refuses every
 * version but currentVersion.
 */
#include "veltokit/indexing/PromptIndex.hpp"

#include "veltokit/indexing/PromptIndexCodec.hpp"

namespace velto {

// Keys are set in name order, matching promptIndexEntryShape. An empty optional leaves its key out
// rather than writing null, and updatedAt is written as ISO 8601 text.
json::Json json::toJson(const PromptIndexEntry& entry) {
    json::Json object = json::Json::object();
    if (entry.author) object["author"] = *entry.author;
    object["confidentiality"] = std::string(rawValue(entry.confidentiality));
    if (entry.goal) object["goal"] = *entry.goal;
    object["has_tests"] = entry.hasTests;
    object["id"] = entry.id;
    object["inputs"] = json::Json(entry.inputs);
    object["path"] = entry.path;
    object["pulse_mode"] = entry.pulseMode;
    object["pulse_vibe"] = entry.pulseVibe;
    object["tags"] = json::Json(entry.tags);
    object["title"] = entry.title;
    if (entry.tribeId) object["tribe_id"] = *entry.tribeId;
    if (entry.updatedAt) object["updated_at"] = formatIso8601(*entry.updatedAt);
    return object;
}

// A confidentiality text that confidentialityFromRawValue does not know fails the decode, naming
// that field's path, instead of falling back to a default level.
template <>
PromptIndexEntry json::fromJson<PromptIndexEntry>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptIndexEntry entry;
    entry.author = reader.optionalString("author");
    const std::string confidentiality = reader.string("confidentiality");
    if (auto known = confidentialityFromRawValue(confidentiality)) {
        entry.confidentiality = *known;
    } else {
        throw json::DecodeError::invalidRawValue(reader.pathOf("confidentiality"), "Confidentiality", confidentiality);
    }
    entry.goal = reader.optionalString("goal");
    entry.hasTests = reader.boolean("has_tests");
    entry.id = reader.string("id");
    entry.inputs = reader.stringArray("inputs");
    entry.path = reader.string("path");
    entry.pulseMode = reader.string("pulse_mode");
    entry.pulseVibe = reader.string("pulse_vibe");
    entry.tags = reader.stringArray("tags");
    entry.title = reader.string("title");
    entry.tribeId = reader.optionalString("tribe_id");
    entry.updatedAt = reader.optionalDate("updated_at");
    return entry;
}

// Required keys are the ones toJson always writes; the optional ones are those it may leave out.
// updated_at is only a string here; optionalDate checks that it is a date.
const json::Shape& json::promptIndexEntryShape() {
    using json::Shape;
    static const Shape shape = Shape::object({
        Shape::optional("author", Shape::string()),
        Shape::required("confidentiality", Shape::string()),
        Shape::optional("goal", Shape::string()),
        Shape::required("has_tests", Shape::boolean()),
        Shape::required("id", Shape::string()),
        Shape::required("inputs", Shape::array(Shape::string())),
        Shape::required("path", Shape::string()),
        Shape::required("pulse_mode", Shape::string()),
        Shape::required("pulse_vibe", Shape::string()),
        Shape::required("tags", Shape::array(Shape::string())),
        Shape::required("title", Shape::string()),
        Shape::optional("tribe_id", Shape::string()),
        Shape::optional("updated_at", Shape::string()),
    });
    return shape;
}

// Only generated_at, prompts and version are written; each entry goes through the entry overload
// above.
json::Json json::toJson(const PromptIndex& index) {
    json::Json entries = json::Json::array();
    for (const auto& entry : index.prompts) {
        entries.push_back(json::toJson(entry));
    }
    return json::Json{{"generated_at", formatIso8601(index.generatedAt)},
                      {"prompts", std::move(entries)},
                      {"version", index.version}};
}

// records decodes each element of "prompts" through fromJson<PromptIndexEntry>, so an entry's
// error carries its place in the array.
template <>
PromptIndex json::fromJson<PromptIndex>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptIndex index;
    index.generatedAt = reader.date("generated_at");
    index.prompts = reader.records<PromptIndexEntry>("prompts");
    index.version = reader.int64("version");
    return index;
}

const json::Shape& json::promptIndexShape() {
    using json::Shape;
    static const Shape shape = Shape::object({
        Shape::required("generated_at", Shape::string()),
        Shape::required("prompts", Shape::array(promptIndexEntryShape())),
        Shape::required("version", Shape::integer()),
    });
    return shape;
}

// A nullopt from index_codec::encode means the fast writer does not take this index; the general
// writer then produces the text from a Json tree.
std::string PromptIndex::encode(json::Style style) const {
    if (std::optional<std::string> text = index_codec::encode(*this, style)) return std::move(*text);
    return json::write(json::toJson(*this), style);
}

// Twice the text's size plus 64 MiB; for example, a 10 MiB text gives 20 + 64 = 84 MiB.
std::size_t PromptIndex::maxBuilt(std::size_t textSize) { return 2 * textSize + (std::size_t{64} << 20); }

// Both paths are charged index_codec::readingCharge of the text's size, so either decoder works
// under the same limit for a given text.
PromptIndex PromptIndex::decode(std::string_view text) {
    try {
        if (std::optional<PromptIndex> index = index_codec::decode(text, index_codec::readingCharge(text.size()))) {
            return std::move(*index);
        }
        // Whatever else the text holds is read through, never built.
        return json::fromJson<PromptIndex>(
            json::parse(text, json::promptIndexShape(), index_codec::readingCharge(text.size())));
    } catch (const json::DecodeError& error) {
        // The caller sees one damaged-index error whether the fast decoder or the general parser
        // failed.
        throw index_codec::damaged(error);
    }
}

// An older or a newer version alike is refused; the error carries damagedIndexMessage.
void PromptIndex::checkVersion(std::int64_t version) {
    if (version == currentVersion) return;
    throw json::DecodeError::versionMismatch(currentVersion, version).within(damagedIndexMessage);
}

}  // namespace velto
