/*
 * Infers a Promptfile's title, pulse mode, vibe, goal and tags from a raw prompt, preferring
 * values from a model's plan when they survive trimming and normalisation. Each resolver tries the
 * plan value first, then falls back to the prompt, then to a fixed default. Pattern tables are
 * compiled once into function-local statics and matched case-insensitively against lowercased
 * text. The slug, tag, truncation and keyword helpers are shared by these resolvers, and each
 * handles text per grapheme so that multi-scalar characters stay whole.
 */
#include "veltokit/generation/ScaffoldMetadataInference.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "veltokit/foundation/Regex.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/ScaffoldText.hpp"

namespace velto::scaffold {
namespace {

// When its pattern is found anywhere in the prompt, the weight is added once to its mode's score,
// however many times the pattern matches.
struct WeightedPattern {
    std::string_view pattern;
    int weight;
};

struct ModeRow {
    PulseMode mode;
    std::vector<WeightedPattern> patterns;
};

// Evaluation order is also the tie-break order.
const std::vector<ModeRow>& modeTable() {
    static const std::vector<ModeRow> table = {
        {PulseMode::documentation,
         {{"quality gate", 4},
          {"checklist", 3},
          {"instruction", 2},
          {"verify", 2},
          {"structured answer", 2},
          {"bullets?", 1},
          {"short sections?", 1},
          {"template", 1}}},
        {PulseMode::support,
         {{"support", 3}, {"customer", 3}, {"reply", 2}, {"follow\\s*-?\\s*up", 2}, {"help", 1}}},
        {PulseMode::testing,
         {{"\\btest", 3}, {"\\bqa\\b", 3}, {"assert", 3}, {"validate", 2}, {"failure", 2}}},
        {PulseMode::shielding,
         {{"safety", 3}, {"moderation", 3}, {"policy", 2}, {"sanitize", 2}, {"redact", 2}}},
        {PulseMode::creative, {{"design", 2}, {"visual", 2}, {"image", 2}, {"photography", 2}}},
        {PulseMode::marketing,
         {{"campaign", 4},
          {"positioning", 4},
          {"launch", 4},
          {"copywriting", 4},
          {"conversion", 3},
          {"headline", 2}}},
        {PulseMode::strategy,
         {{"strategy", 3}, {"roadmap", 3}, {"decision", 2}, {"tradeoff", 2}, {"wedge", 2}}},
        {PulseMode::shipping,
         {{"\\bcode\\b", 3}, {"build", 3}, {"swift", 2}, {"ship", 2}, {"deploy", 2}}},
    };
    return table;
}

struct TextPattern {
    std::string_view text;
    std::string_view pattern;
};

// The separators between the two numbers: hyphen-minus, en dash, em dash or "to".
constexpr std::array<TextPattern, 8> kTagTable = {{
    {"quality-gate", "quality\\s+gate"},
    {"checklist", "checklist|met\\s+all\\s+\\d+\\s+items"},
    {"validation", "validate|verify"},
    {"structured-answer", "structured\\s+answer|bullets?|short\\s+sections?"},
    {"template", "template|copy\\s*-?\\s*paste"},
    {"example", "example"},
    {"next-steps", "next\\s+\\d+\\s*(?:-|\u2013|\u2014|to)\\s*\\d+\\s+actions?|next\\s+steps?"},
    {"follow-up", "follow\\s*-?\\s*up|after\\s+writing|revise"},
}};

// Phrases are tried in this order, and synthesizeGoal keeps at most four of these five.
constexpr std::array<TextPattern, 5> kGoalTable = {{
    {"apply a quality gate before finalizing the response", "quality\\s+gate|verify\\s+you\\s+met"},
    {"ask clarifying questions when needed", "ask\\s+up\\s+to\\s+\\d+\\s+questions?"},
    {"return concise structured answers", "structured\\s+answer|bullets?|short\\s+sections?"},
    {"include a concrete example or template", "example|template|copy\\s*-?\\s*paste"},
    {"end with clear next actions", "next\\s+\\d+\\s*(?:-|\u2013|\u2014|to)\\s*\\d+\\s+actions?|next\\s+steps?"},
}};

// A keyword equal to one of these is dropped.
constexpr std::array<std::string_view, 19> kStopWords = {
    "before", "after", "answer", "follow", "this", "that", "with", "from", "then", "give",
    "include", "otherwise", "quickly", "final", "items", "should", "have", "your", "you"};

// The rows' patterns compiled once, case-insensitively, in row order.
template <std::size_t N>
std::vector<std::optional<Regex>> compileRows(const std::array<TextPattern, N>& rows) {
    // Entries align with rows by index. A pattern that fails to compile leaves nullopt in its
    // slot, so later rows keep their positions.
    std::vector<std::optional<Regex>> compiled;
    for (const TextPattern& row : rows) compiled.push_back(Regex::compile(row.pattern, /*caseInsensitive=*/true));
    return compiled;
}

// True when any scalar of the grapheme satisfies the predicate.
bool anyScalar(std::string_view grapheme, bool (*predicate)(char32_t)) {
    // Most characters are one ASCII byte: they need no list of scalars.
    if (grapheme.size() == 1 && static_cast<unsigned char>(grapheme[0]) < 0x80) {
        return predicate(static_cast<char32_t>(grapheme[0]));
    }
    const auto scalars = text::codePoints(grapheme);
    return std::any_of(scalars.begin(), scalars.end(), predicate);
}

// The hyphen is kept so hyphens already in the input survive, and collapseHyphens later merges
// them with the hyphens that replace other characters.
bool isSlugCharacter(char32_t c) { return text::isLetterMarkOrNumber(c) || c == U'-'; }

// Merges runs of hyphens and strips them from both ends: "--a---b-" becomes "-a-b-" and then
// "a-b". Input made only of hyphens gives an empty string.
std::string collapseHyphens(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '-' && !out.empty() && out.back() == '-') continue;
        out.push_back(c);
    }
    const std::size_t begin = out.find_first_not_of('-');
    if (begin == std::string::npos) return {};
    const std::size_t end = out.find_last_not_of('-');
    return out.substr(begin, end - begin + 1);
}

}  // namespace

