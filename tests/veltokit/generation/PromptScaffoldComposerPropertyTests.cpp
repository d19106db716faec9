#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/PromptScaffoldComposer.hpp"
#include "veltokit/generation/ScaffoldMetadataInference.hpp"
#include "veltokit/generation/ScaffoldVariableCandidates.hpp"
#include "veltokit/models/PulseMode.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

// Pieces that make Promptfile text hard to write: paths, regexes, quotes, backslashes,
// control characters, emoji, numbers inside numbers, placeholders and YAML syntax.
const std::vector<std::string>& fragments() {
    static const std::vector<std::string> all = {
        // words that drive the inference tables
        "Reply", "to the customer", "about their refund.", "Translate into Spanish", "Paris", "New York City",
        "Acme Corp", "QA", "staging", "JSON", "checklist", "quality gate", "Build", "code", "design",
        "launch campaign", "roadmap", "safety policy", "test", "verify you met all 5 items", "structured answer",
        "bullets", "example", "template", "copy-paste", "follow up", "next steps", "You are a helpful assistant.",
        // numbers, alone and inside other numbers
        "3", "13", "30", "2023", "In 2023, ask up to 3 questions.", "ask up to 3 questions", "Ask up to 10 questions",
        "next 2-4 actions", "next 2 to 4 actions", "next 12\u201314 actions", "next 3\u201430 actions", "1.5", "2.50",
        "-7", "+12", "1e3", "1e999", "0x1A", "Nan", "Inf", "infinity", "$49", "$1.5k", "#fff", "\u0663",
        "99999999999999999999",
        // paths
        "C:\\temp\\", "C:\\Program Files\\App", "/usr/local/bin", "~/Documents/Velto", "\\\\server\\share",
        "..\\..\\",
        // regexes
        "\\d+", "^[a-z]+$", "(?<!\\d)3(?!\\d)", "\\bword\\b", "[^\\]]", ".*?",
        // quotes and backslashes
        "\"", "'", "\u201cquoted\u201d", "\u2018single\u2019", "\\\"", "\"\"\"", "`code`", "\\", "\\\\", "\\n",
        "\\t", "\\x41", "\\u0041", "trailing\\",
        // control characters and odd spaces
        "\x1b[31m", "\x1b[0m", "\x07", "\x7f", "\x01", "\x1f", "\u009b", std::string(1, '\0'), "\t", "\ufeff",
        "\u200b", "\u00a0", "\u3000",
        // emoji and other scripts
        "\u2764\ufe0f", "\u2764", "\U0001F469\u200D\U0001F4BB", "\U0001F1EB\U0001F1F7", "\U0001F600",
        "\U0001F44D\U0001F3FD", "e\u0301", "Caf\u00e9", "\u65e5\u672c\u8a9e", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
        "\u0130stanbul",
        // placeholders, real and not
        "{{topic}}", "{{ audience }}", "{{on}}", "{{yes}}", "{{No}}", "{{null}}", "{{1abc}}", "{{a-b}}", "{{", "}}",
        "{{max_questions}}", "{{target_language}}",
        // YAML syntax
        "---", "key: value", "# comment", "&anchor", "*alias", "!!str", "%YAML 1.1", "- item", "[a, b]", "{a: b}",
        "|", ">", "? ", "@",
    };
    return all;
}

