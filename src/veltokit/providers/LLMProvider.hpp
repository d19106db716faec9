#pragma once

// The one interface every model back end is reached through, and its vocabulary.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/providers/LLMProviderError.hpp"

namespace velto {

// One chat message. Text fields compare by canonical equivalence.
struct LLMMessage {
    enum class Role { system, user, assistant, developer };

    Role role = Role::user;
    std::string content;  // sent unchanged: never trimmed, may be empty

    // "system", "user", "assistant", "developer".
    static std::string_view rawValue(Role role);
    // Exactly one of the four raw values, compared byte for byte ("System" is no role).
    static std::optional<Role> roleFromRawValue(std::string_view text);
    friend bool operator==(const LLMMessage& a, const LLMMessage& b);
};

// The shape of reply a caller asks for: a JSON schema (kept as unparsed text) or any JSON object.
class LLMResponseFormat {
public:
    enum class Kind { jsonSchema, jsonObject };

    static LLMResponseFormat jsonSchema(std::string name, std::string schema, bool strict);
    static LLMResponseFormat jsonObject();

    Kind kind() const noexcept { return kind_; }
    // Meaningful for jsonSchema only (empty and false for jsonObject).
    const std::string& name() const noexcept { return name_; }
    const std::string& schema() const noexcept { return schema_; }
    bool strict() const noexcept { return strict_; }

    // Same case and, for jsonSchema, canonically equal name and schema text and the same flag.
    friend bool operator==(const LLMResponseFormat& a, const LLMResponseFormat& b);

private:
    LLMResponseFormat(Kind kind, std::string name, std::string schema, bool strict)
        : kind_(kind), name_(std::move(name)), schema_(std::move(schema)), strict_(strict) {}

    Kind kind_;
    std::string name_;
    std::string schema_;
    bool strict_;
};

// The settings of one call; every field may be changed after construction.
struct LLMRequestOptions {
    std::string model;  // passed on unchanged, may be empty
    std::optional<double> temperature;
    std::optional<std::int64_t> maxTokens;
    std::optional<LLMResponseFormat> responseFormat;
    friend bool operator==(const LLMRequestOptions& a, const LLMRequestOptions& b);
};

// Token counts of one call; each is absent when the service did not report it.
struct LLMUsage {
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> totalTokens;
    friend bool operator==(const LLMUsage&, const LLMUsage&) = default;
};

// Why a service ended a reply before it was whole, as its reply marks it.
struct LLMCutReason {
    enum class Kind { tokenLimit, contentFilter, refusal, unfinished };

    Kind kind = Kind::unfinished;
    // The mark as the service wrote it, short: `finish_reason "length"`, `done false`.
    std::string detail;

    // "token_limit", "content_filter", "refusal", "unfinished".
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);
    // "The reply was cut short: the token limit was reached (finish_reason "length")"
    std::string description() const;
    friend bool operator==(const LLMCutReason&, const LLMCutReason&) = default;
};

// A provider's answer.
struct LLMResponse {
    std::string content;
    std::string model;
    std::optional<LLMUsage> usage;
    // Present when the service marked the reply as cut short (a token limit, a content
    // filter, a refusal, a reply it did not finish): `content` is then only what came.
    std::optional<LLMCutReason> cut = std::nullopt;
    friend bool operator==(const LLMResponse& a, const LLMResponse& b);
};

// A model back end. Implementations hold only their configuration, never change it, and
// serve any number of calls at once from any threads.
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    // The fixed identifier of the provider type: "openai", "anthropic", "ollama",
    // "apple-intelligence".
    virtual std::string name() const = 0;

    // One request to the back end, blocking until it answers; nothing is retried or cached.
    // Failures the provider detects are LLMProviderError. A network provider also lets the
    // JSON encoder's error through for a request it cannot encode (json::EncodeError, e.g.
    // a temperature that is not finite; nothing is sent), and the on-device provider lets
    // its model's generation errors through. A stop request on `cancellation` ends a
    // network call with a transport error.
    virtual LLMResponse run(const std::vector<LLMMessage>& messages, const LLMRequestOptions& options,
                            std::stop_token cancellation = {}) const = 0;
};

}  // namespace velto