// A hint or plan title that is only whitespace falls through to the next source. The prompt's
// first line is cut to 80 graphemes with no ellipsis added.
std::string resolveTitle(const std::optional<std::string>& titleHint, const std::optional<std::string>& planTitle,
                         std::string_view rawPrompt) {
    if (titleHint) {
        if (std::string hint = text::trim(*titleHint); !hint.empty()) return hint;
    }
    if (planTitle) {
        if (std::string title = text::trim(*planTitle); !title.empty()) return title;
    }
    const std::string first = text::trim(firstLine(rawPrompt));
    if (!first.empty()) return text::graphemePrefix(first, 80);
    return std::string(kDefaultTitle);
}

std::optional<PulseMode> inferPulseMode(std::string_view rawPrompt) {
    struct CompiledRow {
        PulseMode mode;
        std::vector<std::pair<std::optional<Regex>, int>> patterns;
    };
    // Built on first call; C++ guarantees this static initialisation runs once even under
    // concurrent calls. A pattern that failed to compile is skipped when scoring.
    static const std::vector<CompiledRow> compiled = [] {
        std::vector<CompiledRow> rows;
        for (const ModeRow& row : modeTable()) {
            CompiledRow out{row.mode, {}};
            for (const WeightedPattern& p : row.patterns) {
                out.patterns.emplace_back(Regex::compile(p.pattern, /*caseInsensitive=*/true), p.weight);
            }
            rows.push_back(std::move(out));
        }
        return rows;
    }();

    const std::string lowered = text::lowercased(rawPrompt);
    std::optional<PulseMode> best;
    int bestScore = 0;
    // Rows are scored in table order and replaced only on a strictly higher score, so ties go to
    // the earlier row. For "write a support reply checklist", documentation scores 3 (checklist)
    // and support scores 5 (support + reply), so the result is support.
    for (const CompiledRow& row : compiled) {
        int score = 0;
        for (const auto& [regex, weight] : row.patterns) {
            if (regex && regex->search(lowered)) score += weight;
        }
        if (score > bestScore) {
            bestScore = score;
            best = row.mode;
        }
    }
    // Weights are positive, so a row only becomes `best` with a score of at least 1; a prompt
    // matching nothing gives nullopt.
    return bestScore >= 1 ? best : std::nullopt;
}

