/*
 * Implements prompt search: a PromptSearchIndex folds each prompt's fields once (lower-cased,
 * NFC), then gathers sorted distinct lists of modes, tags and tribes from those folded entries.
 * matches reads the query's prefix to choose an exact mode-group test, a tag or tribe containment
 * test, or a plain containment test over the chosen scope. It returns positions that
 * filteredPrompts maps back to documents. suggestions sends the distinct lists and titles through
 * a Suggestions collector that drops blanks and canonical repeats and stops at
 * searchSuggestionLimit. The index is tied by position to the list it was built from, and replace
 * keeps it in step when one prompt changes.
 */
#include "app/model/state/PromptSearch.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "veltokit/foundation/ParallelFor.hpp"
#include "veltokit/indexing/PromptGraph.hpp"

namespace velto::app {

namespace {

constexpr std::string_view modePrefix = "mode:";
constexpr std::string_view tagPrefix = "tag:";
constexpr std::string_view tribePrefix = "tribe:";

// Lower-cased (default Unicode mapping) and in NFC: what "contains" compares.
std::string fold(std::string_view s) { return text::toNFC(text::lowercased(s)); }

// Only ASCII letters lower-case to the letters of the prefixes, so comparing the typed
// text's first bytes ignoring ASCII case is testing its lower-cased form's prefix.
bool hasPrefix(std::string_view s, std::string_view prefix) {
    // A text shorter than the prefix, such as "ta" against "tag:", cannot match, and this check
    // also keeps s[i] in range below.
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        // Bytes of non-ASCII characters pass unchanged and can never equal an ASCII prefix byte,
        // so "Mode:" and "MODE:" match but any text with a non-ASCII letter in the prefix part
        // does not.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The value after a prefix, trimmed.
std::string valueAfter(std::string_view trimmed, std::string_view prefix) {
    // Cuts exactly prefix.size() bytes, which is right for any casing because hasPrefix compared
    // byte by byte: "TAG: x" loses four bytes and leaves "x".
    return text::trim(trimmed.substr(prefix.size()));
}

// The empty needle is contained nowhere.
bool contains(std::string_view haystack, std::string_view needle) {
    // std::string_view::find of an empty needle returns 0, so without the emptiness test every
    // field would contain "".
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

bool anyContains(const std::vector<std::string>& haystacks, std::string_view needle) {
    return std::any_of(haystacks.begin(), haystacks.end(), [&](const std::string& h) { return contains(h, needle); });
}

// The views point into the entries' strings; they are sorted by bytes, adjacent equals are
// removed, and each survivor is copied into an owned string so the lists outlive later changes to
// entries_.
std::vector<std::string> sortedDistinct(std::vector<std::string_view> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return {texts.begin(), texts.end()};
}

// Collects completions: empty texts and repeats (canonically equal texts) are skipped, and
// collecting stops at the limit.
class Suggestions {
public:
    // Counts kept completions, not offers, so dropped blanks and repeats do not use up the limit
    // of eight.
    bool full() const { return taken_.size() >= searchSuggestionLimit; }
    void offer(std::string candidate) {
        if (full() || candidate.empty()) return;
        // Repeats are found by NFC form while the candidate is kept as given, so the first
        // spelling offered wins; the search is linear over at most eight keys.
        std::string key = text::toNFC(candidate);
        if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
        keys_.push_back(std::move(key));
        taken_.push_back(std::move(candidate));
    }
    // `prefix` + each entry containing `needle`.
    void offerMatching(std::string_view prefix, const std::vector<std::string>& entries, std::string_view needle) {
        for (const std::string& entry : entries) {
            if (full()) return;
            // Returns as soon as the collector is full, so later lists in the same suggestions
            // call get no room at all.
            if (contains(entry, needle)) offer(std::string(prefix) + entry);
        }
    }
    // `prefix` + each of the first `count` entries.
    void offerFirst(std::string_view prefix, const std::vector<std::string>& entries, std::size_t count) {
        for (std::size_t i = 0; i < entries.size() && i < count; ++i) offer(std::string(prefix) + entries[i]);
    }
    std::vector<std::string> take() { return std::move(taken_); }

private:
    std::vector<std::string> taken_;
    std::vector<std::string> keys_;
};

}  // namespace

std::string_view rawValue(PromptSearchScope scope) {
    switch (scope) {
        case PromptSearchScope::all: return "all";
        case PromptSearchScope::title: return "title";
        case PromptSearchScope::goal: return "goal";
        case PromptSearchScope::mode: return "mode";
        case PromptSearchScope::vibe: return "vibe";
        case PromptSearchScope::tags: return "tags";
    }
    return {};
}

std::optional<PromptSearchScope> promptSearchScope(std::string_view raw) {
    // A linear, byte-exact search over the six scopes: "Title" gives nothing.
    for (PromptSearchScope scope : allPromptSearchScopes) {
        if (rawValue(scope) == raw) return scope;
    }
    return std::nullopt;
}

PromptSearchIndex::Entry PromptSearchIndex::entryOf(const PromptDocument& prompt) {
    Entry entry;
    entry.title = fold(prompt.title);
    if (prompt.goal) entry.goal = fold(*prompt.goal);
    entry.mode = fold(prompt.pulseMode);
    // Unlike mode, which is only folded for containment and the distinct list, modeGroup first
    // passes the raw pulse mode through prompt_graph::normalize, so "mode:" queries compare with
    // the key the grouping uses.
    entry.modeGroup = text::toNFC(prompt_graph::normalize(prompt.pulseMode));
    entry.vibe = fold(prompt.pulseVibe);
    entry.tags.reserve(prompt.tags.size());
    for (const std::string& tag : prompt.tags) entry.tags.push_back(fold(tag));
    if (prompt.tribeId) entry.tribe = fold(*prompt.tribeId);
    return entry;
}

PromptSearchIndex::PromptSearchIndex(const std::vector<PromptDocument>& prompts) {
    // Folding is per prompt and the lists can be long: it runs on every core.
    entries_ = mapInParallel<std::size_t, Entry>(
        [&prompts](const std::function<void(std::size_t)>& add) {
            for (std::size_t i = 0; i < prompts.size(); ++i) add(i);
        },
        [&prompts](std::size_t& i) { return entryOf(prompts[i]); }, 64);
    // collectDistinct reads entries_, so it can run only once every entry has been built.
    collectDistinct();
}

void PromptSearchIndex::replace(std::size_t position, const PromptDocument& prompt) {
    Entry entry = entryOf(prompt);
    // at() throws std::out_of_range for a position past the list; the index is then unchanged,
    // since the new entry has only been built, not stored.
    Entry& old = entries_.at(position);
    // The distinct lists are gathered again only when what they list changed.
    const bool listed = entry.mode != old.mode || entry.tags != old.tags || entry.tribe != old.tribe;
    old = std::move(entry);
    // A change to the title, goal or vibe alone leaves the distinct lists valid, so renaming a
    // prompt skips the rebuild.
    if (listed) collectDistinct();
}

void PromptSearchIndex::collectDistinct() {
    std::vector<std::string_view> modes, tags, tribes;
    modes.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        modes.push_back(entry.mode);
        tags.insert(tags.end(), entry.tags.begin(), entry.tags.end());
        if (entry.tribe) tribes.push_back(*entry.tribe);
    }
    // NFC texts in byte order are in code-point order.
    modes_ = sortedDistinct(std::move(modes));
    tags_ = sortedDistinct(std::move(tags));
    tribes_ = sortedDistinct(std::move(tribes));
}

// The needle arrives already folded; an absent goal or tribe counts as no match, so the goal scope
// never finds a prompt without a goal.
bool PromptSearchIndex::plainMatch(const Entry& entry, std::string_view needle, PromptSearchScope scope) const {
    switch (scope) {
        case PromptSearchScope::all:
            return contains(entry.title, needle) || (entry.goal && contains(*entry.goal, needle)) ||
                   contains(entry.mode, needle) || contains(entry.vibe, needle) || anyContains(entry.tags, needle) ||
                   (entry.tribe && contains(*entry.tribe, needle));
        case PromptSearchScope::title: return contains(entry.title, needle);
        case PromptSearchScope::goal: return entry.goal && contains(*entry.goal, needle);
        case PromptSearchScope::mode: return contains(entry.mode, needle);
        case PromptSearchScope::vibe: return contains(entry.vibe, needle);
        case PromptSearchScope::tags: return anyContains(entry.tags, needle);
    }
    return false;
}

std::vector<std::size_t> PromptSearchIndex::matches(std::string_view query, PromptSearchScope scope) const {
    std::vector<std::size_t> found;
    // Scans in ascending order, so found comes out ascending as the header promises.
    const auto keep = [&](auto&& predicate) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (predicate(entries_[i])) found.push_back(i);
        }
    };
    const std::string trimmed = text::trim(query);
    // A blank query gives every position: three prompts give {0, 1, 2}.
    if (trimmed.empty()) {
        found.resize(entries_.size());
        for (std::size_t i = 0; i < found.size(); ++i) found[i] = i;
        return found;
    }
    // Always returns here, even for an empty value, so "mode:" alone finds nothing instead of
    // falling through to a plain search; the test is equality, so "mode:supp" does not find
    // "support".
    if (hasPrefix(trimmed, modePrefix)) {
        // The whole mode, as the pulse-mode grouping keys it; nothing for an empty value.
        const std::string mode = text::toNFC(prompt_graph::normalize(valueAfter(trimmed, modePrefix)));
        if (!mode.empty()) keep([&](const Entry& e) { return e.modeGroup == mode; });
        return found;
    }
    if (hasPrefix(trimmed, tagPrefix)) {
        // An empty value after "tag:" or "tribe:" does not return: control falls to the plain
        // search of the whole trimmed text, so "tag:" alone looks for "tag:" in the scope's
        // fields.
        if (const std::string value = valueAfter(trimmed, tagPrefix); !value.empty()) {
            const std::string needle = fold(value);
            keep([&](const Entry& e) { return anyContains(e.tags, needle); });
            return found;
        }
    } else if (hasPrefix(trimmed, tribePrefix)) {
        if (const std::string value = valueAfter(trimmed, tribePrefix); !value.empty()) {
            const std::string needle = fold(value);
            keep([&](const Entry& e) { return e.tribe && contains(*e.tribe, needle); });
            return found;
        }
    }
    const std::string needle = fold(trimmed);
    keep([&](const Entry& e) { return plainMatch(e, needle, scope); });
    return found;
}

