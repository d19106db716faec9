/*
 * Turns the provider vocabulary's enums into raw strings and back, converts messages, usage, cut
 * reasons and responses to and from JSON, and defines equality for the types that hold text.
 * Encoding and decoding share one spelling per case: the message and cut-reason readers look up
 * the text they read through the matching FromRawValue function, which tries rawValue on every
 * case. Text fields compare with text::canonicalEquals rather than byte for byte.
 */
#include "veltokit/providers/LLMProvider.hpp"

#include <utility>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/providers/LLMProviderCodec.hpp"

namespace velto {

std::string_view LLMMessage::rawValue(Role role) {
    switch (role) {
        case Role::system: return "system";
        case Role::user: return "user";
        case Role::assistant: return "assistant";
        case Role::developer: return "developer";
    }
    // Reached only for a value outside the four enumerators, since every case above returns; such
    // a value is written as "user".
    return "user";
}

// Tries each role in turn and compares its raw value byte for byte. A new Role has to be added to
// this list as well as to rawValue, or it can be written but never read back.
std::optional<LLMMessage::Role> LLMMessage::roleFromRawValue(std::string_view text) {
    for (Role role : {Role::system, Role::user, Role::assistant, Role::developer}) {
        if (text == rawValue(role)) return role;
    }
    return std::nullopt;
}

json::Json json::toJson(const LLMMessage& message) {
    return json::Json::object(
        {{"role", std::string(LLMMessage::rawValue(message.role))}, {"content", message.content}});
}

template <>
LLMMessage json::fromJson<LLMMessage>(const json::Json& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    const std::string roleText = reader.string("role");
    const auto parsedRole = LLMMessage::roleFromRawValue(roleText);
    // The error names the role member's path and quotes the text that was read.
    if (!parsedRole) {
        throw json::DecodeError::dataCorrupted(reader.pathOf("role"),
                                               "Cannot make a message role from '" + roleText + "'");
    }
    return LLMMessage{*parsedRole, reader.string("content")};
}

bool operator==(const LLMMessage& a, const LLMMessage& b) {
    return a.role == b.role && text::canonicalEquals(a.content, b.content);
}

LLMResponseFormat LLMResponseFormat::jsonSchema(std::string name, std::string schema, bool strict) {
    return {Kind::jsonSchema, std::move(name), std::move(schema), strict};
}

LLMResponseFormat LLMResponseFormat::jsonObject() { return {Kind::jsonObject, {}, {}, false}; }

bool operator==(const LLMResponseFormat& a, const LLMResponseFormat& b) {
    if (a.kind_ != b.kind_) return false;
    // A jsonObject format always holds an empty name, an empty schema and false, so two of them
    // are equal without comparing text.
    if (a.kind_ == LLMResponseFormat::Kind::jsonObject) return true;
    return a.strict_ == b.strict_ && text::canonicalEquals(a.name_, b.name_) &&
           text::canonicalEquals(a.schema_, b.schema_);
}

bool operator==(const LLMRequestOptions& a, const LLMRequestOptions& b) {
    return text::canonicalEquals(a.model, b.model) && a.temperature == b.temperature &&
           a.maxTokens == b.maxTokens && a.responseFormat == b.responseFormat;
}

json::Json json::toJson(const LLMUsage& usage) {
    json::Json out = json::Json::object();
    // Each absent count leaves its key out, so a usage with no counts becomes an empty object.
    if (usage.promptTokens) out["promptTokens"] = *usage.promptTokens;
    if (usage.completionTokens) out["completionTokens"] = *usage.completionTokens;
    if (usage.totalTokens) out["totalTokens"] = *usage.totalTokens;
    return out;
}

template <>
LLMUsage json::fromJson<LLMUsage>(const json::Json& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    return LLMUsage{reader.optionalInt64("promptTokens"), reader.optionalInt64("completionTokens"),
                    reader.optionalInt64("totalTokens")};
}

std::string_view LLMCutReason::rawValue(Kind kind) {
    switch (kind) {
        case Kind::tokenLimit: return "token_limit";
        case Kind::contentFilter: return "content_filter";
        case Kind::refusal: return "refusal";
        case Kind::unfinished: return "unfinished";
    }
    // Reached only for a value outside the enumerators; it is written as "unfinished".
    return "unfinished";
}

std::optional<LLMCutReason::Kind> LLMCutReason::kindFromRawValue(std::string_view text) {
    for (Kind kind : {Kind::tokenLimit, Kind::contentFilter, Kind::refusal, Kind::unfinished}) {
        if (text == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

// Example: tokenLimit with detail `finish_reason "length"` gives "The reply was cut short: the
// token limit was reached (finish_reason "length")". An empty detail drops the parenthesis.
std::string LLMCutReason::description() const {
    std::string why;
    switch (kind) {
        case Kind::tokenLimit: why = "the token limit was reached"; break;
        case Kind::contentFilter: why = "the provider's content filter stopped it"; break;
        case Kind::refusal: why = "the model refused to go on"; break;
        case Kind::unfinished: why = "the server did not finish it"; break;
    }
    return "The reply was cut short: " + why + (detail.empty() ? "" : " (" + detail + ")");
}

// Detail and message pass through toValidUtf8, so bytes a service sent that are not valid UTF-8
// are not written as they came. "message" is derived from the other two and is ignored on read.
json::Json json::toJson(const LLMCutReason& cut) {
    return json::Json::object({{"reason", std::string(LLMCutReason::rawValue(cut.kind))},
                               {"detail", text::toValidUtf8(cut.detail)},
                               {"message", text::toValidUtf8(cut.description())}});
}

template <>
LLMCutReason json::fromJson<LLMCutReason>(const json::Json& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    const std::string reason = reader.string("reason");
    const auto kind = LLMCutReason::kindFromRawValue(reason);
    if (!kind) {
        throw json::DecodeError::dataCorrupted(reader.pathOf("reason"),
                                               "Cannot make a cut reason from '" + text::abbreviated(reason) + "'");
    }
    // A missing detail reads as an empty string.
    return LLMCutReason{*kind, reader.optionalString("detail").value_or("")};
}

json::Json json::toJson(const LLMResponse& response) {
    json::Json out = json::Json::object({{"content", response.content}, {"model", response.model}});
    if (response.usage) out["usage"] = json::toJson(*response.usage);
    if (response.cut) out["cut"] = json::toJson(*response.cut);
    return out;
}

template <>
LLMResponse json::fromJson<LLMResponse>(const json::Json& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    LLMResponse response{reader.string("content"), reader.string("model"), std::nullopt};
    // Usage and cut are optional, but one that is present and malformed throws with its own path.
    if (const json::Json* usage = reader.find("usage")) {
        response.usage = json::fromJson<LLMUsage>(*usage, reader.pathOf("usage"));
    }
    if (const json::Json* cut = reader.find("cut")) response.cut = json::fromJson<LLMCutReason>(*cut, reader.pathOf("cut"));
    return response;
}

bool operator==(const LLMResponse& a, const LLMResponse& b) {
    // Usage and cut use their defaulted ==, so a cut's detail compares byte for byte, unlike
    // content and model.
    return text::canonicalEquals(a.content, b.content) && text::canonicalEquals(a.model, b.model) &&
           a.usage == b.usage && a.cut == b.cut;
}

}  // namespace velto
