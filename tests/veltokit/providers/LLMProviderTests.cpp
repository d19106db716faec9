#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/foundation/Json.hpp"
#include "veltokit/providers/LLMProvider.hpp"
#include "veltokit/providers/LLMProviderCodec.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto {
namespace {

using Role = LLMMessage::Role;

TEST(LLMProviderError, DescriptionIsThePrefixFollowedByTheMessageUnchanged) {
    struct Case {
        LLMProviderError error;
        const char* description;
    };
    for (const Case& c : std::vector<Case>{
             {LLMProviderError::missingAPIKey("Set OPENAI_API_KEY or pass --api-key."),
              "Missing API key. Set OPENAI_API_KEY or pass --api-key."},
             {LLMProviderError::invalidResponse("Missing choices"), "Invalid provider response: Missing choices"},
             {LLMProviderError::apiError("HTTP 500"), "Provider error: HTTP 500"},
             {LLMProviderError::transportError(""), "Network error: "},
             {LLMProviderError::apiError("  padded \n"), "Provider error:   padded \n"},
         }) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_STREQ(c.error.what(), c.description);
    }
    EXPECT_EQ(LLMProviderError::transportError("").detail(), "");
    EXPECT_EQ(LLMProviderError::apiError("HTTP 500").detail(), "HTTP 500");
}

TEST(LLMProviderError, WithDetailKeepsTheCase) {
    for (const LLMProviderError& error :
         {LLMProviderError::missingAPIKey("a"), LLMProviderError::invalidResponse("a"), LLMProviderError::apiError("a"),
          LLMProviderError::transportError("a")}) {
        const LLMProviderError changed = error.withDetail("b");
        EXPECT_EQ(changed.kind(), error.kind());
        EXPECT_EQ(changed.detail(), "b");
        EXPECT_EQ(changed.errorDescription(), error.errorDescription().substr(0, error.errorDescription().size() - 1) + "b");
    }
}

TEST(LLMProviderError, EqualByCaseAndMessage) {
    EXPECT_EQ(LLMProviderError::apiError("x"), LLMProviderError::apiError("x"));
    EXPECT_NE(LLMProviderError::apiError("x"), LLMProviderError::invalidResponse("x"));
    EXPECT_NE(LLMProviderError::apiError("x"), LLMProviderError::apiError("y"));
    // Canonically equivalent messages are equal.
    EXPECT_EQ(LLMProviderError::apiError("caf\xC3\xA9"), LLMProviderError::apiError("cafe\xCC\x81"));
}

TEST(LLMMessage, RolesParseExactly) {
    EXPECT_EQ(LLMMessage::roleFromRawValue("system"), Role::system);
    EXPECT_EQ(LLMMessage::roleFromRawValue("user"), Role::user);
    EXPECT_EQ(LLMMessage::roleFromRawValue("assistant"), Role::assistant);
    EXPECT_EQ(LLMMessage::roleFromRawValue("developer"), Role::developer);
    for (const char* text : {"System", "USER", " user", "tool", ""}) {
        EXPECT_FALSE(LLMMessage::roleFromRawValue(text).has_value()) << text;
    }
}

TEST(LLMMessage, JsonFormBothWays) {
    const LLMMessage message{Role::developer, " keep / me "};
    EXPECT_EQ(json::write(json::toJson(message)), R"({"content":" keep \/ me ","role":"developer"})");
    EXPECT_EQ(json::fromJson<LLMMessage>(json::toJson(message)), message);
    EXPECT_EQ(json::fromJson<LLMMessage>(json::parse(R"({"role":"user","content":"","extra":1})")),
              (LLMMessage{Role::user, ""}));

    for (const char* bad : {R"({"role":"tool","content":"x"})", R"({"role":"System","content":"x"})",
                            R"({"content":"x"})", R"({"role":"user"})", R"({"role":"user","content":null})",
                            R"({"role":"user","content":3})", R"(["user","x"])"}) {
        EXPECT_THROW(json::fromJson<LLMMessage>(json::parse(bad)), json::DecodeError) << bad;
    }
}

