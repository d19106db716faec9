#pragma once

// Title, pulse mode, pulse vibe, goal and tags of a scaffolded Promptfile: taken from
// the model's plan when they survive checking, otherwise inferred from the prompt with
// fixed pattern tables. Used by the scaffold composer; exposed here for its tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/models/PulseMode.hpp"

namespace velto::scaffold {

inline constexpr std::string_view kDefaultTitle = "New Prompt";
inline constexpr std::string_view kDefaultVibe = "new-prompt";
inline constexpr std::string_view kDefaultGoal = "Apply the provided prompt instructions faithfully and concisely.";

// The trimmed hint, else the trimmed plan title, else the prompt's first line trimmed and
// cut to 80 characters (not trimmed again), else "New Prompt".
std::string resolveTitle(const std::optional<std::string>& titleHint, const std::optional<std::string>& planTitle,
                         std::string_view rawPrompt);

// The mode whose patterns score highest on the lower-cased prompt; earlier modes win
// ties; none below 1 point.
std::optional<PulseMode> inferPulseMode(std::string_view rawPrompt);

// The display name of the plan's mode when it parses, else the inferred one, else the
// hint's, else "Documentation".
std::string resolvePulseMode(const std::optional<std::string>& planPulseMode, std::string_view rawPrompt,
                             std::optional<PulseMode> modeHint);

// The slug of the plan's vibe, else of the title, else "new-prompt".
std::string resolvePulseVibe(const std::optional<std::string>& planPulseVibe, std::string_view title);

// A sentence from the goal phrases the prompt's first six non-empty lines match, or the
// default goal when none does.
std::string synthesizeGoal(std::string_view rawPrompt);

// The plan's goal trimmed, when it is non-empty, at most 220 characters and one line.
std::optional<std::string> normalizeGoal(const std::optional<std::string>& goal);

// The mode's tag, then tags of the tag table, then keywords, up to the target clamped to
// 2...4 (below 3 gives 2).
std::vector<std::string> synthesizeTags(std::string_view rawPrompt, std::optional<PulseMode> mode,
                                        std::int64_t targetTagCount);

// The plan's tags normalised, non-empty, at most 32 characters and unique, stopping once
// `limit` are taken (the first one is kept whatever the limit).
std::vector<std::string> normalizeTags(const std::optional<std::vector<std::string>>& tags, std::int64_t limit);

// Lower-cased; each character with no letter, mark or number in it (nor "-") becomes
// "-"; runs of "-" collapsed and trimmed. Non-ASCII letters stay.
std::string slugify(std::string_view text);

// Trimmed, lower-cased, runs outside a-z and 0-9 made one "-", "-" trimmed.
std::string normalizeTag(std::string_view tag);

// "a", "a and b", "a, b, and c".
std::string joinWithAnd(const std::vector<std::string>& items);

// Unchanged up to maxLength characters; otherwise the first maxLength - 3 characters,
// trimmed, and "...".
std::string truncate(std::string_view text, std::size_t maxLength);

// Up to five distinct words of four or more characters from the lower-cased prompt,
// skipping the stop list.
std::vector<std::string> extractKeywordTags(std::string_view rawPrompt);

}  // namespace velto::scaffold
