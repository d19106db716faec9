/*
 * Turns run records into JSON and back, and compares them. withoutOutput builds every member but
 * the output, with the output left null. toJson then fills the output in as a value. writeRecord
 * instead hands the output text to writeWithText under the key "output", so a large reply is not
 * first stored inside a JSON value. fromJson reads each key through an ObjectReader that carries
 * the path used in its errors. Equality compares texts by canonical equivalence rather than by
 * their bytes.
 */
#include "veltokit/providers/LLMProviderCodec.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunRecord.hpp"

#include <algorithm>

namespace velto {

namespace {

// Every member of the record's JSON but "output", which is null.
json::Json withoutOutput(const RunRecord& record) {
    // Input values may come from a command line in any encoding; a record is still written.
    json::Json inputsJson = json::Json::object();
    for (const auto& [name, value] : record.inputs) inputsJson[text::toValidUtf8(name)] = text::toValidUtf8(value);

    json::Json result = json::Json::object();
    result["duration_ms"] = record.durationMs;
    result["inputs"] = std::move(inputsJson);
    result["model"] = text::toValidUtf8(record.model);
    // The key exists from the start. toJson overwrites it with the text, and writeRecord passes
    // the text separately to writeWithText under this same key.
    result["output"] = nullptr;
    result["prompt_id"] = text::toValidUtf8(record.promptId);
    result["provider"] = text::toValidUtf8(record.provider);
    result["timestamp"] = formatIso8601(record.timestamp);
    // Written only when the reply was cut, so a record of a whole reply has exactly seven keys.
    if (record.cut) result["cut"] = json::toJson(*record.cut);
    return result;
}

}  // namespace

json::Json json::toJson(const RunRecord& record) {
    json::Json result = withoutOutput(record);
    result["output"] = text::toValidUtf8(record.output);
    return result;
}

std::string json::writeRecord(const RunRecord& record, std::string_view output) {
    const json::Json value = withoutOutput(record);
    // Only output that is not valid UTF-8 is converted, which makes a copy with U+FFFD. Valid
    // output goes to the writer as the view it came in.
    if (!text::isValidUtf8(output)) return writeWithText(value, Style::pretty, "output", text::toValidUtf8(output));
    return writeWithText(value, Style::pretty, "output", output);
}

template <>
RunRecord json::fromJson<RunRecord>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    RunRecord record;
    record.promptId = reader.string("prompt_id");
    // Read with reader.date rather than as a plain string, so a timestamp that is not an internet
    // date-time fails here.
    record.timestamp = reader.date("timestamp");
    record.provider = reader.string("provider");
    record.model = reader.string("model");
    record.durationMs = reader.int64("duration_ms");
    const json::Json& inputsJson = reader.object("inputs");
    const std::string inputsPath = reader.pathOf("inputs");
    for (const auto& [name, element] : inputsJson.items()) {
        // With insert_or_assign, a name that falls on a key already in the map replaces its value
        // instead of failing. Each value's error path is the "inputs" path with the name appended.
        record.inputs.insert_or_assign(name, json::asString(element, json::pathAppending(inputsPath, name)));
    }
    record.output = reader.string("output");
    // find gives null when "cut" is absent, so the record keeps nullopt and older records still
    // read.
    if (const json::Json* cut = reader.find("cut")) record.cut = json::fromJson<LLMCutReason>(*cut, reader.pathOf("cut"));
    return record;
}

bool operator==(const RunRecord& a, const RunRecord& b) {
    const auto sameInputs = [&] {
        // The four-iterator form of std::equal also compares counts, so maps of different sizes
        // are unequal. Entries pair up in the maps' own order, which is the same for both because
        // they are the same map type.
        return std::equal(a.inputs.begin(), a.inputs.end(), b.inputs.begin(), b.inputs.end(),
                          [](const auto& x, const auto& y) {
                              return text::canonicalEquals(x.first, y.first) &&
                                     text::canonicalEquals(x.second, y.second);
                          });
    };
    return text::canonicalEquals(a.promptId, b.promptId) && a.timestamp == b.timestamp &&
           text::canonicalEquals(a.provider, b.provider) && text::canonicalEquals(a.model, b.model) &&
           a.durationMs == b.durationMs && sameInputs() && text::canonicalEquals(a.output, b.output) &&
           a.cut == b.cut;
}

}  // namespace velto