std::vector<std::string> PromptSearchIndex::suggestions(const std::vector<PromptDocument>& prompts,
                                                        std::string_view query, PromptSearchScope scope) const {
    Suggestions result;
    const std::string trimmed = text::trim(query);
    if (trimmed.empty()) {
        // Up to 4 + 4 + 2 = 10 offers against a limit of eight, and modes go first: four modes and
        // four tags fill the collector and no tribe is shown.
        result.offerFirst(modePrefix, modes_, 4);
        result.offerFirst(tagPrefix, tags_, 4);
        result.offerFirst(tribePrefix, tribes_, 2);
    } else if (hasPrefix(trimmed, modePrefix)) {
        // Here "mode:" matches by containment in modes_, unlike matches; an empty value folds to
        // an empty needle, which contains() rejects, so nothing is offered.
        result.offerMatching(modePrefix, modes_, fold(valueAfter(trimmed, modePrefix)));
    } else if (hasPrefix(trimmed, tagPrefix)) {
        result.offerMatching(tagPrefix, tags_, fold(valueAfter(trimmed, tagPrefix)));
    } else if (hasPrefix(trimmed, tribePrefix)) {
        result.offerMatching(tribePrefix, tribes_, fold(valueAfter(trimmed, tribePrefix)));
    } else {
        const std::string needle = fold(trimmed);
        result.offerMatching(modePrefix, modes_, needle);
        result.offerMatching(tagPrefix, tags_, needle);
        result.offerMatching(tribePrefix, tribes_, needle);
        if (scope == PromptSearchScope::all || scope == PromptSearchScope::title) {
            // Both bounds are checked so a prompts vector of another length cannot be read past
            // its end; the title is tested in folded form but offered as written.
            for (std::size_t i = 0; i < entries_.size() && i < prompts.size() && !result.full(); ++i) {
                if (contains(entries_[i].title, needle)) result.offer(prompts[i].title);
            }
        }
    }
    return result.take();
}

