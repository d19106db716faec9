/*
 * Tests the step that asks a language model for a plan of prompt variables and metadata, then
 * composes a Promptfile from the prompt and that plan. The first tests pin the fixed texts byte
 * for byte: the system message, the JSON schema and the user prompt. The next ones check how a raw
 * reply is cut down to one JSON object, and when a provider failure drops the response format. The
 * generateVeltoFile tests queue replies and failures on a FakeProvider and inspect its recorded
 * calls. They show at most two attempts, the retry line on the second, and which errors escape
 * instead of yielding a composed file of fallbacks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/newprompt/ScaffoldPlanRequest.hpp"
#include "support/FakeProvider.hpp"
#include "support/PeakMemory.hpp"
#include "veltokit/foundation/HttpClient.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/providers/LLMProviderError.hpp"

namespace velto::app::newprompt {
namespace {

using velto::testing::FakeProvider;

// Puts a line feed between lines but none after the last, so {"a", "", "b"} gives "a\n\nb" and an
// empty list gives an empty string.
std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// Runs the whole step against `fake`, with the factory's model "test-model".
std::string generate(const std::shared_ptr<FakeProvider>& fake, std::string_view rawPrompt = "Summarise this text.",
                     std::string_view titleHint = "", Confidentiality confidentiality = Confidentiality::low) {
    // The factory leaves temperature, token limit and format unset, so the calls recorded here
    // show the step's own defaults; the confidentiality is handed over as a callable, which lets
    // tests see whether and when it is read.
    return generateVeltoFile([fake] { return ScaffoldProvider{fake, LLMRequestOptions{"test-model", {}, {}, {}}}; },
                             rawPrompt, titleHint, [confidentiality] { return confidentiality; });
}

// Parses composed content back into a document; the path only labels the document being parsed.
PromptDocument parsed(const std::string& content) { return PromptfileParser().parse(content, "/w/new.velto.md"); }

const LLMResponseFormat& schemaFormat() {
    // Built once as a function-local static and compared by equality with the format each recorded
    // call carried.
    static const LLMResponseFormat format =
        LLMResponseFormat::jsonSchema("prompt_scaffold_plan", scaffoldPlanSchema(), true);
    return format;
}

TEST(ScaffoldPlanTexts, SystemMessageIsTheTenRulesLines) {
    const std::string expected = joinLines({
        "You extract prompt-variable candidates for Velto.",
        "",
        "Rules:",
        "- Return JSON only. No markdown, no prose.",
        "- Preserve-first extraction: only propose variables for concrete literals already present in the raw "
        "prompt.",
        "- Never invent values not found in the raw prompt.",
        "- Prefer 0-2 variables for instruction-heavy prompts.",
        "- For each variable, include the exact literal text from the prompt.",
        "- Use replacement `first` by default unless replacing every repeated occurrence is clearly intended.",
        "- Keep metadata minimal-safe. Avoid speculative fields.",
    });
    // Equality pins every character; a one-character change to a rule line fails here.
    EXPECT_EQ(scaffoldSystemMessage, expected);
    // The length is also pinned in grapheme clusters, 540, next to the equality check.
    EXPECT_EQ(text::graphemeCount(scaffoldSystemMessage), 540u);
}

TEST(ScaffoldPlanTexts, SchemaIsTheThirtyFourLinesAndValidJson) {
    const std::string expected = joinLines({
        R"({)",
        R"(  "type": "object",)",
        R"(  "additionalProperties": false,)",
        R"(  "properties": {)",
        R"(    "title": { "type": "string" },)",
        R"(    "goal": { "type": "string" },)",
        R"(    "pulse_mode": {)",
        R"(      "type": "string",)",
        R"(      "enum": ["Strategy", "Shipping", "Marketing", "Creative", "Support", "Documentation", "Shielding", "Testing"])",
        R"(    },)",
        R"(    "pulse_vibe": { "type": "string" },)",
        R"(    "tags": {)",
        R"(      "type": "array",)",
        R"(      "items": { "type": "string" })",
        R"(    },)",
        R"(    "variables": {)",
        R"(      "type": "array",)",
        R"(      "items": {)",
        R"(        "type": "object",)",
        R"(        "additionalProperties": false,)",
        R"(        "properties": {)",
        R"(          "name": { "type": "string" },)",
        R"(          "literal": { "type": "string" },)",
        R"(          "type": { "type": "string", "enum": ["string", "text", "number", "boolean", "enum", "json"] },)",
        R"(          "required": { "type": "boolean" },)",
        R"(          "replacement": { "type": "string", "enum": ["first", "all"] },)",
        R"(          "description": { "type": "string" })",
        R"(        },)",
        R"(        "required": ["name", "literal"])",
        R"(      })",
        R"(    })",
        R"(  },)",
        R"(  "required": ["variables"])",
        R"(})",
    });
    EXPECT_EQ(scaffoldPlanSchema(), expected);
    EXPECT_EQ(text::graphemeCount(scaffoldPlanSchema()), 1028u);
    // The schema text is sent as a schema, so besides matching the expected lines it must parse as
    // JSON.
    EXPECT_TRUE(json::isValid(scaffoldPlanSchema()));
}

TEST(ScaffoldPlanTexts, UserMessageIsRetryLineFixedBlockTitleLineAndPrompt) {
    // From the line feed that ends the retry line through the one that ends the empty line
    // after the constraints.
    const std::string fixedBlock = "\n" +
                                   joinLines({
                                       R"(Return one JSON object matching this schema:)",
                                       R"({)",
                                       R"(  "title": "optional string",)",
                                       R"(  "goal": "optional string",)",
                                       R"(  "pulse_mode": "optional one of Strategy|Shipping|Marketing|Creative|Support|Documentation|Shielding|Testing",)",
                                       R"(  "pulse_vibe": "optional kebab-case slug",)",
                                       R"(  "tags": ["optional", "short", "tags"],)",
                                       R"(  "variables": [)",
                                       R"(    {)",
                                       R"(      "name": "snake_case",)",
                                       R"(      "literal": "exact text from prompt",)",
                                       R"(      "type": "string|text|number|boolean|enum|json",)",
                                       R"(      "required": false,)",
                                       R"(      "replacement": "first|all",)",
                                       R"(      "description": "optional short description")",
                                       R"(    })",
                                       R"(  ])",
                                       R"(})",
                                       R"()",
                                       R"(Constraints:)",
                                       R"(- If uncertain, use an empty variables array.)",
                                       R"(- If variables is empty, still provide a concise goal and 2-4 tags.)",
                                       R"(- Do not include fields outside the schema.)",
                                       R"(- literals must be exact substrings copied from raw prompt.)",
                                       R"(- Keep goal and tags conservative.)",
                                   }) +
                                   "\n\n";
    // A guard on the expected text itself: if the block were mistyped, the comparisons below would
    // fail for the wrong reason.
    ASSERT_EQ(text::graphemeCount(fixedBlock), 841u);

    // Attempt 0 has an empty retry line, so the prompt starts straight with the block's leading
    // line feed; an empty hint gives the "No explicit title hint" line.
    const std::string first = buildExtractionUserPrompt("Line one\nLine two", "", 0);
    EXPECT_EQ(first, fixedBlock + "No explicit title hint was provided.\n\nRaw prompt:\nLine one\nLine two");

    // Attempt 1 puts the IMPORTANT line before the block, and the hint is put between quotes as it
    // stands, its own quotes not escaped.
    const std::string retry = buildExtractionUserPrompt("P", "Weekly \"Report\"", 1);
    EXPECT_EQ(retry, "IMPORTANT: previous output was invalid. Respond with valid JSON only." + fixedBlock +
                         "Use this title hint when relevant: \"Weekly \"Report\"\".\n\nRaw prompt:\nP");
}

TEST(ScaffoldReplyCleaning, FencesAndSpaceComeOff) {
    struct Case {
        std::string_view reply;
        std::string_view cleaned;
    };
    // Cases show the rules: surrounding white space is trimmed, an opening fence with or without a
    // language tag goes only when a line feed follows it, a closing fence goes even after a space,
    // and a lone fence leaves nothing.
    const Case cases[] = {
        {"  {\"a\": 1}\n", "{\"a\": 1}"},
        {"```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
        {"\n```\n{}\n```\n\n", "{}"},
        {"```{}```", "```{}"},             // no line feed: the opening fence stays
        {"{} ```", "{}"},
        {"```", ""},
        {"`\u0301``json\n{}", "`\u0301``json\n{}"},  // a backtick with a mark is no fence
    };
    // The reply is streamed only when a case fails, to name the failing input.
    for (const Case& c : cases) EXPECT_EQ(cleanModelReply(c.reply), c.cleaned) << c.reply;
}

TEST(ExtractFirstJSONObject, FindsTheFirstCompleteTopLevelObject) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> object;
    };
    // The scan tracks brace depth and string state: braces inside strings are ignored, an escaped
    // quote does not end a string, and the first object that closes at depth zero is returned even
    // if more follow.
    const Case cases[] = {
        {"", std::nullopt},
        {"no object here", std::nullopt},
        {"Here you go: {\"a\": {\"b\": 1}} Hope it helps {\"c\": 2}", "{\"a\": {\"b\": 1}}"},
        {R"(Plan: {"goal": "Fill {{name}} and }} in", "x": 1} done)", R"({"goal": "Fill {{name}} and }} in", "x": 1})"},
        {R"({"goal": "say \"}\" and \\", "y": "{"} tail)", R"({"goal": "say \"}\" and \\", "y": "{"})"},
        {"oops } {\"variables\": []}", std::nullopt},  // depth -1 when the object opens
        {"{\"a\": 1", std::nullopt},
        {"\\{\"a\": 1}", "{\"a\": 1}"},  // a backslash outside strings changes nothing
        {"[{\"a\": 1}]", "{\"a\": 1}"},  // brackets are not counted
        {"\"\u0301 {\"a\": 1}", "{\"a\": 1}"},  // a quote carrying a mark starts no string
        {"{\"é\u0301\": \"ü\"} x", "{\"é\u0301\": \"ü\"}"},
    };
    for (const Case& c : cases) {
        const auto found = extractFirstJSONObject(c.text);
        if (c.object) {
            ASSERT_TRUE(found.has_value()) << c.text;
            EXPECT_EQ(*found, *c.object);
        } else {
            // A failure message is built only when the expectation fails, so *found is read only
            // when found holds a value.
            EXPECT_FALSE(found.has_value()) << c.text << " gave " << *found;
        }
    }

    // A reply of megabytes is looked through in place, never as a list of its characters,
    // which took some fifty times its size.
    const std::string reply = std::string(2u << 20, 'x') + "{\"a\": 1}";
    std::optional<std::string> found;
    // Measures how much the resident peak grows while the lambda runs; only the extraction happens
    // inside it.
    const std::size_t growth = velto::testing::residentPeakGrowth([&] { found = extractFirstJSONObject(reply); });
    EXPECT_EQ(found, "{\"a\": 1}");
    // 16u << 20 is 16 MiB, under eight times the 2 MiB input.
    EXPECT_LT(growth, 16u << 20);
}

TEST(ShouldDisableResponseFormat, OnlyFailuresThatNameTheFormat) {
    struct Case {
        LLMProviderError error;
        bool disable;
    };
    // The cases show that case is ignored and that both API and invalid-response errors count when
    // the message names the format or schema or says unsupported; a timeout and a bare HTTP status
    // do not.
    const Case cases[] = {
        {LLMProviderError::apiError("Unknown parameter: 'Response_Format'."), true},
        {LLMProviderError::apiError("Invalid schema for JSON_SCHEMA"), true},
        {LLMProviderError::apiError("This model is UNSUPPORTED here"), true},
        {LLMProviderError::invalidResponse("Invalid Format of reply"), true},
        {LLMProviderError::transportError("The request timed out."), false},
        {LLMProviderError::apiError("HTTP 500"), false},
    };
    // what() labels the failing case.
    for (const Case& c : cases) EXPECT_EQ(shouldDisableResponseFormat(c.error), c.disable) << c.error.what();
}

TEST(GenerateVeltoFile, FirstRequestCarriesBothMessagesAndTheSchemaFormat) {
    auto fake = std::make_shared<FakeProvider>();
    fake->reply(R"({"title": "Code Review", "pulse_vibe": "code-review", "variables": []})");

    // Leading spaces and trailing blank lines around the prompt, and a hint of only white space.
    const std::string content = generate(fake, "  Review the diff.\n  Be strict.\n\n", "  \n ");

    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].messages.size(), 2u);
    EXPECT_EQ(calls[0].messages[0].role, LLMMessage::Role::system);
    EXPECT_EQ(calls[0].messages[0].content, scaffoldSystemMessage);
    EXPECT_EQ(calls[0].messages[1].role, LLMMessage::Role::user);
    // The prompt trimmed, inner line breaks kept; a blank hint is no hint.
    EXPECT_EQ(calls[0].messages[1].content, buildExtractionUserPrompt("Review the diff.\n  Be strict.", "", 0));
    // With the factory's options unset: temperature 0.1, token limit 1200 and the strict schema
    // format.
    EXPECT_EQ(calls[0].options, (LLMRequestOptions{"test-model", 0.1, 1200, schemaFormat()}));

    const PromptDocument document = parsed(content);
    EXPECT_EQ(document.pulseVibe, "code-review");
    EXPECT_EQ(document.title, "Code Review");
}

TEST(GenerateVeltoFile, AFactoryTokenLimitWinsOverTheDefault) {
    auto fake = std::make_shared<FakeProvider>();
    fake->reply("{}");
    // The factory asks for temperature 0.9 and 300 tokens.
    generateVeltoFile([fake] { return ScaffoldProvider{fake, LLMRequestOptions{"m", 0.9, 300, {}}}; }, "P", "",
                      [] { return Confidentiality::low; });
    ASSERT_EQ(fake->callCount(), 1u);
    // The temperature is forced to 0.1, but the factory's 300 tokens replace the default 1200.
    EXPECT_EQ(fake->calls()[0].options, (LLMRequestOptions{"m", 0.1, 300, schemaFormat()}));
}

TEST(GenerateVeltoFile, EmptyObjectIsAnEmptyPlanWithoutRetry) {
    auto fake = std::make_shared<FakeProvider>();
    fake->reply("{}");
    // An empty object is a valid plan with no variables: a single call, and the body is the prompt
    // unchanged.
    const PromptDocument document = parsed(generate(fake, "Write a haiku about autumn."));
    EXPECT_EQ(fake->callCount(), 1u);
    EXPECT_EQ(document.body, "Write a haiku about autumn.");
}

TEST(GenerateVeltoFile, FencedAndWrappedRepliesDecodeOnTheFirstAttempt) {
    // One reply is fenced; the other wraps the object in prose, with {{x}} and escaped quotes
    // inside a string that must not end the object early.
    for (std::string_view reply : {
             "```json\n{\"pulse_vibe\": \"fenced-vibe\", \"variables\": []}\n```",
             "Sure! Here is the plan: {\"pulse_vibe\": \"fenced-vibe\", \"goal\": \"Use {{x}} \\\"as is\\\"\"} Enjoy.",
         }) {
        auto fake = std::make_shared<FakeProvider>();
        fake->reply(std::string(reply));
        const PromptDocument document = parsed(generate(fake));
        EXPECT_EQ(fake->callCount(), 1u) << reply;
        EXPECT_EQ(document.pulseVibe, "fenced-vibe") << reply;
    }
}

TEST(GenerateVeltoFile, ReplyWithoutPlanRetriesWithTheSameFormatAndTheRetryLine) {
    // Each reply fails to give a plan: no object, an empty reply, a stray closing brace, a
    // variable without its literal, a type or replacement outside the schema's enums, a title that
    // is no string.
    for (std::string_view reply : {
             "I cannot help with that.",
             "",
             "oops } {\"variables\": []}",
             R"({"variables": [{"name": "lang"}]})",
             R"({"variables": [{"name": "lang", "literal": "Go", "type": "integer"}]})",
             R"({"variables": [{"name": "lang", "literal": "Go", "replacement": "every"}]})",
             R"({"title": 5})",
         }) {
        auto fake = std::make_shared<FakeProvider>();
        fake->reply(std::string(reply));
        fake->reply(R"({"pulse_vibe": "second-try"})");
        const PromptDocument document = parsed(generate(fake, "Explain Go channels."));
        const auto calls = fake->calls();
        ASSERT_EQ(calls.size(), 2u) << reply;
        // The second attempt keeps the schema format, since none of these were provider failures.
        EXPECT_EQ(calls[1].options.responseFormat, schemaFormat()) << reply;
        EXPECT_EQ(calls[1].messages[1].content, buildExtractionUserPrompt("Explain Go channels.", "", 1));
        EXPECT_EQ(document.pulseVibe, "second-try") << reply;
    }
}

// A plan the provider cut short counts as no plan, although what came decodes.
TEST(GenerateVeltoFile, APlanCutShortIsRetried) {
    auto fake = std::make_shared<FakeProvider>();
    // The text decodes to a plan, but the cut reason marks it as stopped at the token limit.
    fake->reply(LLMResponse{R"({"pulse_vibe": "cut"})", "m", std::nullopt,
                            LLMCutReason{LLMCutReason::Kind::tokenLimit, R"(finish_reason "length")"}});
    fake->reply(R"({"pulse_vibe": "second-try"})");
    const PromptDocument document = parsed(generate(fake, "Explain Go channels."));
    EXPECT_EQ(fake->callCount(), 2u);
    EXPECT_EQ(document.pulseVibe, "second-try");
}

TEST(GenerateVeltoFile, AFailureNamingTheFormatDropsItForTheRetryOtherFailuresKeepIt) {
    auto fake = std::make_shared<FakeProvider>();
    // The message names response_format, so the retry goes without any format but still carries
    // the retry line.
    fake->fail(LLMProviderError::apiError("Invalid parameter: 'response_format' is not supported with this model."));
    fake->reply("{}");
    generate(fake);
    auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].options.responseFormat, schemaFormat());
    EXPECT_EQ(calls[1].options.responseFormat, std::nullopt);
    EXPECT_EQ(calls[1].messages[1].content, buildExtractionUserPrompt("Summarise this text.", "", 1));

    fake = std::make_shared<FakeProvider>();
    // A transport failure does not name the format, so the retry keeps it.
    fake->fail(LLMProviderError::transportError("The network connection was lost."));
    fake->reply("{}");
    generate(fake);
    calls = fake->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].options.responseFormat, schemaFormat());
}

TEST(GenerateVeltoFile, TwoFailedAttemptsStillComposeAPromptfile) {
    auto fake = std::make_shared<FakeProvider>();
    fake->fail(LLMProviderError::apiError("HTTP 500"));
    // The second failure is not a provider error at all, yet it too ends in composing instead of
    // escaping.
    fake->fail(std::runtime_error("not a provider error"));
    // Never consumed: a call count of two shows the step stops after two attempts.
    fake->reply("never asked");
    const PromptDocument document = parsed(generate(fake, "Translate 3 sentences into French.", "My Title"));
    EXPECT_EQ(fake->callCount(), 2u);
    // With no plan, the title comes from the hint and a pulse vibe is still filled in.
    EXPECT_EQ(document.title, "My Title");
    EXPECT_FALSE(document.pulseVibe.empty());
}

TEST(GenerateVeltoFile, TheFactoryErrorIsTheOnlyOneThatEscapesAndComesFirst) {
    auto fake = std::make_shared<FakeProvider>();
    bool confidentialityRead = false;
    try {
        generateVeltoFile(
            []() -> ScaffoldProvider {
                // The factory runs before any request, so its error ends the step before the
                // provider is asked.
                throw LLMProviderError::missingAPIKey("OpenAI API key not set. Add it in Settings.");
            },
            "P", "", [&] {
                confidentialityRead = true;
                return Confidentiality::low;
            });
        ADD_FAILURE() << "expected the factory's error";
    } catch (const LLMProviderError& error) {
        // The error's text carries a "Missing API key." prefix before the factory's message.
        EXPECT_STREQ(error.what(), "Missing API key. OpenAI API key not set. Add it in Settings.");
    }
    EXPECT_EQ(fake->callCount(), 0u);
    // The confidentiality callback was never called, so nothing was composed.
    EXPECT_FALSE(confidentialityRead);
}

// Velto quits: no Promptfile of fallbacks is made and saved on the way out.
TEST(GenerateVeltoFile, AStoppedRequestEndsTheStepWithoutASecondAttemptOrAComposition) {
    auto fake = std::make_shared<FakeProvider>();
    // The stop is requested before the call, and the fake then fails with a cancelled transport
    // failure.
    fake->fail(TransportFailure::cancelled());
    fake->reply("never asked");
    std::stop_source quit;
    quit.request_stop();
    bool confidentialityRead = false;
    EXPECT_THROW(generateVeltoFile([fake] { return ScaffoldProvider{fake, LLMRequestOptions{"m", {}, {}, {}}}; },
                                   "P", "",
                                   [&] {
                                       confidentialityRead = true;
                                       return Confidentiality::low;
                                   },
                                   quit.get_token()),
                 TransportFailure);
    // One call only: a stopped request gets no second attempt, and the failure escapes as a
    // TransportFailure.
    EXPECT_EQ(fake->callCount(), 1u);
    EXPECT_FALSE(confidentialityRead);
}

TEST(GenerateVeltoFile, ComposerOptionsTakeANewIdTheHintNowAndTheConfidentialityAfterTheModelAnswered) {
    auto fake = std::make_shared<FakeProvider>();
    Confidentiality current = Confidentiality::low;
    // Used for every call the fake gets, including the one made by generate(fake) below.
    fake->setFallback([&current](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        current = Confidentiality::high;  // the user flips the picker while the model thinks
        return LLMResponse{R"({"variables": [{"name": "language", "literal": "Python", "type": "string"}]})", "m",
                           std::nullopt};
    });
    // The window opens one second early, which also admits a stamp truncated to whole seconds.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    const std::string content =
        generateVeltoFile([fake] { return ScaffoldProvider{fake, LLMRequestOptions{"m", {}, {}, {}}}; },
                          "Review this Python code for bugs.", "  Bug Hunt \n", [&current] { return current; });
    const auto after = std::chrono::system_clock::now();

    const PromptDocument document = parsed(content);
    EXPECT_TRUE(isValidUuid(document.id));
    EXPECT_EQ(document.id, text::uppercased(document.id));
    // Two compositions in a row get different ids.
    EXPECT_NE(document.id, parsed(generate(fake)).id);
    // High, the value set during the call, shows the callback was read after the model answered,
    // not when the step began.
    EXPECT_EQ(document.confidentiality, Confidentiality::high);
    // The hint trimmed of its surrounding spaces and line feed.
    EXPECT_EQ(document.title, "Bug Hunt");
    ASSERT_TRUE(document.updatedAt.has_value());
    EXPECT_GE(*document.updatedAt, before);
    EXPECT_LE(*document.updatedAt, after);
    // The first occurrence of the literal "Python" becomes the {{language}} placeholder.
    EXPECT_EQ(document.body, "Review this {{language}} code for bugs.");
    EXPECT_EQ(document.inputKeys(), std::vector<std::string>{"language"});
    // The variables are not empty, yet two to four tags still appear in the result.
    EXPECT_GE(document.tags.size(), 2u);
    EXPECT_LE(document.tags.size(), 4u);
}

TEST(GenerateVeltoFile, AtMostSixVariablesAreKept) {
    auto fake = std::make_shared<FakeProvider>();
    std::string variables;
    std::string prompt = "Compare";
    // Eight variables, each naming a word that appears in the prompt as its literal.
    for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"}) {
        if (!variables.empty()) variables += ", ";
        variables += std::string(R"({"name": ")") + word + R"(", "literal": ")" + word + R"("})";
        prompt += std::string(" ") + word;
    }
    fake->reply(R"({"variables": [)" + variables + "]}");
    // Only six inputs survive, though all eight literals are present.
    EXPECT_EQ(parsed(generate(fake, prompt + ".")).inputs.size(), 6u);
}

}  // namespace
}  // namespace velto::app::newprompt