// The result is always a display name, never the plan's own spelling. A plan value that does not
// parse falls through to inference, then to the hint, then to documentation.
std::string resolvePulseMode(const std::optional<std::string>& planPulseMode, std::string_view rawPrompt,
                             std::optional<PulseMode> modeHint) {
    if (planPulseMode) {
        if (const auto mode = pulse_mode::parse(*planPulseMode)) return std::string(pulse_mode::displayName(*mode));
    }
    if (const auto inferred = inferPulseMode(rawPrompt)) return std::string(pulse_mode::displayName(*inferred));
    if (modeHint) return std::string(pulse_mode::displayName(*modeHint));
    return std::string(pulse_mode::displayName(PulseMode::documentation));
}

// A plan vibe that slugifies to nothing, such as pure punctuation, falls back to the title's slug
// and then to kDefaultVibe.
std::string resolvePulseVibe(const std::optional<std::string>& planPulseVibe, std::string_view title) {
    if (planPulseVibe) {
        if (const std::string trimmed = text::trim(*planPulseVibe); !trimmed.empty()) {
            if (std::string slug = slugify(trimmed); !slug.empty()) return slug;
        }
    }
    if (std::string slug = slugify(title); !slug.empty()) return slug;
    return std::string(kDefaultVibe);
}

// Example: "Hello, World!" is lowercased and each comma, space and "!" becomes "-", giving
// "hello--world-", which collapseHyphens turns into "hello-world".
std::string slugify(std::string_view input) {
    // Whole characters: "❤️" stays because its variation selector is a mark, while a
    // bare "❤" becomes "-".
    // Walked in place: a plan's vibe or title is a model's text, and may be megabytes.
    std::string replaced;
    text::forEachGrapheme(text::lowercased(input), [&](std::string_view grapheme) {
        if (anyScalar(grapheme, isSlugCharacter)) {
            replaced += grapheme;
        } else {
            replaced += '-';
        }
        return true;
    });
    return collapseHyphens(replaced);
}

// Only the first six non-empty trimmed lines count, and blank lines do not use up that quota. The
// callback returns false after the sixth line to stop the walk.
std::string synthesizeGoal(std::string_view rawPrompt) {
    std::string head;
    std::size_t kept = 0;
    forEachLine(rawPrompt, [&](std::string_view line) {
        const std::string trimmed = text::trim(line);
        if (trimmed.empty()) return true;
        if (kept > 0) head.push_back('\n');
        head += trimmed;
        return ++kept < 6;
    });
    const std::string lowered = text::lowercased(head);

    static const auto patterns = compileRows(kGoalTable);
    std::vector<std::string> phrases;
    for (std::size_t i = 0; i < kGoalTable.size() && phrases.size() < 4; ++i) {
        if (!patternMatches(patterns[i], lowered)) continue;
        const std::string_view phrase = kGoalTable[i].text;
        if (std::find(phrases.begin(), phrases.end(), phrase) == phrases.end()) phrases.emplace_back(phrase);
    }
    if (phrases.empty()) return std::string(kDefaultGoal);

    // Example: two matched phrases give "Return concise structured answers and end with clear next
    // actions.". The first grapheme exists because every table phrase is non-empty.
    std::string sentence = joinWithAnd(phrases);
    const auto characters = text::graphemes(sentence);
    std::string capitalised = text::uppercased(characters.front());
    for (std::size_t i = 1; i < characters.size(); ++i) capitalised += characters[i];
    capitalised.push_back('.');
    // The 180-grapheme limit includes the period and any "..." that truncate adds.
    return truncate(capitalised, 180);
}

// Rejects empty text, text over 220 graphemes, and text containing '\n'; any accepted goal is
// returned trimmed.
std::optional<std::string> normalizeGoal(const std::optional<std::string>& goal) {
    if (!goal) return std::nullopt;
    std::string trimmed = text::trim(*goal);
    if (trimmed.empty() || text::graphemeCount(trimmed) > 220 || trimmed.find('\n') != std::string::npos) {
        return std::nullopt;
    }
    return trimmed;
}