// Line breaks other than the line feed, which the parser unifies, so that a prompt
// holding one always falls back; used sparingly to leave room for the other path.
const std::vector<std::string> kOtherLineBreaks = {"\r\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};

const std::vector<std::string> kSeparators = {" ", " ", " ", "\n", "\n\n", "", ", ", ". ", "\t", "  "};
const std::vector<std::string> kNames = {"Target Language", "topic", "Topic",      "2nd Item", "on", "yes",
                                         "Caf\u00e9",       "--",    "max_questions", "name",  "n",  "Limit"};
const std::vector<std::string> kModes = {"Shipping", " support ", "Ops", "", "TESTING", "creative\n"};

class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

    std::string phrase(std::size_t maxPieces) {
        std::string out;
        const std::size_t pieces = 1 + below(maxPieces);
        for (std::size_t i = 0; i < pieces; ++i) {
            if (i > 0) out += pick(kSeparators);
            used_.push_back(chance(0.02) ? pick(kOtherLineBreaks) : pick(fragments()));
            out += used_.back();
        }
        return out;
    }

    // A prompt; its pieces are remembered as likely literals.
    std::string prompt() {
        used_.clear();
        std::string raw = phrase(14);
        if (chance(0.2)) raw = pick(kSeparators) + raw + pick(kSeparators);
        promptPieces_ = used_;
        return raw;
    }

    std::optional<std::string> maybePhrase(std::size_t maxPieces) {
        if (chance(0.35)) return std::nullopt;
        return phrase(maxPieces);
    }

    // A piece of `prompt`, a run of its characters (sometimes with blanks around it), or
    // any fragment.
    std::string literalFrom(const std::string& prompt) {
        const auto characters = text::graphemes(prompt);
        const std::size_t choice = below(10);
        if (choice < 4 && !promptPieces_.empty()) return pick(promptPieces_);
        if (choice < 8 && !characters.empty()) {
            const std::size_t start = below(characters.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(8, characters.size() - start));
            std::string literal;
            for (std::size_t i = start; i < start + length; ++i) literal += characters[i];
            if (chance(0.2)) literal = " " + literal + " ";
            return literal;
        }
        return pick(fragments());
    }

    std::optional<PromptScaffoldPlan> plan(const std::string& prompt) {
        if (chance(0.25)) return std::nullopt;
        PromptScaffoldPlan plan;
        plan.title = maybePhrase(3);
        plan.goal = chance(0.1) ? std::optional<std::string>(std::string(221, 'g')) : maybePhrase(4);
        if (chance(0.6)) plan.pulseMode = pick(kModes);
        plan.pulseVibe = maybePhrase(2);
        if (chance(0.6)) {
            plan.tags.emplace();
            const std::size_t count = below(6);
            for (std::size_t i = 0; i < count; ++i) plan.tags->push_back(phrase(2));
        }
        const std::size_t count = below(5);
        for (std::size_t i = 0; i < count; ++i) {
            PromptVariableCandidate candidate;
            candidate.name = pick(kNames);
            candidate.literal = literalFrom(prompt);
            if (chance(0.4)) candidate.type = static_cast<InputType>(below(6));
            if (chance(0.5)) candidate.required = chance(0.5);
            if (chance(0.5)) candidate.replacement = chance(0.5) ? PromptReplacementPolicy::all : PromptReplacementPolicy::first;
            candidate.description = maybePhrase(3);
            plan.variables.push_back(std::move(candidate));
        }
        return plan;
    }

    PromptScaffoldComposerOptions options() {
        const std::vector<std::int64_t> maxVariables = {-1, 0, 1, 2, 6, 6};
        const std::vector<std::int64_t> tagCounts = {0, 3, 4, 4, 9};
        const auto seconds = std::chrono::seconds(1600000000 + static_cast<std::int64_t>(below(200000000)));
        std::optional<std::string> hint;
        if (chance(0.3)) hint = phrase(3);
        return PromptScaffoldComposerOptions(
            "6F9619FF-8B86-4011-B42D-00C04FC964FF", static_cast<Confidentiality>(below(3)),
            Instant(seconds), hint, pick(maxVariables),
            chance(0.8), chance(0.8), pick(tagCounts));
    }

private:
    std::mt19937 rng_;
    std::vector<std::string> used_;
    std::vector<std::string> promptPieces_;
};

