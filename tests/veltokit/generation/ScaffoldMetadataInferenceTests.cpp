/*
 * Checks the metadata helpers of scaffold generation against fixed inputs: titles, pulse modes,
 * slugs and vibes, goals, and tags. Most resolve functions take a chain of sources (a typed hint,
 * a plan value, the prompt itself), and the tests pin which source wins and which default ends the
 * chain. Two tests wrap a single call in a support helper that reports peak resident memory
 * growth, and bound it for megabyte inputs. Expected strings are exact, so any change to wording,
 * order or casing in the helpers shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PeakMemory.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/ScaffoldMetadataInference.hpp"

namespace velto::scaffold {
namespace {

using Strings = std::vector<std::string>;

// A hint or plan value that is empty or only whitespace counts as absent. For example, " \t " is
// skipped and " Plan " wins trimmed, and a "\n" plan falls through to the prompt's first line.
// "\r\n" and U+2028 both end a line, and "New Prompt" is the default once every source is blank.
TEST(ScaffoldTitle, HintThenPlanThenFirstLineThenDefault) {
    EXPECT_EQ(resolveTitle(std::string("  Typed  "), std::string("Plan"), "Line"), "Typed");
    EXPECT_EQ(resolveTitle(std::string(" \t "), std::string(" Plan "), "Line"), "Plan");
    EXPECT_EQ(resolveTitle(std::nullopt, std::string("\n"), "First line\nSecond"), "First line");
    EXPECT_EQ(resolveTitle(std::nullopt, std::nullopt, "First\r\nSecond"), "First");
    EXPECT_EQ(resolveTitle(std::nullopt, std::nullopt, "One\u2028Two"), "One");
    EXPECT_EQ(resolveTitle(std::nullopt, std::nullopt, ""), "New Prompt");
    EXPECT_EQ(resolveTitle(std::string(""), std::string(""), ""), "New Prompt");
}

// Hint and plan titles of 100 characters pass whole. Only a title taken from the prompt is cut to
// 80 characters, and trimming happens before the cut, so 79 'a' plus " tail…" keeps the space as
// the 80th character.
TEST(ScaffoldTitle, OnlyTheFirstLineIsCutToEightyCharacters) {
    const std::string longHint(100, 'h');
    EXPECT_EQ(resolveTitle(longHint, std::nullopt, "x"), longHint);
    EXPECT_EQ(resolveTitle(std::nullopt, longHint, "x"), longHint);

    const std::string line = std::string(79, 'a') + " tail of the line";
    const std::string title = resolveTitle(std::nullopt, std::nullopt, line);
    EXPECT_EQ(text::graphemeCount(title), 80u);
    EXPECT_EQ(title, std::string(79, 'a') + " ");  // the cut is not trimmed again

    std::string flags;
    // Ninety two-code-point flags make 720 bytes. Cutting by characters rather than bytes gives 80
    // whole flags, and no sequence is split.
    for (int i = 0; i < 90; ++i) flags += "\U0001F1EB\U0001F1F7";  // one character each
    EXPECT_EQ(text::graphemeCount(resolveTitle(std::nullopt, std::nullopt, flags)), 80u);
}

// Pairs a prompt with the mode it should infer. std::nullopt means no mode scored at all.
struct ModeCase {
    std::string prompt;
    std::optional<PulseMode> mode;
};

// Matching ignores case ("LAUNCH", "Photography") and needs word boundaries ("codes" scores
// nothing). The trailing comments give the tied scores: the checklist prompt scores 3 for both
// Documentation and Shipping, and Documentation takes it.
TEST(ScaffoldPulseMode, InfersTheBestScoringModeWithEarlierModesWinningTies) {
    const std::vector<ModeCase> cases = {
        {"Build a checklist for the release.", PulseMode::documentation},  // 3 against Shipping's 3
        {"Reply with a design idea.", PulseMode::support},                 // 2 against Creative's 2
        {"Summarize the article.", std::nullopt},
        {"You are a QA engineer.\nValidate the test plan, verify you met all 5 items, then give a structured "
         "answer.\nInclude an example.",
         PulseMode::testing},
        {"Plan the LAUNCH campaign", PulseMode::marketing},
        {"Write some code", PulseMode::shipping},
        {"Write some codes", std::nullopt},  // \bcode\b needs a word boundary
        {"A roadmap decision", PulseMode::strategy},
        {"Redact the secrets", PulseMode::shielding},
        {"Follow-up with help", PulseMode::support},
        {"A Photography brief", PulseMode::creative},
    };
    for (const auto& c : cases) {
        // Streaming the prompt names the failing case, since the loop hides which entry failed.
        EXPECT_EQ(inferPulseMode(c.prompt), c.mode) << c.prompt;
    }
}

// The plan value is trimmed and matched without case, and the result is the mode's display name.
// "Ops" names no mode, so inference of "Reply to the customer" gives Support. With no inference,
// the hint is used; an empty plan and no hint end at Documentation.
TEST(ScaffoldPulseMode, ResolvesThePlanFirstThenInferenceThenHintThenDocumentation) {
    EXPECT_EQ(resolvePulseMode(std::string("  shipping \n"), "Reply to the customer", std::nullopt), "Shipping");
    EXPECT_EQ(resolvePulseMode(std::string("Ops"), "Reply to the customer", std::nullopt), "Support");
    EXPECT_EQ(resolvePulseMode(std::nullopt, "Summarize", PulseMode::creative), "Creative");
    EXPECT_EQ(resolvePulseMode(std::string(""), "Summarize", std::nullopt), "Documentation");
}

// Each character is kept whole or dropped. A symbol carrying a variation selector survives because
// of the mark, while the bare heart is dropped. Runs of anything else, including '_' and '&',
// become one hyphen, and edge hyphens are removed, so "!!!" gives "". Decomposed and precomposed
// accents stay as written.
TEST(ScaffoldSlugify, KeepsLettersMarksNumbersAndHyphensPerCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Caf\u00e9 Notes", "caf\u00e9-notes"},
        {"Calm & Focused", "calm-focused"},
        {"--Hello--World--", "hello-world"},
        {"!!!", ""},
        {"Reply to the customer about their refund.", "reply-to-the-customer-about-their-refund"},
        {"I \u2764\ufe0f tea", "i-\u2764\ufe0f-tea"},  // the variation selector is a mark
        {"I \u2764 tea", "i-tea"},
        {"snake_case", "snake-case"},
        {"\u0394\u03b5\u03bb\u03c4\u03b1 42", "\u03b4\u03b5\u03bb\u03c4\u03b1-42"},
        {"e\u0301t\u00e9", "e\u0301t\u00e9"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(slugify(input), expected) << input;
    }
}

// The title is used only when the plan's slug is empty ("?!" or blanks). "..." slugs to nothing as
// well, leaving "new-prompt".
TEST(ScaffoldPulseVibe, PlanSlugThenTitleSlugThenDefault) {
    EXPECT_EQ(resolvePulseVibe(std::string("Calm & Focused"), "Title"), "calm-focused");
    EXPECT_EQ(resolvePulseVibe(std::string("?!"), "You are a QA engineer."), "you-are-a-qa-engineer");
    EXPECT_EQ(resolvePulseVibe(std::string("   "), "New Prompt"), "new-prompt");
    EXPECT_EQ(resolvePulseVibe(std::nullopt, "..."), "new-prompt");

    // A plan's vibe is a model's text, megabytes of it maybe: made a slug in place, never
    // listed character by character, which took some fifty times its size.
    std::string vibe;
    // 350,000 repeats of "ab " make 1,050,000 bytes. Each space becomes a hyphen and the last one
    // is trimmed, so the slug has 1,049,999 bytes.
    for (int i = 0; i < 350'000; ++i) vibe += "ab ";  // 1 MiB
    std::string slug;
    const std::size_t growth = velto::testing::residentPeakGrowth([&] { slug = resolvePulseVibe(vibe, "Title"); });
    EXPECT_EQ(slug.size(), 350'000 * 3 - 1);
    EXPECT_EQ(slug.substr(0, 9), "ab-ab-ab-");
    // 24 << 20 is 24 MiB, roughly 23 times the 1 MiB input.
    EXPECT_LT(growth, 24u << 20);  // its few copies of the text
}

// Each recognised instruction in the prompt adds one phrase, and the phrases are joined by
// joinWithAnd into one capitalised sentence. Without any match, the fixed fallback sentence is
// returned.
TEST(ScaffoldGoal, CollectsPhrasesOfTheFirstSixLines) {
    EXPECT_EQ(synthesizeGoal("Summarize the article."), "Apply the provided prompt instructions faithfully and concisely.");
    EXPECT_EQ(synthesizeGoal("You are a QA engineer.\nValidate the test plan, verify you met all 5 items, then give "
                             "a structured answer.\nInclude an example."),
              "Apply a quality gate before finalizing the response, return concise structured answers, and "
              "include a concrete example or template.");
    EXPECT_EQ(synthesizeGoal("Reply to the customer about their refund.\nAsk up to 3 questions before you answer, "
                             "then give the next 2-4 actions."),
              "Ask clarifying questions when needed and end with clear next actions.");
    EXPECT_EQ(synthesizeGoal("Use bullets."), "Return concise structured answers.");
    // Only the first six non-empty lines count.
    EXPECT_EQ(synthesizeGoal("a\n\n\nb\nc\r\nd\ne\nf\nUse a template."),
              "Apply the provided prompt instructions faithfully and concisely.");
    // Without "f", the template line is sixth and its phrase is produced.
    EXPECT_EQ(synthesizeGoal("a\n\n\nb\nc\r\nd\ne\nUse a template."), "Include a concrete example or template.");
    // The first four phrases only.
    EXPECT_EQ(synthesizeGoal("Quality gate. Ask up to 2 questions. Bullets. Example. Next steps."),
              "Apply a quality gate before finalizing the response, ask clarifying questions when needed, return "
              "concise structured answers, and include a concrete example or template.");
}

// A trailing newline is trimmed before the line check, so only a break inside the text rejects it.
// The length limit of 220 is inclusive.
TEST(ScaffoldGoal, NormalisesThePlanGoal) {
    EXPECT_EQ(normalizeGoal(std::nullopt), std::nullopt);
    EXPECT_EQ(normalizeGoal(std::string("  \n")), std::nullopt);
    EXPECT_EQ(normalizeGoal(std::string("  Help people.\n")), "Help people.");
    EXPECT_EQ(normalizeGoal(std::string("two\nlines")), std::nullopt);
    EXPECT_EQ(normalizeGoal(std::string(220, 'g')), std::string(220, 'g'));
    EXPECT_EQ(normalizeGoal(std::string(221, 'g')), std::nullopt);
}

// Three or more items take a serial comma. truncate's limit includes the "...": "abcdef ghijk" is
// cut to seven characters, its trailing space is dropped, and the result is "abcdef..." at nine
// characters. Text exactly at the limit is unchanged.
TEST(ScaffoldJoinAndTruncate, FollowTheirSmallRules) {
    EXPECT_EQ(joinWithAnd({}), "");
    EXPECT_EQ(joinWithAnd({"a"}), "a");
    EXPECT_EQ(joinWithAnd({"a", "b"}), "a and b");
    EXPECT_EQ(joinWithAnd({"a", "b", "c"}), "a, b, and c");
    EXPECT_EQ(truncate("short", 10), "short");
    EXPECT_EQ(truncate("0123456789", 10), "0123456789");
    EXPECT_EQ(truncate("abcdef ghijk", 10), "abcdef...");
    EXPECT_EQ(truncate("abcdefghijk", 10), "abcdefg...");
}

// Order is mode tag, table tags, then prompt keywords, with no repeats: "checklist" comes from the
// table and is not added again as a keyword. "Summarize the article." yields only three tags
// because "the" is not a keyword.
TEST(ScaffoldTags, SynthesisesTheModeTagThenTableTagsThenKeywords) {
    EXPECT_EQ(synthesizeTags("Build a checklist for the release.", PulseMode::documentation, 4),
              (Strings{"documentation", "checklist", "build", "release"}));
    EXPECT_EQ(synthesizeTags("Reply with a design idea.", PulseMode::support, 4),
              (Strings{"support", "reply", "design", "idea"}));
    EXPECT_EQ(synthesizeTags("Summarize the article.", PulseMode::documentation, 4),
              (Strings{"documentation", "summarize", "article"}));
    const std::string qa =
        "You are a QA engineer.\nValidate the test plan, verify you met all 5 items, then give a structured "
        "answer.\nInclude an example.";
    EXPECT_EQ(synthesizeTags(qa, PulseMode::testing, 4),
              (Strings{"testing", "checklist", "validation", "structured-answer"}));
    EXPECT_EQ(synthesizeTags("", std::nullopt, 4), Strings{});
    EXPECT_EQ(synthesizeTags("", PulseMode::documentation, 4), Strings{"documentation"});
}

// The prompt offers five keywords, enough to fill any target. A target of 9 gives 4 and -7 gives
// 2.
TEST(ScaffoldTags, ClampsTheTargetToTwoThroughFour) {
    const std::string prompt = "alpha bravo charlie delta echo";
    EXPECT_EQ(synthesizeTags(prompt, std::nullopt, 9).size(), 4u);
    EXPECT_EQ(synthesizeTags(prompt, std::nullopt, 3).size(), 3u);
    EXPECT_EQ(synthesizeTags(prompt, std::nullopt, 2).size(), 2u);
    EXPECT_EQ(synthesizeTags(prompt, std::nullopt, -7).size(), 2u);
}

// Apostrophes and underscores split words. "Don", "t", "this", "with" and "your" are skipped, and
// the second "words" is not repeated. In the second case, "six" and "seven" fall past the cap of
// five keywords.
TEST(ScaffoldTags, KeywordsSplitAtNonWordCharactersAndSkipStopWords) {
    EXPECT_EQ(extractKeywordTags("Don't snake_case THIS with your words; words again"),
              (Strings{"snake", "case", "words", "again"}));
    EXPECT_EQ(extractKeywordTags("one1 two2 three four five six seven"),
              (Strings{"one1", "two2", "three", "four", "five"}));
    EXPECT_EQ(extractKeywordTags("Caf\u00e9s \u65e5\u672c\u8a9e\u6587"), (Strings{"caf\u00e9s", "\u65e5\u672c\u8a9e\u6587"}));
    // A keyword with non-ASCII letters normalises to its ASCII part only.
    EXPECT_EQ(synthesizeTags("Caf\u00e9s \u65e5\u672c\u8a9e\u6587", std::nullopt, 4), Strings{"caf-s"});
}

// The cases agree with a minimum of four characters per keyword: "mir", "日本語" and "bec" (three
// characters with its mark) are skipped. Arabic-Indic digits are word characters, uppercase
// Cyrillic is lowercased, and a skin-tone modifier, not being a mark, still splits "good" from the
// emoji.
TEST(ScaffoldTags, KeywordsAreWholeCharactersOfAnyScript) {
    const struct {
        std::string prompt;
        Strings keywords;
    } cases[] = {
        {"", {}},
        {" \n\t ", {}},
        {"alpha beta gamma", {"alpha", "beta", "gamma"}},
        {"This THIS should have your answer, before final items", {}},
        {"\u00dcberpr\u00fcfe die Stra\u00dfe und \u00c9COLE na\u00efve caf\u00e9 sp\u00e4ter",
         {"\u00fcberpr\u00fcfe", "stra\u00dfe", "\u00e9cole", "na\u00efve", "caf\u00e9"}},
        // A letter and its combining marks are one character: "be\u0301c" has three.
        {"cafe\u0301 be\u0301c e\u0301\u0301\u0301tes", {"cafe\u0301", "e\u0301\u0301\u0301tes"}},
        {"\u041f\u0420\u0418\u0412\u0415\u0422 \u043c\u0438\u0440 \u03b4\u03bf\u03ba\u03b9\u03bc\u03ae "
         "\u65e5\u672c\u8a9e \u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u05e2\u05d1\u05e8\u05d9\u05ea",
         {"\u043f\u0440\u0438\u0432\u0435\u0442", "\u03b4\u03bf\u03ba\u03b9\u03bc\u03ae",
          "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "\u05e2\u05d1\u05e8\u05d9\u05ea"}},
        // An emoji splits words, unless a mark in it (the variation selector) makes it part of one.
        {"rocket\U0001F680launch \U0001F44D\U0001F3FDgood \u2764\uFE0Flove \u2764love",
         {"rocket", "launch", "good", "\u2764\uFE0Flove", "love"}},
        {"\u0661\u0662\u0663\u0664 value", {"\u0661\u0662\u0663\u0664", "value"}},
        {"one two three four five six seven eight nine", {"three", "four", "five", "seven", "eight"}},
    };
    for (const auto& c : cases) EXPECT_EQ(extractKeywordTags(c.prompt), c.keywords) << c.prompt;
}

TEST(ScaffoldTags, KeywordsOfAPromptOfMegabytesTakeAFewCopiesOfIt) {
    // No word is long enough: the whole prompt is walked. A string per character took some
    // forty times its size.
    std::string prompt;
    // 1.4 million repeats of "Ab " make 4.2 MB. Each word has two characters, below the keyword
    // length, so nothing ends the walk early.
    for (int i = 0; i < 1'400'000; ++i) prompt += "Ab ";  // 4 MiB
    // Seeded with a non-empty value, so the empty result proves the call assigned it.
    Strings keywords{"not yet"};
    const std::size_t growth = velto::testing::residentPeakGrowth([&] { keywords = extractKeywordTags(prompt); });
    EXPECT_EQ(keywords, Strings{});
    EXPECT_LT(growth, 32u << 20);
}

// The plan tags are deduplicated after normalisation, and blanks and tags over 32 characters are
// dropped, which reduces the first list to one tag. A limit of 0 still keeps one tag, 99 keeps all
// five given, and nullopt behaves like an empty list.
TEST(ScaffoldTags, NormalisesPlanTags) {
    EXPECT_EQ(normalizeTag("  Quality Gate "), "quality-gate");
    EXPECT_EQ(normalizeTag("--A__B--"), "a-b");
    EXPECT_EQ(normalizeTag("Caf\u00e9 Notes"), "caf-notes");
    EXPECT_EQ(normalizeTags(Strings{"Quality Gate", "quality-gate", "  ", std::string(33, 'x')}, 4),
              Strings{"quality-gate"});
    EXPECT_EQ(normalizeTags(Strings{std::string(32, 'x')}, 4), Strings{std::string(32, 'x')});
    EXPECT_EQ(normalizeTags(Strings{"a", "b", "c"}, 2), (Strings{"a", "b"}));
    EXPECT_EQ(normalizeTags(Strings{"a", "b", "c"}, 0), Strings{"a"});
    EXPECT_EQ(normalizeTags(Strings{"a", "b", "c", "d", "e"}, 99), (Strings{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(normalizeTags(std::nullopt, 4), Strings{});
    EXPECT_EQ(normalizeTags(Strings{}, 4), Strings{});
}

}  // namespace
}  // namespace velto::scaffold
