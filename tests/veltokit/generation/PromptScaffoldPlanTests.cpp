/*
 * Covers decoding the model's plan from JSON and the value types around it. A camelCase key is
 * read first and its snake_case twin only when the first is absent or null; in the same way
 * "variables" wins over "inputs", even when empty. Any wrong type, unknown enum text or candidate
 * without a name or literal fails the whole plan with an error naming the path of the bad value.
 * The tests also check that candidates encode only present fields and read back equal, that text
 * compares canonically, that policy raw values are exact, and that the options initialiser clamps
 * while field assignment does not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/generation/PromptScaffoldPlan.hpp"
#include "veltokit/generation/PromptScaffoldPlanCodec.hpp"

namespace velto {
namespace {

// Parses and decodes in one step; either stage can throw.
PromptScaffoldPlan decode(const std::string& text) { return json::fromJson<PromptScaffoldPlan>(json::parse(text)); }

TEST(PromptScaffoldPlanDecoding, CamelCaseKeyWinsAndSnakeCaseIsReadOnlyWhenItIsAbsentOrNull) {
    EXPECT_EQ(decode(R"({"pulseMode":"Shipping","pulse_mode":"Support"})").pulseMode, "Shipping");
    EXPECT_EQ(decode(R"({"pulseMode":null,"pulse_mode":"Support"})").pulseMode, "Support");
    EXPECT_EQ(decode(R"({"pulse_mode":"Support"})").pulseMode, "Support");
    // The snake-case key is never read, so its type does not matter.
    EXPECT_EQ(decode(R"({"pulseMode":"Shipping","pulse_mode":5})").pulseMode, "Shipping");
    EXPECT_EQ(decode(R"({"pulseVibe":"calm","pulse_vibe":{"a":1}})").pulseVibe, "calm");
    EXPECT_EQ(decode(R"({"pulseVibe":null,"pulse_vibe":"loud"})").pulseVibe, "loud");
    // Both keys null leave the field empty rather than failing.
    EXPECT_EQ(decode(R"({"pulseMode":null,"pulse_mode":null})").pulseMode, std::nullopt);
}

TEST(PromptScaffoldPlanDecoding, VariablesWinOverInputsEvenWhenEmpty) {
    // An empty "variables" array still wins, and "inputs" is ignored.
    EXPECT_TRUE(decode(R"({"variables":[],"inputs":[{"name":"a","literal":"b"}]})").variables.empty());
    // "inputs" is not read at all then, so a wrong type there is harmless.
    EXPECT_TRUE(decode(R"({"variables":[],"inputs":7})").variables.empty());

    // A null "variables" lets "inputs" be read; a missing "variables" gives the same candidates.
    const auto plan = decode(R"({"variables":null,"inputs":[{"name":"a","literal":"b"}]})");
    ASSERT_EQ(plan.variables.size(), 1u);
    const PromptVariableCandidate expected{"a", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(plan.variables[0], expected);
    EXPECT_EQ(decode(R"({"inputs":[{"name":"a","literal":"b"}]})").variables, plan.variables);
}

TEST(PromptScaffoldPlanDecoding, EmptyObjectGivesAnEmptyPlan) {
    const auto plan = decode("{}");
    EXPECT_EQ(plan.title, std::nullopt);
    EXPECT_EQ(plan.goal, std::nullopt);
    EXPECT_EQ(plan.pulseMode, std::nullopt);
    EXPECT_EQ(plan.pulseVibe, std::nullopt);
    EXPECT_EQ(plan.tags, std::nullopt);
    EXPECT_TRUE(plan.variables.empty());
    // The decoded plan equals a value-initialised one.
    EXPECT_EQ(plan, (PromptScaffoldPlan{}));
}

TEST(PromptScaffoldPlanDecoding, ReadsEveryFieldOfAFullPlan) {
    // Unknown keys at both levels are ignored, and explicit nulls in a candidate mean the same as
    // absent fields.
    const auto plan = decode(R"({
        "title": "Translate", "goal": "Translate text", "pulseMode": "Creative", "pulseVibe": "calm",
        "tags": ["a", "b"], "extra": [1, 2],
        "variables": [{"name": "Target Language", "literal": "Spanish", "type": "string", "required": false,
                       "replacement": "all", "description": "Language", "unknown": 1},
                      {"name": "n", "literal": "3", "type": null, "required": null, "replacement": null,
                       "description": null}]})");
    // Field order is title, goal, pulseMode, pulseVibe, tags, variables.
    const PromptScaffoldPlan expected{
        "Translate",
        "Translate text",
        "Creative",
        "calm",
        std::vector<std::string>{"a", "b"},
        {{"Target Language", "Spanish", InputType::string, false, PromptReplacementPolicy::all, "Language"},
         {"n", "3", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}};
    EXPECT_EQ(plan, expected);
}

TEST(PromptScaffoldPlanDecoding, AnyWrongTypeOrBadCandidateFailsTheWholePlan) {
    // The null camelCase key lets the wrong-typed snake-case key be read, so that case fails; type
    // names and policies are matched exactly ("String", "First" and "every" fail); required must
    // be a JSON boolean; one bad candidate fails the plan.
    const std::vector<std::string> failing = {
        R"([])",
        R"({"title":3})",
        R"({"goal":true})",
        R"({"tags":"a"})",
        R"({"tags":["a",1]})",
        R"({"pulseMode":1})",
        R"({"pulse_mode":{"a":1}})",
        R"({"pulseMode":null,"pulse_mode":[]})",
        R"({"pulse_vibe":2})",
        R"({"variables":{}})",
        R"({"inputs":"x"})",
        R"({"variables":[1]})",
        R"({"variables":[{"name":"a"}]})",
        R"({"variables":[{"literal":"a"}]})",
        R"({"variables":[{"name":null,"literal":"a"}]})",
        R"({"variables":[{"name":1,"literal":"a"}]})",
        R"({"variables":[{"name":"a","literal":"b","replacement":"every"}]})",
        R"({"variables":[{"name":"a","literal":"b","type":"integer"}]})",
        R"({"variables":[{"name":"a","literal":"b","type":"String"}]})",
        R"({"variables":[{"name":"a","literal":"b","required":"false"}]})",
        R"({"variables":[{"name":"a","literal":"b","required":0}]})",
        R"({"variables":[{"name":"a","literal":"b","description":5}]})",
        R"({"variables":[{"name":"a","literal":"b"},{"name":"c","literal":"d","replacement":"First"}]})",
    };
    for (const auto& text : failing) {
        EXPECT_THROW(decode(text), json::DecodeError) << text;
    }
}

TEST(PromptScaffoldPlanDecoding, ErrorsNameThePathOfTheBadValue) {
    try {
        decode(R"({"inputs":[{"name":"a","literal":"b"},{"name":"c","literal":"d","type":"integer"}]})");
        FAIL() << "decoding should fail";
    } catch (const json::DecodeError& error) {
        // The message holds the path under the key that was actually read and the index of the bad
        // candidate.
        EXPECT_EQ(error.kind(), json::DecodeErrorKind::dataCorrupted);
        EXPECT_NE(std::string(error.what()).find("inputs[1].type"), std::string::npos) << error.what();
    }
}

TEST(PromptVariableCandidate, EncodesPresentFieldsOnlyAndReadsThemBack) {
    const PromptVariableCandidate bare{"a", "b", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Absent optionals are left out and keys are written in alphabetical order.
    EXPECT_EQ(json::write(json::toJson(bare)), R"({"literal":"b","name":"a"})");
    const PromptVariableCandidate full{"n", "3", InputType::number, true, PromptReplacementPolicy::all, "Count"};
    EXPECT_EQ(json::write(json::toJson(full)),
              R"({"description":"Count","literal":"3","name":"n","replacement":"all","required":true,"type":"number"})");
    EXPECT_EQ(json::fromJson<PromptVariableCandidate>(json::toJson(full)), full);
    EXPECT_EQ(json::fromJson<PromptVariableCandidate>(json::toJson(bare)), bare);
}

TEST(PromptVariableCandidate, EqualityComparesTextsCanonically) {
    // The precomposed é and e followed by U+0301 compare equal, so names are compared after
    // canonical normalisation.
    const PromptVariableCandidate composed{"caf\u00e9", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const PromptVariableCandidate decomposed{"cafe\u0301", "x", std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt};
    EXPECT_EQ(composed, decomposed);
    auto other = composed;
    // A differing policy alone makes candidates unequal.
    other.replacement = PromptReplacementPolicy::first;
    EXPECT_FALSE(composed == other);
}

TEST(PromptReplacementPolicy, RawValuesAreExact) {
    EXPECT_EQ(replacementPolicyFromRawValue("first"), PromptReplacementPolicy::first);
    EXPECT_EQ(replacementPolicyFromRawValue("all"), PromptReplacementPolicy::all);
    // Matching is case-sensitive, and an empty string matches no policy.
    EXPECT_EQ(replacementPolicyFromRawValue("All"), std::nullopt);
    EXPECT_EQ(replacementPolicyFromRawValue(""), std::nullopt);
    EXPECT_EQ(rawValue(PromptReplacementPolicy::first), "first");
    EXPECT_EQ(rawValue(PromptReplacementPolicy::all), "all");
}

PromptScaffoldComposerOptions optionsWith(std::int64_t maxVariables, std::int64_t targetTagCount) {
    return PromptScaffoldComposerOptions("id", Confidentiality::low, Instant{}, std::nullopt, maxVariables, true,
                                         true, targetTagCount);
}

TEST(PromptScaffoldComposerOptions, InitialiserClampsBothNumbers) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> tagCounts = {
        {INT64_MIN, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {9, 4}, {INT64_MAX, 4}};
    for (const auto& [given, held] : tagCounts) {
        EXPECT_EQ(optionsWith(6, given).targetTagCount, held) << given;
    }
    // maxVariables is raised to 0 when negative and has no upper bound.
    EXPECT_EQ(optionsWith(-1, 4).maxVariables, 0);
    EXPECT_EQ(optionsWith(INT64_MIN, 4).maxVariables, 0);
    EXPECT_EQ(optionsWith(0, 4).maxVariables, 0);
    EXPECT_EQ(optionsWith(6, 4).maxVariables, 6);
    EXPECT_EQ(optionsWith(INT64_MAX, 4).maxVariables, INT64_MAX);
}

TEST(PromptScaffoldComposerOptions, FieldAssignmentDoesNotClampAndEqualityNeedsTheSameInstant) {
    auto options = optionsWith(6, 4);
    // Direct assignment bypasses the clamping, which lets tests feed the composer out-of-range
    // values.
    options.maxVariables = -5;
    options.targetTagCount = 99;
    EXPECT_EQ(options.maxVariables, -5);
    EXPECT_EQ(options.targetTagCount, 99);

    const auto a = optionsWith(6, 4);
    auto b = optionsWith(6, 4);
    EXPECT_EQ(a, b);
    // Equality includes updatedAt, down to a one-second difference.
    b.updatedAt += std::chrono::seconds(1);
    EXPECT_FALSE(a == b);
    b = optionsWith(6, 4);
    // An empty title hint is not equal to no hint.
    b.titleHint = "";
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace velto