TEST(LLMUsage, WritesOnlyPresentCountsAndAnEmptyObjectWhenNone) {
    EXPECT_EQ(json::write(json::toJson(LLMUsage{})), "{}");
    EXPECT_EQ(json::fromJson<LLMUsage>(json::parse("{}")), LLMUsage{});
    const LLMUsage partial{12, std::nullopt, std::nullopt};
    EXPECT_EQ(json::write(json::toJson(partial)), R"({"promptTokens":12})");
    const LLMUsage full{7, 5, 12};
    EXPECT_EQ(json::write(json::toJson(full)), R"({"completionTokens":5,"promptTokens":7,"totalTokens":12})");
    EXPECT_EQ(json::fromJson<LLMUsage>(json::toJson(full)), full);
    EXPECT_EQ(json::fromJson<LLMUsage>(json::parse(R"({"promptTokens":null,"other":"x"})")), LLMUsage{});
    EXPECT_THROW(json::fromJson<LLMUsage>(json::parse(R"({"promptTokens":"7"})")), json::DecodeError);
    EXPECT_THROW(json::fromJson<LLMUsage>(json::parse(R"({"promptTokens":7.5})")), json::DecodeError);
}

TEST(LLMResponse, UsageKeyOnlyWhenPresent) {
    const LLMResponse bare{"Hi", "gpt-4o-mini", std::nullopt};
    EXPECT_EQ(json::write(json::toJson(bare)), R"({"content":"Hi","model":"gpt-4o-mini"})");
    const LLMResponse empty{"Hi", "m", LLMUsage{}};
    EXPECT_EQ(json::write(json::toJson(empty)), R"({"content":"Hi","model":"m","usage":{}})");
    EXPECT_EQ(json::fromJson<LLMResponse>(json::toJson(empty)), empty);
    EXPECT_EQ(json::fromJson<LLMResponse>(json::toJson(bare)), bare);
    EXPECT_NE(json::fromJson<LLMResponse>(json::toJson(empty)), bare);
    EXPECT_THROW(json::fromJson<LLMResponse>(json::parse(R"({"content":"Hi"})")), json::DecodeError);
}

// A cut reply keeps its mark through its JSON form; one without a mark reads as before.
TEST(LLMResponse, CutKeyOnlyWhenCutAndReadBack) {
    const LLMResponse cut{"Half", "m", std::nullopt, LLMCutReason{LLMCutReason::Kind::tokenLimit, R"(finish_reason "length")"}};
    EXPECT_EQ(json::write(json::toJson(cut)),
              R"({"content":"Half","cut":{"detail":"finish_reason \"length\"","message":"The reply was cut short: )"
              R"x(the token limit was reached (finish_reason \"length\")","reason":"token_limit"},"model":"m"})x");
    EXPECT_EQ(json::fromJson<LLMResponse>(json::toJson(cut)), cut);
    EXPECT_NE(json::fromJson<LLMResponse>(json::toJson(cut)), (LLMResponse{"Half", "m", std::nullopt}));
    EXPECT_EQ(json::fromJson<LLMCutReason>(json::parse(R"({"reason":"refusal"})")),
              (LLMCutReason{LLMCutReason::Kind::refusal, ""}));
    for (const char* bad : {R"({"reason":"Refusal"})", R"({"detail":"x"})", R"({"reason":1})"}) {
        EXPECT_THROW(json::fromJson<LLMCutReason>(json::parse(bad)), json::DecodeError) << bad;
    }
}

TEST(LLMResponseFormat, EqualByCaseNameSchemaAndStrict) {
    using F = LLMResponseFormat;
    EXPECT_EQ(F::jsonObject(), F::jsonObject());
    EXPECT_EQ(F::jsonSchema("n", "{}", true), F::jsonSchema("n", "{}", true));
    EXPECT_NE(F::jsonSchema("n", "{}", true), F::jsonSchema("n", "{}", false));
    EXPECT_NE(F::jsonSchema("n", "{}", true), F::jsonSchema("m", "{}", true));
    EXPECT_NE(F::jsonSchema("n", "{}", true), F::jsonSchema("n", "[]", true));
    EXPECT_NE(F::jsonSchema("", "", false), F::jsonObject());
}

TEST(LLMRequestOptions, FieldsCanChangeAndTakePartInEquality) {
    LLMRequestOptions a{"m", std::nullopt, std::nullopt, std::nullopt};
    LLMRequestOptions b = a;
    EXPECT_EQ(a, b);
    b.maxTokens = 0;
    EXPECT_NE(a, b);
    b.maxTokens.reset();
    b.responseFormat = LLMResponseFormat::jsonObject();
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velto