// Tags are gathered in priority order: the mode's display name, then matching tag-table rows in
// table order, then prompt keywords. Each candidate is normalised before the duplicate check, and
// collection stops at the target count.
std::vector<std::string> synthesizeTags(std::string_view rawPrompt, std::optional<PulseMode> mode,
                                        std::int64_t targetTagCount) {
    // Same clamp as the options constructor, so a value assigned to the options without clamping
    // still lands in 2 to 4.
    std::int64_t target = std::min<std::int64_t>(targetTagCount, 4);
    if (target < 3) target = 2;
    const auto size = static_cast<std::size_t>(target);

    std::vector<std::string> tags;
    std::set<std::string> used;
    const auto add = [&](std::string_view candidate) {
        std::string tag = normalizeTag(candidate);
        if (tag.empty() || !used.insert(tag).second) return;
        tags.push_back(std::move(tag));
    };

    const std::string lowered = text::lowercased(rawPrompt);
    if (mode) add(pulse_mode::displayName(*mode));
    static const auto patterns = compileRows(kTagTable);
    for (std::size_t i = 0; i < kTagTable.size() && tags.size() < size; ++i) {
        if (patternMatches(patterns[i], lowered)) add(kTagTable[i].text);
    }
    if (tags.size() < size) {
        for (const std::string& word : extractKeywordTags(rawPrompt)) {
            if (tags.size() >= size) break;
            add(word);
        }
    }
    if (tags.size() > size) tags.resize(size);
    return tags;
}

// A tag is dropped when it normalises to empty, exceeds 32 graphemes, or repeats an earlier
// normalised tag. The size is compared with `limit` after each tag is added.
std::vector<std::string> normalizeTags(const std::optional<std::vector<std::string>>& tags, std::int64_t limit) {
    std::vector<std::string> result;
    if (!tags) return result;
    std::set<std::string> taken;
    for (const std::string& raw : *tags) {
        std::string tag = normalizeTag(raw);
        if (tag.empty() || text::graphemeCount(tag) > 32 || !taken.insert(tag).second) continue;
        result.push_back(std::move(tag));
        if (static_cast<std::int64_t>(result.size()) >= limit) break;
    }
    return result;
}

// Trimmed and lowercased first; asciiWords then builds the result with '-' as its separator.
std::string normalizeTag(std::string_view tag) { return asciiWords(text::lowercased(text::trim(tag)), '-'); }

// Example: ["a", "b", "c"] gives "a, b, and c", and two items give "a and b" with no comma.
std::string joinWithAnd(const std::vector<std::string>& items) {
    switch (items.size()) {
        case 0:
            return {};
        case 1:
            return items[0];
        case 2:
            return items[0] + " and " + items[1];
        default: {
            std::string out;
            for (std::size_t i = 0; i + 1 < items.size(); ++i) {
                if (i > 0) out += ", ";
                out += items[i];
            }
            return out + ", and " + items.back();
        }
    }
}

// Example: 200 graphemes with maxLength 180 keep the first 177 graphemes, trimmed, plus "...", so
// the result is at most 180 graphemes. A maxLength of 3 or less gives just "...".
std::string truncate(std::string_view input, std::size_t maxLength) {
    if (text::graphemeCount(input) <= maxLength) return std::string(input);
    const std::size_t keep = maxLength > 3 ? maxLength - 3 : 0;
    return text::trim(text::graphemePrefix(input, keep)) + "...";
}

std::vector<std::string> extractKeywordTags(std::string_view rawPrompt) {
    // Split per character, a character counting as part of a word when any of its
    // scalars is a letter, mark or number (the same reading as the slug).
    std::vector<std::string> words;
    std::set<std::string> taken;
    std::string current;
    std::size_t currentLength = 0;
    // A word is kept when it has at least four graphemes, is not a stop word and has not been seen
    // already; `current` is reset either way.
    const auto finish = [&] {
        if (currentLength >= 4 &&
            std::find(kStopWords.begin(), kStopWords.end(), current) == kStopWords.end() &&
            taken.insert(current).second) {
            words.push_back(current);
        }
        current.clear();
        currentLength = 0;
    };
    // Walked in place: the prompt may be megabytes, and a string per character takes dozens
    // of times its size.
    text::forEachGrapheme(text::lowercased(rawPrompt), [&](std::string_view grapheme) {
        if (anyScalar(grapheme, text::isLetterMarkOrNumber)) {
            current += grapheme;
            ++currentLength;
        } else {
            finish();
        }
        // Returning false stops the walk once five keywords are kept, so the rest of a long prompt
        // is never scanned.
        return words.size() < 5;
    });
    // Flushes a word that runs to the end of the text, which no separator would otherwise finish.
    if (words.size() < 5) finish();
    return words;
}

}  // namespace velto::scaffold