// The body as the parser returns it: lines split at every line-break character, joined
// with line feeds, trimmed.
std::string asParsedBody(std::string_view body) {
    std::string joined;
    std::size_t start = 0;
    for (std::size_t i = 0; i < body.size();) {
        std::size_t length = 0;
        const auto b = static_cast<unsigned char>(body[i]);
        if (body.compare(i, 2, "\r\n") == 0) {
            length = 2;
        } else if (b >= 0x0A && b <= 0x0D) {
            length = 1;
        } else if (body.compare(i, 2, "\u0085") == 0) {
            length = 2;
        } else if (body.compare(i, 3, "\u2028") == 0 || body.compare(i, 3, "\u2029") == 0) {
            length = 3;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        joined.append(body, start, i - start);
        joined.push_back('\n');
        i += length;
        start = i;
    }
    joined.append(body, start, std::string::npos);
    return text::trim(joined);
}

struct ExpectedMetadata {
    std::string title;
    std::string pulseMode;
    std::string pulseVibe;
    std::optional<std::string> goal;
    std::vector<std::string> tags;
};

// What the composer is meant to choose, from the same rules.
ExpectedMetadata expectedMetadata(const std::string& body, const std::optional<PromptScaffoldPlan>& plan,
                                  const PromptScaffoldComposerOptions& options) {
    const PromptScaffoldPlan none;
    const PromptScaffoldPlan& p = plan ? *plan : none;
    ExpectedMetadata m;
    m.title = scaffold::resolveTitle(options.titleHint, p.title, body);
    const auto hint = options.metadataFallbackEnabled ? scaffold::inferPulseMode(body) : std::nullopt;
    m.pulseMode = scaffold::resolvePulseMode(p.pulseMode, body, hint);
    m.pulseVibe = scaffold::resolvePulseVibe(p.pulseVibe, m.title);
    m.goal = scaffold::normalizeGoal(p.goal);
    if (!m.goal && options.metadataFallbackEnabled) m.goal = scaffold::synthesizeGoal(body);
    m.tags = scaffold::normalizeTags(p.tags, options.targetTagCount);
    if (m.tags.empty() && options.metadataFallbackEnabled) {
        m.tags = scaffold::synthesizeTags(body, pulse_mode::parse(m.pulseMode), options.targetTagCount);
    }
    return m;
}

TEST(PromptScaffoldComposerProperty, EveryComposedTextParsesPreservesThePromptAndReadsBack) {
    Generator generate(0x5CAF01Du);
    const PromptScaffoldComposer composer;
    const PromptfileParser parser;
    std::size_t accepted = 0;
    std::size_t fellBack = 0;

    for (int round = 0; round < 1000; ++round) {
        const std::string raw = generate.prompt();
        const auto plan = generate.plan(raw);
        const auto options = generate.options();
        const std::string body = text::trim(raw);
        SCOPED_TRACE("round " + std::to_string(round) + ", prompt: " + raw);

        const std::string result = composer.compose(raw, plan, options);
        ASSERT_TRUE(result.starts_with("---\n"));

        PromptDocument document;
        try {
            document = parser.parse(result, "<generated>");
        } catch (const std::exception& error) {
            FAIL() << "composed text does not parse: " << error.what() << "\n" << result;
        }

        // Which of the two texts came back, and so which literals were replaced.
        const bool isFallback = result == scaffold::buildSafeFallback(body, plan, options);
        std::vector<scaffold::AppliedSubstitution> substitutions;
        std::vector<scaffold::ResolvedCandidate> candidates;
        if (isFallback) {
            ++fellBack;
            ASSERT_TRUE(result.ends_with("\n---\n\n" + body));
        } else {
            ++accepted;
            const scaffold::ScaffoldDraft draft = scaffold::composeDraft(body, plan, options);
            ASSERT_EQ(result, draft.content);
            substitutions = draft.substitutions;
            candidates = scaffold::validatedCandidates(plan ? &*plan : nullptr, body, options.maxVariables);
            if (candidates.empty() && options.numericFallbackEnabled) {
                candidates = scaffold::numericFallbackCandidates(body, options.maxVariables);
            }
        }

        // The preservation check: the literals put back give the prompt. The fallback
        // keeps the prompt as it is, which the parser reads with its line breaks unified.
        std::string restored = document.body;
        for (const auto& substitution : substitutions) {
            restored = text::replacingAll(restored, substitution.placeholder, substitution.literal);
        }
        if (isFallback) {
            EXPECT_EQ(restored, asParsedBody(body));
        } else {
            EXPECT_TRUE(text::canonicalEquals(restored, body)) << restored;
        }

        // Every value reads back as chosen.
        const ExpectedMetadata m = expectedMetadata(body, plan, options);
        EXPECT_EQ(document.id, options.id);
        EXPECT_EQ(document.confidentiality, options.confidentiality);
        EXPECT_EQ(document.updatedAt, options.updatedAt);
        EXPECT_EQ(document.title, m.title);
        EXPECT_EQ(document.pulseMode, m.pulseMode);
        EXPECT_EQ(document.pulseVibe, m.pulseVibe);
        EXPECT_EQ(document.goal, m.goal);
        EXPECT_EQ(document.tags, m.tags);

        std::set<std::string> expectedNames;
        for (const auto& substitution : substitutions) {
            if (!expectedNames.insert(substitution.name).second) continue;
            const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                                [&](const auto& c) { return c.name == substitution.name; });
            ASSERT_NE(candidate, candidates.end());
            std::optional<AnyCodableValue> defaultValue;
            if (!candidate->required) {
                defaultValue = scaffold::defaultValueForLiteral(candidate->literal, candidate->type);
            }
            const InputDefinition expected{candidate->type, candidate->required, defaultValue,
                                           std::nullopt,    std::nullopt,        candidate->description};
            ASSERT_EQ(document.inputs.count(substitution.name), 1u) << substitution.name;
            EXPECT_EQ(document.inputs.at(substitution.name), expected) << substitution.name;
            if (candidate->standaloneNumber) {
                // A number found on its own is never taken out of a longer number.
                const auto touching = Regex::compile("\\d\\{\\{" + substitution.name + "\\}\\}|\\{\\{" +
                                                     substitution.name + "\\}\\}\\d");
                ASSERT_TRUE(touching);
                EXPECT_FALSE(touching->search(document.body)) << document.body;
            }
        }
        for (const std::string& name : scaffold::extractPlaceholders(isFallback ? body : document.body)) {
            if (!expectedNames.insert(name).second) continue;
            ASSERT_EQ(document.inputs.count(name), 1u) << name;
            EXPECT_EQ(document.inputs.at(name),
                      (InputDefinition{InputType::string, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}))
                << name;
        }
        EXPECT_EQ(document.inputs.size(), expectedNames.size());
    }
    // The generated prompts reach both outcomes.
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(fellBack, 0u);
}

}  // namespace
}  // namespace velto
