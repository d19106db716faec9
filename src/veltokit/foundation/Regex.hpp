#pragma once

// ICU regular expressions over UTF-8 text. Patterns are searched, never anchored
// implicitly. A pattern that does not compile is "no regex". Patterns come from Promptfiles
// other people wrote, so a search that runs away (nested quantifiers backtracking
// exponentially, such as ^(a+)+$ against a run of a followed by !) is stopped. Its budget is
// a count of steps of the match engine, never a measure of time: the same search gets the
// same verdict on every machine, under any load and in every build. An ordinary pattern that
// reads each start to the end of its line costs about the square of that line, so the budget
// grows with the square of the text up to a fixed cap: a runaway over a short value ends
// within milliseconds, an honest search over a long line has room. Its backtracking memory
// is bounded too (searchStackCap). A stopped search knows neither a match nor its absence:
// searchFirst() says so, and which bound it met, for checks whose verdict a person reads;
// search(), firstMatch() and allMatches() count it as no match.

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// The steps one search may take, for a text of n UTF-16 code units: searchBaseSteps +
// searchStepsPerUnit * n + n * n, rounded up to ten thousand, and at most searchStepCap.
// Honest patterns take a few steps per unit, a few hundred when each start reads to the end
// of a line of that length, and about n * n / 2 when each start reads to the end of the text
// and backtracks ([a-z]+@x\.com over a run of letters). A step is a state the match engine
// saves to come back to (ICU counts these); for a pattern that can read text without saving
// states (a back-reference, a look-around, an atomic group or possessive quantifier, the x or
// w flag, or more than searchPlainPatternUnits units), also a place a match is tried from and
// each code unit read, counted by the piece (searchReadChunkUnits) as the engine reaches it.
// A step takes some 7 to 15 nanoseconds on an ordinary core, so the cap is about 1 to 2 s of
// work and a runaway over 31 characters ends within a few milliseconds.
inline constexpr std::int64_t searchStepsPerUnit = 1000;
inline constexpr std::int64_t searchBaseSteps = 100'000;
inline constexpr std::int64_t searchStepCap = 150'000'000;
inline constexpr std::int64_t searchPlainPatternUnits = 64;
inline constexpr std::int64_t searchReadChunkUnits = 64;

// The steps a search of a text of `units` UTF-16 code units may take.
std::int64_t searchStepsFor(std::int64_t units);

// Processor time decides no verdict: it only guards against work that no count above sees,
// far beyond what the step cap allows, so that no honest search meets it, in a sanitized
// build on a loaded machine either.
inline constexpr std::chrono::seconds searchTimeGuard{60};

// ICU's backtracking stack: a group repeated once per character ((a|b)*) keeps a frame for
// each, some 40 to 60 bytes. searchStackPerUnit for each code unit of the text, at least
// searchStackFloor and at most searchStackCap. While the stack grows, ICU may hold the old
// one beside the new: a search's memory peaks at up to one and a half times this bound, with
// its copy of the text (10 bytes a code unit) besides.
inline constexpr std::int64_t searchStackPerUnit = 64;
inline constexpr std::int64_t searchStackFloor = std::int64_t{8} << 20;
inline constexpr std::int64_t searchStackCap = std::int64_t{256} << 20;

// The verdict of one search. `stopped`: the search gave up before it knew, so the text may
// well match.
enum class RegexSearch { found, notFound, stopped };

// The bound a stopped search met, with its figure.
struct RegexLimit {
    enum class Kind {
        steps,   // figure: the steps of the match engine it was allowed
        time,    // figure: the processor time it was allowed, in nanoseconds (searchTimeGuard)
        memory,  // figure: the bytes of backtracking memory it was allowed
    };
    Kind kind = Kind::steps;
    std::int64_t figure = 0;

    // "took more than 140,000 match steps", "took more than 60 s of processor time",
    // "needed more than 64 MiB of memory": followed by "to match" in a message.
    std::string described() const;
};

struct RegexFirstMatch {
    RegexSearch outcome = RegexSearch::notFound;
    std::optional<RegexMatch> match;  // set exactly when the outcome is found
    std::optional<RegexLimit> limit;  // set exactly when the outcome is stopped
    // The steps the search took, as counted against its budget: the same for the same
    // pattern and text on every machine and in every build.
    std::int64_t steps = 0;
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
