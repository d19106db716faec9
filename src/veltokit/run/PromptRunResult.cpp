#include "veltokit/run/PromptRunResult.hpp"

#include "veltokit/foundation/Text.hpp"

namespace velto {

json::Json PromptRunResult::toJson() const {
    json::Json result = json::Json::object();
    result["promptId"] = promptId;
    result["output"] = output;
    result["provider"] = provider;
    result["model"] = model;
    result["durationMs"] = durationMs;
    if (usage) result["usage"] = usage->toJson();
    return result;
}

PromptRunResult PromptRunResult::fromJson(const json::Json& value, const std::string& path) {
    const json::ObjectReader reader(value, path);
    PromptRunResult result;
    result.promptId = reader.string("promptId");
    result.output = reader.string("output");
    result.provider = reader.string("provider");
    result.model = reader.string("model");
    result.durationMs = reader.int64("durationMs");
    if (const json::Json* usage = reader.find("usage")) result.usage = LLMUsage::fromJson(*usage, reader.pathOf("usage"));
    return result;
}

bool operator==(const PromptRunResult& a, const PromptRunResult& b) {
    return text::canonicalEquals(a.promptId, b.promptId) && text::canonicalEquals(a.output, b.output) &&
           text::canonicalEquals(a.provider, b.provider) && text::canonicalEquals(a.model, b.model) &&
           a.durationMs == b.durationMs && a.usage == b.usage;
}

}  // namespace velto
