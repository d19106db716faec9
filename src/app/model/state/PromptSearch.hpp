#pragma once

// Searching the loaded prompts as the palette's user types: the query language ("mode:",
// "tag:", "tribe:" and plain text within a scope), the completions offered for the search
// field, and the tribes of the sharing views. Free functions over a prompt list.
//
// Texts compare the way a person reads them: lower-casing is the default Unicode mapping
// (never the locale's), canonically equivalent texts are equal (both sides in NFC), an empty
// needle is contained nowhere, and sorting is by code point of the NFC text.
//
// A palette searches on every keystroke, so what the rules read of each prompt (its fields
// lower-cased and in NFC, the sorted lists of modes, tags and tribes) is worked out once per
// prompt list in a PromptSearchIndex; the results are those of working it out per call.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto::app {

enum class PromptSearchScope { all, title, goal, mode, vibe, tags };

// In the order the palette offers them.
inline constexpr std::array allPromptSearchScopes{PromptSearchScope::all,  PromptSearchScope::title,
                                                  PromptSearchScope::goal, PromptSearchScope::mode,
                                                  PromptSearchScope::vibe, PromptSearchScope::tags};

// Raw values "all", "title", "goal", "mode", "vibe", "tags"; exact, case-sensitive matches.
std::string_view rawValue(PromptSearchScope scope);
std::optional<PromptSearchScope> promptSearchScope(std::string_view raw);

// At most this many completions are offered.
inline constexpr std::size_t searchSuggestionLimit = 8;

// The prompts of each tribe id, keyed by the id as written (canonically equivalent ids are
// one key; "Core" and "core" are two), each list in prompt-list order.
using PromptsByTribe = text::CanonicalMap<std::vector<PromptDocument>>;

// What searching reads of one prompt list, worked out once. It describes the list it was
// built from, by position: use it only with that list (same prompts, same order).
class PromptSearchIndex {
public:
    PromptSearchIndex() = default;
    explicit PromptSearchIndex(const std::vector<PromptDocument>& prompts);

    std::size_t size() const noexcept { return entries_.size(); }

    // Takes `prompt` for the one at `position` in the list, without going over the others.
    void replace(std::size_t position, const PromptDocument& prompt);

    // Positions (in the list) of the prompts that match `query` in `scope`, ascending.
    std::vector<std::size_t> matches(std::string_view query, PromptSearchScope scope) const;

    // Up to eight completions for the search field, in the order of first appearance.
    // `prompts` is the list the index was built from (the titles are offered as written).
    std::vector<std::string> suggestions(const std::vector<PromptDocument>& prompts, std::string_view query,
                                         PromptSearchScope scope) const;

    // Distinct pulse modes, tags and tribe ids, lower-cased, in NFC, ascending.
    const std::vector<std::string>& modes() const noexcept { return modes_; }
    const std::vector<std::string>& tags() const noexcept { return tags_; }
    const std::vector<std::string>& tribes() const noexcept { return tribes_; }

private:
    // One prompt's fields, lower-cased and in NFC.
    struct Entry {
        std::string title;
        std::optional<std::string> goal;
        std::string mode;
        std::string modeGroup;  // the mode trimmed, lower-cased and in NFC, as PromptGraph groups
        std::string vibe;
        std::vector<std::string> tags;
        std::optional<std::string> tribe;
    };
    static Entry entryOf(const PromptDocument& prompt);
    void collectDistinct();
    bool plainMatch(const Entry& entry, std::string_view needle, PromptSearchScope scope) const;

    std::vector<Entry> entries_;
    std::vector<std::string> modes_;
    std::vector<std::string> tags_;
    std::vector<std::string> tribes_;
};

// The prompts that match `query` in `scope`, in list order:
// - a blank query: every prompt;
// - "mode:<m>" (prefix in any case): the prompts whose pulse mode, trimmed and lower-cased,
//   is <m> trimmed and lower-cased ("mode:supp" finds nothing, "mode:" alone nothing);
// - "tag:<t>" with <t> not blank: the prompts with a tag containing <t>, in any case;
// - "tribe:<t>" with <t> not blank: the prompts whose tribe id contains <t>, in any case;
// - anything else (also "tag:" or "tribe:" with nothing after them): the prompts with a field
//   of the scope that contains the query, in any case: all = title, goal, pulse mode, pulse
//   vibe, any tag, tribe id; title; goal (none without one); mode; vibe; tags = any tag.
std::vector<PromptDocument> filteredPrompts(const std::vector<PromptDocument>& prompts, std::string_view query,
                                            PromptSearchScope scope);
// The same with an index built from `prompts`.
std::vector<PromptDocument> filteredPrompts(const std::vector<PromptDocument>& prompts,
                                            const PromptSearchIndex& index, std::string_view query,
                                            PromptSearchScope scope);

// Up to eight distinct completions for the search field. From the distinct lower-cased
// pulse modes (M), tags (G) and tribe ids (R), each sorted:
// - blank query: "mode:" + the first 4 of M, "tag:" + the first 4 of G, "tribe:" + the
//   first 2 of R;
// - "mode:<v>", "tag:<v>", "tribe:<v>" (prefix in any case): that prefix + each entry of the
//   matching list that contains <v> trimmed and lower-cased (nothing for an empty <v>);
// - other text: "mode:", "tag:", "tribe:" + each entry of M, G, R containing the query in
//   any case, then, in the scopes all and title, the titles (as written, in list order)
//   containing it in any case.
// Empty texts and repeats are dropped; the first appearance keeps its place.
std::vector<std::string> searchSuggestions(const std::vector<PromptDocument>& prompts, std::string_view query,
                                           PromptSearchScope scope);

// The prompts that have a tribe id, grouped under that id as written.
PromptsByTribe promptsByTribe(const std::vector<PromptDocument>& prompts);

// The tribe ids present, as written (the first spelling of canonically equivalent ids),
// without repeats, ascending by code point.
std::vector<std::string> availableTribes(const std::vector<PromptDocument>& prompts);

}  // namespace velto::app
