#include "veltokit/indexing/PromptIndex.hpp"

#include "veltokit/indexing/PromptIndexCodec.hpp"

namespace velto {

json::Json PromptIndexEntry::toJson() const {
    json::Json object = json::Json::object();
    if (author) object["author"] = *author;
    object["confidentiality"] = std::string(rawValue(confidentiality));
    if (goal) object["goal"] = *goal;
    object["has_tests"] = hasTests;
    object["id"] = id;
    object["inputs"] = json::Json(inputs);
    object["path"] = path;
    object["pulse_mode"] = pulseMode;
    object["pulse_vibe"] = pulseVibe;
    object["tags"] = json::Json(tags);
    object["title"] = title;
    if (tribeId) object["tribe_id"] = *tribeId;
    if (updatedAt) object["updated_at"] = formatIso8601(*updatedAt);
    return object;
}

PromptIndexEntry PromptIndexEntry::fromJson(const json::Json& value, const std::string& path) {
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

json::Json PromptIndex::toJson() const {
    json::Json entries = json::Json::array();
    for (const auto& entry : prompts) {
        entries.push_back(entry.toJson());
    }
    return json::Json{{"generated_at", formatIso8601(generatedAt)}, {"prompts", std::move(entries)}, {"version", version}};
}

PromptIndex PromptIndex::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptIndex index;
    index.generatedAt = reader.date("generated_at");
    index.prompts = reader.records<PromptIndexEntry>("prompts");
    index.version = reader.int64("version");
    return index;
}

std::string PromptIndex::encode(json::Style style) const {
    if (std::optional<std::string> text = index_codec::encode(*this, style)) return std::move(*text);
    return json::write(toJson(), style);
}

PromptIndex PromptIndex::decode(std::string_view text) {
    if (std::optional<PromptIndex> index = index_codec::decode(text)) return std::move(*index);
    return fromJson(json::parse(text));
}

}  // namespace velto
