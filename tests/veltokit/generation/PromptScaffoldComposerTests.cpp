/*
 * Exercises the composer that turns a pasted prompt and an optional model plan into a document: a
 * front-matter block (id, pulse_mode, pulse_vibe, confidentiality, title, goal, tags, inputs,
 * updated_at), a closing "---", an empty line, then the body. The helpers build options at a fixed
 * instant, wrap plan candidates, run a fresh composer and cut the output into its body or single
 * input lines, so tests can compare either the whole text or one slice of it. Many tests parse the
 * output back with the promptfile parser to show that every written value reads back unchanged.
 * Several cases pin down when the composer gives up on substitution and returns the prompt
 * untouched, with only its existing placeholders declared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BuildKind.hpp"
#include "support/PeakMemory.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/PromptScaffoldComposer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

// Shared id for every options set, so whole outputs can be compared byte for byte; one test
// replaces it with an id that is not a UUID.
constexpr const char* kId = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

// A fixed instant keeps updated_at stable; the dereference relies on this literal always parsing.
Instant fixedTime() { return *parseInternetDateTime("2025-03-07T14:05:09Z"); }

// Low confidentiality, up to 6 variables, a target of 4 tags and both flags on; as the tests below
// show, those flags give a fallback goal and tags and turn standalone numbers into inputs. A given
// title hint is used as the title even over a plan's title.
PromptScaffoldComposerOptions appOptions(std::optional<std::string> titleHint = std::nullopt) {
    return PromptScaffoldComposerOptions(kId, Confidentiality::low, fixedTime(), std::move(titleHint), 6, true, true,
                                         4);
}

// Same limits but high confidentiality and both flags off: the output then has no goal, no
// fallback tags and no inputs for detected numbers.
PromptScaffoldComposerOptions optionsWithoutFallbacks() {
    return PromptScaffoldComposerOptions(kId, Confidentiality::high, fixedTime(), std::nullopt, 6, false, false, 4);
}

// Fields go in the order name, literal, type, required, replacement, description; only name,
// literal and the optional policy are set here.
PromptVariableCandidate candidate(std::string name, std::string literal,
                                  std::optional<PromptReplacementPolicy> replacement = std::nullopt) {
    return {std::move(name), std::move(literal), std::nullopt, std::nullopt, replacement, std::nullopt};
}

// Every metadata field of the plan stays empty, so only the candidates steer the result.
PromptScaffoldPlan planWith(std::vector<PromptVariableCandidate> variables) {
    PromptScaffoldPlan plan;
    plan.variables = std::move(variables);
    return plan;
}

std::string compose(std::string_view raw, const std::optional<PromptScaffoldPlan>& plan,
                    const PromptScaffoldComposerOptions& options) {
    return PromptScaffoldComposer().compose(raw, plan, options);
}

PromptDocument parse(const std::string& text) { return PromptfileParser().parse(text, "<test>"); }

// The text after the closing marker and its empty line.
std::string bodyOf(const std::string& text) {
    // The opening "---" sits at offset 0 with no newline before it, so the first match is the
    // closing marker. A missing marker yields an empty string, the same as an empty body.
    const std::string marker = "\n---\n\n";
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// The line of the inputs block that declares `name`.
std::string inputLine(const std::string& text, const std::string& name) {
    // Input lines are indented by two spaces; a name written in quotes (such as "on") does not
    // match this prefix.
    const std::string prefix = "\n  " + name + ": {";
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return {};
    // Skips the leading newline; when no newline follows, the length wraps to a huge value and
    // substr stops at the end of the text.
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The expected text is a fixture file; "up to 3 questions" and "2-4 actions" become three numeric
// inputs, listed by inputKeys in byte order.
TEST(PromptScaffoldComposer, WorkedExampleIsByteExact) {
    const std::string raw =
        "Reply to the customer about their refund.\n"
        "Ask up to 3 questions before you answer, then give the next 2-4 actions.";
    const std::string expected = files::readTextFile(VELTO_TEST_DATA_DIR "/scaffold/worked-example.velto.md");
    EXPECT_EQ(compose(raw, std::nullopt, appOptions()), expected);
    // Surrounding white space of the pasted prompt does not matter.
    EXPECT_EQ(compose("\n  " + raw + " \n\t", PromptScaffoldPlan{}, appOptions()), expected);

    const PromptDocument document = parse(expected);
    EXPECT_EQ(document.inputKeys(), (std::vector<std::string>{"max_actions", "max_questions", "min_actions"}));
    EXPECT_EQ(document.inputs.at("max_questions").defaultValue, AnyCodableValue::integer(3));
    EXPECT_EQ(document.updatedAt, fixedTime());
}

TEST(PromptScaffoldComposer, EmptyPromptGivesTheFallbackWithAnEmptyBody) {
    // The empty line before updated_at still appears when there are no inputs.
    const std::string expected =
        "---\n"
        "id: \"6F9619FF-8B86-4011-B42D-00C04FC964FF\"\n"
        "pulse_mode: \"Documentation\"\n"
        "pulse_vibe: \"new-prompt\"\n"
        "confidentiality: \"low\"\n"
        "title: \"New Prompt\"\n"
        "goal: \"Apply the provided prompt instructions faithfully and concisely.\"\n"
        "tags: [\"documentation\"]\n"
        "\n"
        "updated_at: \"2025-03-07T14:05:09Z\"\n"
        "---\n"
        "\n";
    EXPECT_EQ(compose("", std::nullopt, appOptions()), expected);
    // The ideographic space U+3000 is trimmed too, so blank means Unicode white space, not only
    // ASCII.
    EXPECT_EQ(compose(" \n\t\u3000 ", std::nullopt, appOptions()), expected);

    PromptScaffoldPlan plan;
    plan.title = "Plan Title";
    plan.pulseMode = "creative";
    // On a blank prompt the plan's "creative" mode comes out capitalised, the vibe is the slug of
    // the plan title, and the tags fall back to the lower-case mode.
    const std::string withPlan = compose("   ", plan, appOptions());
    EXPECT_NE(withPlan.find("\npulse_mode: \"Creative\"\n"), std::string::npos);
    EXPECT_NE(withPlan.find("\npulse_vibe: \"plan-title\"\n"), std::string::npos);
    EXPECT_NE(withPlan.find("\ntitle: \"Plan Title\"\n"), std::string::npos);
    EXPECT_NE(withPlan.find("\ntags: [\"creative\"]\n"), std::string::npos);
    // The title hint wins over the plan's title.
    EXPECT_NE(compose("", plan, appOptions("Hint")).find("\ntitle: \"Hint\"\n"), std::string::npos);
}

// The title is the prompt's first line; the vibe is its slug, lower case with punctuation dropped
// and words joined by hyphens ("Summarize the article in 3 lines." gives
// "summarize-the-article-in-3-lines"); the "3" is left as text.
TEST(PromptScaffoldComposer, WithoutPlanAndFallbacksThereIsNoGoalTagsOrInputs) {
    const std::string text = compose("Summarize the article in 3 lines.", std::nullopt, optionsWithoutFallbacks());
    EXPECT_EQ(text,
              "---\n"
              "id: \"6F9619FF-8B86-4011-B42D-00C04FC964FF\"\n"
              "pulse_mode: \"Documentation\"\n"
              "pulse_vibe: \"summarize-the-article-in-3-lines\"\n"
              "confidentiality: \"high\"\n"
              "title: \"Summarize the article in 3 lines.\"\n"
              "\n"
              "updated_at: \"2025-03-07T14:05:09Z\"\n"
              "---\n"
              "\n"
              "Summarize the article in 3 lines.");

    // Placeholders already in the prompt are declared as required inputs even with the fallbacks
    // off.
    const std::string withPlaceholder = compose("Write about {{topic}}.", std::nullopt, optionsWithoutFallbacks());
    EXPECT_EQ(inputLine(withPlaceholder, "topic"), "  topic: { type: string, required: true }");
}

// "Target Language" becomes the snake-case name target_language; with no policy only the first
// "Spanish" is replaced, and the literal becomes the default of an optional input.
TEST(PromptScaffoldComposer, PlanCandidateBecomesATypedOptionalInput) {
    auto plan = planWith({candidate("Target Language", "Spanish")});
    const std::string text = compose("Translate this text into Spanish.", plan, appOptions());
    EXPECT_EQ(bodyOf(text), "Translate this text into {{target_language}}.");
    EXPECT_EQ(inputLine(text, "target_language"),
              "  target_language: { type: string, required: false, default: \"Spanish\" }");

    // A required input loses its default, and the description is trimmed before it is written.
    plan.variables[0].required = true;
    plan.variables[0].description = "  The language to translate into ";
    const std::string required = compose("Translate this text into Spanish.", plan, appOptions());
    EXPECT_EQ(inputLine(required, "target_language"),
              "  target_language: { type: string, required: true, description: \"The language to translate into\" }");
}

// With no policy only the first "Paris" is replaced; the all policy replaces every occurrence.
TEST(PromptScaffoldComposer, FirstReplacesOneOccurrenceAndAllReplacesEvery) {
    const std::string raw = "Compare Paris with Paris.";
    EXPECT_EQ(bodyOf(compose(raw, planWith({candidate("city", "Paris")}), appOptions())),
              "Compare {{city}} with Paris.");
    EXPECT_EQ(bodyOf(compose(raw, planWith({candidate("city", "Paris", PromptReplacementPolicy::all)}), appOptions())),
              "Compare {{city}} with {{city}}.");
}

// Replacing "{{topic1}}" with "{{topic1}}" changes nothing, so the candidate is dropped and the
// whole output matches the one for no plan.
TEST(PromptScaffoldComposer, ACandidateWhoseReplacementChangesNothingIsDroppedUnderAll) {
    const std::string raw = "Write about {{topic1}} now.";
    const std::string text =
        compose(raw, planWith({candidate("topic1", "{{topic1}}", PromptReplacementPolicy::all)}), appOptions());
    EXPECT_EQ(bodyOf(text), raw);
    // Declared as a placeholder the prompt already had, not as an optional input whose
    // default is its own placeholder.
    EXPECT_EQ(inputLine(text, "topic1"), "  topic1: { type: string, required: true }");
    EXPECT_EQ(text, compose(raw, std::nullopt, appOptions()));

    // A later candidate's input still comes first.
    const std::string two = compose("Write about {{topic1}} in Paris.",
                                    planWith({candidate("topic1", "{{topic1}}", PromptReplacementPolicy::all),
                                              candidate("city", "Paris", PromptReplacementPolicy::all)}),
                                    appOptions());
    // Only the second candidate changed the text, yet its input comes before the placeholder that
    // was already in the prompt.
    EXPECT_EQ(bodyOf(two), "Write about {{topic1}} in {{city}}.");
    ASSERT_NE(two.find("\n  city: {"), std::string::npos);
    EXPECT_LT(two.find("\n  city: {"), two.find("\n  topic1: {"));
    EXPECT_EQ(inputLine(two, "topic1"), "  topic1: { type: string, required: true }");
}

// Once "New York City" is replaced, "York" no longer occurs, so the second candidate is dropped
// and declares no input.
TEST(PromptScaffoldComposer, EarlierCandidateWinsOverlappingLiterals) {
    const std::string text =
        compose("Fly to New York City.", planWith({candidate("city", "New York City"), candidate("state", "York")}),
                appOptions());
    EXPECT_EQ(bodyOf(text), "Fly to {{city}}.");
    EXPECT_EQ(inputLine(text, "state"), "");
}

// Candidates come first, then existing placeholders in order of first appearance; "{{ audience }}"
// with inner spaces is read as audience.
TEST(PromptScaffoldComposer, ExistingPlaceholdersFollowTheCandidatesInOrderOfAppearance) {
    const std::string text = compose("Write about {{topic}} and {{ audience }} in Paris, then {{topic}} again.",
                                     planWith({candidate("city", "Paris")}), appOptions());
    const std::size_t city = text.find("\n  city: {");
    const std::size_t topic = text.find("\n  topic: {");
    const std::size_t audience = text.find("\n  audience: {");
    ASSERT_NE(city, std::string::npos);
    EXPECT_LT(city, topic);
    EXPECT_LT(topic, audience);
    EXPECT_EQ(inputLine(text, "topic"), "  topic: { type: string, required: true }");
}

// Turning "Paris" into {{name}} would merge it with the prompt's own {{name}}, so the result is
// exactly the safe fallback: body unchanged and only the existing placeholder declared.
TEST(PromptScaffoldComposer, PlaceholderOfTheSameNameFailsThePreservationCheck) {
    const std::string raw = "Write to {{name}} about Paris";
    const std::string text = compose(raw, planWith({candidate("name", "Paris")}), appOptions());
    EXPECT_EQ(bodyOf(text), raw);
    EXPECT_EQ(inputLine(text, "name"), "  name: { type: string, required: true }");
    EXPECT_EQ(text, scaffold::buildSafeFallback(raw, planWith({candidate("name", "Paris")}), appOptions()));
}

// A carriage return sends the prompt to the fallback: the "3 questions" that would otherwise
// become an input is left alone.
TEST(PromptScaffoldComposer, CarriageReturnsFallBackAndKeepTheBodyByteForByte) {
    const std::string raw = "Reply to the customer.\r\nAsk up to 3 questions.";
    const std::string text = compose(raw, std::nullopt, appOptions());
    EXPECT_EQ(bodyOf(text), raw);
    EXPECT_EQ(text.find("inputs:"), std::string::npos);
}

// Each number default must be written so that it reads back as the same value: a double keeps a
// decimal point or an exponent ("1e3" gives "1000.0", "2.50" gives "2.5"), large and small values
// use an exponent ("2.5E-7" gives "2.5e-07"), a 20-digit integer too large to fit is written as
// the double 1.0e+20, and "-12" stays an integer.
TEST(PromptScaffoldComposer, DoubleDefaultsAreWrittenSoTheyReadBack) {
    struct Case {
        std::string literal;
        std::string written;
        AnyCodableValue value;
    };
    const std::vector<Case> cases = {
        {"2.50", "2.5", AnyCodableValue::number(2.5)},
        {"1e3", "1000.0", AnyCodableValue::number(1000.0)},
        {"100000.0", "100000.0", AnyCodableValue::number(100000.0)},
        {"1e300", "1.0e+300", AnyCodableValue::number(1e300)},
        {"2.5E-7", "2.5e-07", AnyCodableValue::number(2.5e-7)},
        {"99999999999999999999", "1.0e+20", AnyCodableValue::number(1e20)},
        {"-12", "-12", AnyCodableValue::integer(-12)},
    };
    for (const auto& c : cases) {
        const std::string raw = "Spend " + c.literal + " coins.";
        const std::string text = compose(raw, planWith({{"amount", c.literal, InputType::number, std::nullopt,
                                                         std::nullopt, std::nullopt}}),
                                         appOptions());
        EXPECT_EQ(inputLine(text, "amount"), "  amount: { type: number, required: false, default: " + c.written + " }")
            << c.literal;
        EXPECT_EQ(parse(text).inputs.at("amount").defaultValue, c.value) << c.literal;
    }
}

// "TRUE" typed as boolean is written as lower-case true; the required candidate has no default.
TEST(PromptScaffoldComposer, BooleanAndRequiredCandidates) {
    const std::string text =
        compose("Strict mode: TRUE. Region: EU-West.",
                planWith({{"strict", "TRUE", InputType::boolean, std::nullopt, std::nullopt, std::nullopt},
                          {"region", "EU-West", std::nullopt, true, std::nullopt, std::nullopt}}),
                appOptions());
    EXPECT_EQ(inputLine(text, "strict"), "  strict: { type: boolean, required: false, default: true }");
    EXPECT_EQ(inputLine(text, "region"), "  region: { type: string, required: true }");
}

// With a negative limit no candidate is made at all, not even the detected "3", so the body is
// unchanged and there is no inputs block.
TEST(PromptScaffoldComposer, NonPositiveMaxVariablesMakesNoCandidates) {
    auto options = appOptions();
    options.maxVariables = -3;  // assigned later, so not clamped
    const std::string text = compose("Ask up to 3 questions in Paris.", planWith({candidate("city", "Paris")}), options);
    EXPECT_EQ(bodyOf(text), "Ask up to 3 questions in Paris.");
    EXPECT_EQ(text.find("inputs:"), std::string::npos);
}

// The title is trimmed, the mode "Ops" comes out as "Support", and the vibe "Calm & Focused" is
// slugged to "calm-focused". The 221-character goal is rejected in favour of the fallback goal; of
// the tags, "Quality Gate" is slugged, its duplicate and the blank tag are dropped, and the
// 33-character tag is dropped.
TEST(PromptScaffoldComposer, PlanMetadataIsCheckedBeforeUse) {
    PromptScaffoldPlan plan;
    plan.title = "  Refund reply  ";
    plan.pulseMode = "Ops";
    plan.pulseVibe = "Calm & Focused";
    plan.goal = std::string(221, 'g');
    plan.tags = std::vector<std::string>{"Quality Gate", "quality-gate", "  ", std::string(33, 'x')};
    const std::string raw = "Reply to the customer about their refund.";
    const std::string text = compose(raw, plan, appOptions());
    EXPECT_NE(text.find("\ntitle: \"Refund reply\"\n"), std::string::npos);
    EXPECT_NE(text.find("\npulse_mode: \"Support\"\n"), std::string::npos);
    EXPECT_NE(text.find("\npulse_vibe: \"calm-focused\"\n"), std::string::npos);
    EXPECT_NE(text.find("\ngoal: \"Apply the provided prompt instructions faithfully and concisely.\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ntags: [\"quality-gate\"]\n"), std::string::npos);

    // Without fallbacks the rejected goal leaves no goal line at all, while the plan's valid tags
    // are still written.
    const std::string noFallback = compose(raw, plan, optionsWithoutFallbacks());
    EXPECT_EQ(noFallback.find("\ngoal:"), std::string::npos);
    EXPECT_NE(noFallback.find("\ntags: [\"quality-gate\"]\n"), std::string::npos);
}

// An id that is not a UUID makes the composer skip substitution, but the id is still written
// exactly as given.
TEST(PromptScaffoldComposer, IdThatIsNotAUuidGivesTheUnparsedFallback) {
    auto options = appOptions();
    options.id = "not-a-uuid";
    const std::string raw = "Translate this text into Spanish.";
    const std::string text = compose(raw, planWith({candidate("language", "Spanish")}), options);
    EXPECT_EQ(bodyOf(text), raw);
    EXPECT_NE(text.find("\nid: \"not-a-uuid\"\n"), std::string::npos);
}

// Values with backslashes, escapes and control characters are quoted so that they read
// back exactly.
TEST(PromptScaffoldComposer, QuotedValuesReadBackExactly) {
    // Backslashes, ANSI escapes, quotes, C0 controls and DEL, a tab, U+2028, a BOM, NEL and YAML
    // indicator characters; each value is used as the title hint, the goal and a description at
    // once.
    const std::vector<std::string> values = {
        "Match \\d+ in C:\\temp\\",
        "Trailing backslash \\",
        "\x1b[31mred\x1b[0m text",
        "Say \"hi\" \\\"there\\\"",
        "bell\x07 and del\x7f and nul-free",
        "tab\tinside",
        "line\u2028separator",
        "bom\ufeffinside",
        "next\u0085line",
        "\\n is not a newline",
        "# not a comment: & * ! | > ' %",
    };
    for (const std::string& value : values) {
        PromptScaffoldPlan plan;
        plan.goal = value;
        // "Thing" and "Label" come out as thing and label; Label is explicitly typed as string.
        plan.variables = {{"Thing", "Widget", std::nullopt, std::nullopt, std::nullopt, value},
                          {"Label", "Zed", InputType::string, std::nullopt, std::nullopt, std::nullopt}};
        const std::string raw = "Use the Widget here. Zed.";
        const std::string text = compose(raw, plan, appOptions(value));
        ASSERT_EQ(bodyOf(text), "Use the {{thing}} here. {{label}}.") << value;
        const PromptDocument document = parse(text);
        EXPECT_EQ(document.title, value);
        EXPECT_EQ(document.goal, value);
        EXPECT_EQ(document.inputs.at("thing").description, value);
    }

    // A first line taken as the title, with a path and a regex in it.
    const std::string raw = "Find \\d{3} files in C:\\temp\\ \x1b[1mnow\x1b[0m\nThen stop.";
    const std::string text = compose(raw, std::nullopt, appOptions());
    EXPECT_EQ(bodyOf(text), raw);
    EXPECT_EQ(parse(text).title, "Find \\d{3} files in C:\\temp\\ \x1b[1mnow\x1b[0m");
}

TEST(PromptScaffoldComposer, StringDefaultsWithSpecialCharactersReadBack) {
    // Inside double quotes each backslash is doubled, and parsing reverses that.
    const std::string literal = "C:\\Temp\\Logs";
    const std::string text = compose("Scan C:\\Temp\\Logs now.", planWith({candidate("folder", literal)}), appOptions());
    EXPECT_EQ(inputLine(text, "folder"),
              "  folder: { type: string, required: false, default: \"C:\\\\Temp\\\\Logs\" }");
    EXPECT_EQ(parse(text).inputs.at("folder").defaultValue, AnyCodableValue::string(literal));
}

// Detected numbers are replaced only when they stand alone: "2023" and "1.24" are kept, "3" and
// both ends of "2-4" become inputs.
TEST(PromptScaffoldComposer, NumberIsReplacedOnlyWhereItStandsAlone) {
    const std::string text = compose("In 2023, ask up to 3 questions.", std::nullopt, appOptions());
    EXPECT_EQ(bodyOf(text), "In 2023, ask up to {{max_questions}} questions.");
    EXPECT_EQ(inputLine(text, "max_questions"),
              "  max_questions: { type: number, required: false, default: 3, description: \"Maximum clarifying "
              "questions\" }");

    const std::string actions = compose("Release 1.24: give the next 2-4 actions.", std::nullopt, appOptions());
    EXPECT_EQ(bodyOf(actions), "Release 1.24: give the next {{min_actions}}-{{max_actions}} actions.");

    // Plan candidates keep the plain search.
    const std::string plain = compose("In 2023, pick 3 Apples.", planWith({candidate("n", "3")}), appOptions());
    EXPECT_EQ(bodyOf(plain), "In 202{{n}}, pick 3 Apples.");
}

// Untyped "Nan" and "Inf" stay strings.
TEST(PromptScaffoldComposer, WordsThatLookLikeNonFiniteNumbersStayText) {
    const std::string text = compose("Call the cat Nan, the dog Inf.",
                                     planWith({candidate("cat", "Nan"), candidate("dog", "Inf")}), appOptions());
    EXPECT_EQ(inputLine(text, "cat"), "  cat: { type: string, required: false, default: \"Nan\" }");
    EXPECT_EQ(inputLine(text, "dog"), "  dog: { type: string, required: false, default: \"Inf\" }");

    // Typed as number, "Infinity" cannot be written as a finite number, so it is quoted and reads
    // back as a string.
    const std::string typed = compose("Limit: Infinity.", planWith({{"limit", "Infinity", InputType::number,
                                                                      std::nullopt, std::nullopt, std::nullopt}}),
                                      appOptions());
    EXPECT_EQ(inputLine(typed, "limit"), "  limit: { type: number, required: false, default: \"Infinity\" }");
    EXPECT_EQ(parse(typed).inputs.at("limit").defaultValue, AnyCodableValue::string("Infinity"));
}

// Names that YAML would read as booleans or null are quoted as keys, so every input is still
// declared; inputKeys lists them in byte order, upper case first.
TEST(PromptScaffoldComposer, PlaceholderNamedLikeAYamlKeywordStillDeclaresItsInput) {
    const std::string raw = "Turn {{on}} the light, say {{yes}} or {{No}} and keep {{null}}.";
    const std::string text = compose(raw, std::nullopt, appOptions());
    EXPECT_EQ(bodyOf(text), raw);
    EXPECT_NE(text.find("\n  \"on\": { type: string, required: true }"), std::string::npos);
    EXPECT_NE(text.find("\n  \"No\": { type: string, required: true }"), std::string::npos);
    const PromptDocument document = parse(text);
    EXPECT_EQ(document.inputKeys(), (std::vector<std::string>{"No", "null", "on", "yes"}));
}

// Sanitizers keep freed blocks resident for a while: there the peak also holds whatever the
// composer's own passes over a prompt (its patterns, its metadata) allocated and freed.
constexpr bool freedBlocksAreKept = testing::sanitized;

// A short text with a long name from the model's plan in place of each of many literals, or
// a prompt's own placeholders each restored as a long literal, would take hundreds of times
// the prompt: neither text is built, and the prompt comes back unchanged.
TEST(PromptScaffoldComposer, SubstitutionsThatWouldMakeAHugeTextAreNotBuilt) {
    // measuredWhereFreedBlocksAreKept says whether the memory bound is still checked in sanitized
    // builds.
    struct Case {
        const char* what;
        std::string raw;
        PromptScaffoldPlan plan;
        bool measuredWhereFreedBlocksAreKept;
    };
    // One character of 16 kB: a letter and 8,000 accents.
    std::string accented = "P";
    // Each U+0301 takes two bytes in UTF-8, so the literal is 16,001 bytes yet a single character.
    for (int i = 0; i < 8000; ++i) accented += "\u0301";
    std::string placeholders = "Visit " + accented + ".";
    // Restoring each of the 5,000 placeholders as the 16,001-byte literal would come to about 80
    // MB.
    for (int i = 0; i < 5000; ++i) placeholders += " {{city}}";
    std::string cities;
    // 800 copies of "Paris " make 4,800 bytes; putting the 128 KiB name in place of each would
    // take about 100 MiB.
    for (int i = 0; i < 800; ++i) cities += "Paris ";
    const std::vector<Case> cases = {
        {"a name of 128 KiB for 800 literals", cities,
         planWith({candidate(std::string(128 << 10, 'a'), "Paris", PromptReplacementPolicy::all)}), true},
        // 80 MB once restored, from a prompt of 60 kB over which the composer makes its passes.
        {"placeholders of the prompt restored as a long literal", placeholders,
         planWith({candidate("city", accented)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        // The growth of peak resident memory while the composer runs; the bound is 32 MiB.
        const std::size_t growth =
            testing::residentPeakGrowth([&] { text = compose(c.raw, c.plan, optionsWithoutFallbacks()); });
        // The body is the trimmed prompt, so neither oversized text was kept.
        EXPECT_EQ(bodyOf(text), text::trim(c.raw));
        // In sanitized builds freed blocks stay resident, so the second case's 60 kB passes would
        // count against the bound; only the first case is measured there.
        if (!freedBlocksAreKept || c.measuredWhereFreedBlocksAreKept) {
            EXPECT_LT(growth, 32u << 20);
        }
    }
}

}  // namespace
}  // namespace velto
