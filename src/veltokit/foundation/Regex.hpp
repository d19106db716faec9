#pragma once

// ICU regular expressions over UTF-8 text. Patterns are searched, never anchored
// implicitly. A pattern that does not compile is "no regex". Patterns come from Promptfiles
// other people wrote, so a search that runs away (nested quantifiers backtracking
// exponentially, such as ^(a+)+$ against a long run of a followed by !) is stopped after
// searchStepLimit steps. A stopped search knows neither a match nor its absence:
// searchFirst() says so, for checks whose verdict a person reads; search(), firstMatch() and
// allMatches() count it as no match.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

struct RegexSpan {
    std::size_t begin = 0;  // byte offsets into the searched UTF-8 text
    std::size_t end = 0;
};

struct RegexMatch {
    RegexSpan whole;
    std::vector<std::optional<RegexSpan>> groups;  // capture groups 1...n; absent when a group took no part

    std::string_view text(std::string_view subject) const {
        return subject.substr(whole.begin, whole.end - whole.begin);
    }
    std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
};

// In ICU's unit of 10,000 steps of its match engine: about a second of matching, far
// beyond what any search over realistic text needs.
inline constexpr int searchStepLimit = 10000;

// The verdict of one search. `stopped`: the search gave up before it knew (its step limit,
// or ICU's backtracking stack on a very long text), so the text may well match.
enum class RegexSearch { found, notFound, stopped };

struct RegexFirstMatch {
    RegexSearch outcome = RegexSearch::notFound;
    std::optional<RegexMatch> match;  // set exactly when the outcome is found
};

class Regex {
public:
    // Compiles `pattern` (ICU syntax, no flags unless asked). Returns no regex when
    // the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);

    // True when the pattern matches anywhere in `subject`.
    bool search(std::string_view subject) const;
    // The first match from the start of `subject`, with the verdict.
    RegexFirstMatch searchFirst(std::string_view subject) const;
    // The first match; none also when the search was stopped.
    std::optional<RegexMatch> firstMatch(std::string_view subject) const;
    // Non-overlapping matches, left to right; none at all when a search was stopped.
    std::vector<RegexMatch> allMatches(std::string_view subject) const;

    const std::string& pattern() const noexcept { return pattern_; }

private:
    struct Impl;
    Regex(std::string pattern, std::shared_ptr<const Impl> impl);

    std::string pattern_;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace velto