std::vector<PromptDocument> filteredPrompts(const std::vector<PromptDocument>& prompts, std::string_view query,
                                            PromptSearchScope scope) {
    // Builds a throwaway index on each call; a caller searching on every keystroke can keep one
    // index and use the overload below.
    return filteredPrompts(prompts, PromptSearchIndex(prompts), query, scope);
}

std::vector<PromptDocument> filteredPrompts(const std::vector<PromptDocument>& prompts,
                                            const PromptSearchIndex& index, std::string_view query,
                                            PromptSearchScope scope) {
    std::vector<PromptDocument> result;
    const std::vector<std::size_t> positions = index.matches(query, scope);
    result.reserve(positions.size());
    for (std::size_t position : positions) {
        // Positions past the end of prompts are skipped; the positions mean anything only for the
        // list the index was built from.
        if (position < prompts.size()) result.push_back(prompts[position]);
    }
    return result;
}

std::vector<std::string> searchSuggestions(const std::vector<PromptDocument>& prompts, std::string_view query,
                                           PromptSearchScope scope) {
    return PromptSearchIndex(prompts).suggestions(prompts, query, scope);
}

// The tribes are grouped by each id's NFC form, made once per prompt: a map of canonical keys
// makes both forms again at every comparison. NFC bytes sort as the scalars do, so the groups
// come in the order of the canonical map; each keeps the first spelling of its id.
PromptsByTribe promptsByTribe(const std::vector<PromptDocument>& prompts) {
    std::map<std::string, std::pair<std::string, std::vector<PromptDocument>>> byForm;
    for (const PromptDocument& prompt : prompts) {
        if (!prompt.tribeId) continue;
        // try_emplace adds an empty group only for an NFC form not seen before; added marks the
        // first prompt of that form, whose spelling becomes the group's key.
        const auto [at, added] = byForm.try_emplace(text::toNFC(*prompt.tribeId));
        if (added) at->second.first = *prompt.tribeId;
        at->second.second.push_back(prompt);
    }
    PromptsByTribe groups;
    // The hint at end() is always right because the keys arrive already in the target map's order;
    // the spellings and lists are moved out of byForm, which is discarded.
    for (auto& [form, group] : byForm) groups.emplace_hint(groups.end(), std::move(group.first), std::move(group.second));
    return groups;
}

std::vector<std::string> availableTribes(const std::vector<PromptDocument>& prompts) {
    std::map<std::string, std::string> byForm;
    for (const PromptDocument& prompt : prompts) {
        // try_emplace leaves an existing entry alone, so later spellings of a form already seen
        // are ignored and the first in list order is kept.
        if (prompt.tribeId) byForm.try_emplace(text::toNFC(*prompt.tribeId), *prompt.tribeId);
    }
    std::vector<std::string> tribes;
    tribes.reserve(byForm.size());
    for (auto& [form, tribe] : byForm) tribes.push_back(std::move(tribe));
    return tribes;
}

}  // namespace velto::app
