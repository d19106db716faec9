/*
 * Converts PromptRunResult to and from JSON and compares two results. toJson always writes the
 * five plain fields, and writes usage and cut only when present. fromJson reads them back through
 * an ObjectReader, which supplies paths for error reports, and leaves usage or cut empty when
 * their key is absent. Equality compares the four texts by canonical equivalence and everything
 * else exactly.
 */
#include "veltokit/providers/LLMProviderCodec.hpp"
#include "veltokit/run/PromptRunResult.hpp"

#include "veltokit/foundation/Text.hpp"
#include "veltokit/run/RunCodec.hpp"

namespace velto {

json::Json json::toJson(const PromptRunResult& runResult) {
    json::Json result = json::Json::object();
    result["promptId"] = runResult.promptId;
    result["output"] = runResult.output;
    result["provider"] = runResult.provider;
    result["model"] = runResult.model;
    result["durationMs"] = runResult.durationMs;
    if (runResult.usage) result["usage"] = json::toJson(*runResult.usage);
    if (runResult.cut) result["cut"] = json::toJson(*runResult.cut);
    return result;
}

template <>
PromptRunResult json::fromJson<PromptRunResult>(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptRunResult result;
    result.promptId = reader.string("promptId");
    result.output = reader.string("output");
    result.provider = reader.string("provider");
    result.model = reader.string("model");
    result.durationMs = reader.int64("durationMs");
    // A present key is decoded with the path reader.pathOf gives it, for error reports; an absent
    // key leaves the optional empty.
    if (const json::Json* usage = reader.find("usage")) {
        result.usage = json::fromJson<LLMUsage>(*usage, reader.pathOf("usage"));
    }
    if (const json::Json* cut = reader.find("cut")) result.cut = json::fromJson<LLMCutReason>(*cut, reader.pathOf("cut"));
    return result;
}

// Canonical comparison makes two results equal even when their texts differ only in Unicode
// normalization form.
bool operator==(const PromptRunResult& a, const PromptRunResult& b) {
    return text::canonicalEquals(a.promptId, b.promptId) && text::canonicalEquals(a.output, b.output) &&
           text::canonicalEquals(a.provider, b.provider) && text::canonicalEquals(a.model, b.model) &&
           a.durationMs == b.durationMs && a.usage == b.usage && a.cut == b.cut;
}

}  // namespace velto
