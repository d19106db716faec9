#include "veltokit/foundation/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

namespace velto {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// The subject as UTF-16, with the UTF-8 byte offset of every UTF-16 index
// (one entry more than the UTF-16 length, for the end of the text). An ill-formed
// UTF-8 sequence becomes one U+FFFD that spans its bytes, so offsets stay exact.
struct Subject {
    icu::UnicodeString utf16;
    std::vector<std::size_t> byteOffset;

    explicit Subject(std::string_view s) {
        byteOffset.reserve(s.size() + 1);
        std::size_t pos = 0;
        while (pos < s.size()) {
            const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos);
            const int32_t window = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - pos));
            int32_t i = 0;
            UChar32 c;
            U8_NEXT(p, i, window, c);
            if (c < 0) c = 0xFFFD;
            const int32_t before = utf16.length();
            utf16.append(c);
            for (int32_t k = before; k < utf16.length(); ++k) byteOffset.push_back(pos);
            pos += static_cast<std::size_t>(i);
        }
        byteOffset.push_back(s.size());
    }

    std::size_t toBytes(int64_t index) const {
        const auto i = static_cast<std::size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(byteOffset.size() - 1)));
        return byteOffset[i];
    }
};

// ICU counts its time limit, and calls its match callback, every 10,000 steps.
constexpr std::int64_t icuStepsPerTick = 10'000;

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Saturates instead of overflowing: a text of a gigabyte squared is past every budget anyway.
std::int64_t stepsFor(std::int64_t units) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / 4;
    if (units > 1'000'000'000) return most;
    return std::min(most, searchBaseSteps + searchStepsPerUnit * units + units * units);
}

// The steps a search of `units` is allowed, as ICU counts them: whole ticks.
std::int64_t ticksFor(std::int64_t units) {
    return std::min<std::int64_t>((stepsFor(units) + icuStepsPerTick - 1) / icuStepsPerTick,
                                  std::numeric_limits<int32_t>::max());
}

// One search of one subject: its matcher, stopped once it has taken the steps, the processor
// time or the backtracking memory its subject's length allows. Every find() on the matcher
// counts against the same budget, so that allMatches() too works within it.
class Search {
public:
    Search(const icu::RegexPattern& pattern, const Subject& subject, UErrorCode& status)
        : matcher_(pattern.matcher(subject.utf16, status)) {
        const std::int64_t units = subject.utf16.length();
        const std::int64_t ticks = ticksFor(units);
        steps_ = ticks * icuStepsPerTick;
        stack_ = std::clamp(searchStackPerUnit * units, searchStackFloor, searchStackCap);
        allowed_ = searchTimeFor(units);
        if (U_FAILURE(status)) return;
        matcher_->setTimeLimit(static_cast<int32_t>(ticks), status);
        matcher_->setStackLimit(static_cast<int32_t>(stack_), status);
        if (U_FAILURE(status)) return;
        deadline_ = threadCpuTime() + allowed_;
        matcher_->setMatchCallback(&Search::inTime, this, status);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Null when ICU could not make the matcher.
    icu::RegexMatcher* matcher() const { return matcher_.get(); }

    // The bound that the error `status` says the search met.
    RegexLimit limitMet(UErrorCode status) const {
        switch (status) {
            case U_REGEX_TIME_OUT: return {RegexLimit::Kind::steps, steps_};
            case U_REGEX_STOPPED_BY_CALLER: return {RegexLimit::Kind::time, allowed_.count()};
            default: return {RegexLimit::Kind::memory, stack_};
        }
    }

private:
    static UBool U_CALLCONV inTime(const void* context, int32_t) {
        return threadCpuTime() < static_cast<const Search*>(context)->deadline_;
    }

    std::unique_ptr<icu::RegexMatcher> matcher_;
    std::int64_t steps_ = 0;
    std::int64_t stack_ = 0;
    std::chrono::nanoseconds allowed_{};
    std::chrono::nanoseconds deadline_{};
};

// 1234567 as "1,234,567".
std::string grouped(std::int64_t value) {
    std::string digits = std::to_string(value);
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

// The current match of `matcher`, or none when ICU reports an error.
std::optional<RegexMatch> currentMatch(const icu::RegexMatcher& matcher, const Subject& subject) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch match;
    const int64_t start = matcher.start64(status);
    const int64_t end = matcher.end64(status);
    if (U_FAILURE(status)) return std::nullopt;
    match.whole = {subject.toBytes(start), subject.toBytes(end)};
    const int32_t count = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count));
    for (int32_t g = 1; g <= count; ++g) {
        const int64_t gStart = matcher.start64(g, status);
        const int64_t gEnd = matcher.end64(g, status);
        if (U_FAILURE(status)) return std::nullopt;
        if (gStart < 0) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(RegexSpan{subject.toBytes(gStart), subject.toBytes(gEnd)});
        }
    }
    return match;
}

}  // namespace

std::chrono::nanoseconds searchTimeFor(std::int64_t units) {
    const std::int64_t steps = ticksFor(units) * icuStepsPerTick;
    // Steps past what the cap allows at any speed need no product that could overflow.
    const std::int64_t capSteps = std::chrono::nanoseconds(searchTimeCap) / searchTimePerStep;
    if (steps >= capSteps) return searchTimeCap;
    return std::max<std::chrono::nanoseconds>(searchTimeFloor, searchTimePerStep * steps);
}

std::optional<std::string_view> RegexMatch::group(std::string_view subject, std::size_t index) const {
    if (index == 0) return text(subject);
    if (index > groups.size() || !groups[index - 1]) return std::nullopt;
    const RegexSpan& span = *groups[index - 1];
    return subject.substr(span.begin, span.end - span.begin);
}

std::string RegexLimit::described() const {
    switch (kind) {
        case Kind::steps: return "took more than " + grouped(figure) + " match steps";
        case Kind::time: {
            const std::int64_t ms = (figure + 999'999) / 1'000'000;
            if (ms < 1000 || ms % 1000 != 0) return "took more than " + grouped(ms) + " ms of processor time";
            return "took more than " + grouped(ms / 1000) + " s of processor time";
        }
        case Kind::memory: {
            const std::int64_t mib = (figure + (1 << 20) - 1) >> 20;
            return "needed more than " + grouped(mib) + " MiB of memory";
        }
    }
    return {};
}

Regex::Regex(std::string pattern, std::shared_ptr<const Impl> impl)
    : pattern_(std::move(pattern)), impl_(std::move(impl)) {}

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    return Regex(std::string(pattern), std::move(impl));
}

bool Regex::search(std::string_view subject) const { return searchFirst(subject).outcome == RegexSearch::found; }

RegexFirstMatch Regex::searchFirst(std::string_view subject) const {
    const Subject text(subject);
    UErrorCode status = U_ZERO_ERROR;
    const Search search(*impl_->pattern, text, status);
    icu::RegexMatcher* matcher = search.matcher();
    if (U_FAILURE(status) || !matcher) return {RegexSearch::stopped, std::nullopt, search.limitMet(status)};
    const bool found = matcher->find(status);
    if (U_FAILURE(status)) return {RegexSearch::stopped, std::nullopt, search.limitMet(status)};
    if (!found) return {RegexSearch::notFound, std::nullopt, std::nullopt};
    auto match = currentMatch(*matcher, text);
    if (!match) return {RegexSearch::stopped, std::nullopt, search.limitMet(U_MEMORY_ALLOCATION_ERROR)};
    return {RegexSearch::found, std::move(match), std::nullopt};
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view subject) const { return searchFirst(subject).match; }

std::vector<RegexMatch> Regex::allMatches(std::string_view subject) const {
    const Subject text(subject);
    std::vector<RegexMatch> matches;
    UErrorCode status = U_ZERO_ERROR;
    const Search search(*impl_->pattern, text, status);
    icu::RegexMatcher* matcher = search.matcher();
    if (U_FAILURE(status) || !matcher) return matches;
    // ICU steps past an empty match on the next find(); the check on the position
    // guards against ever reporting the same place twice.
    int64_t lastStart = -1;
    int64_t lastEnd = -1;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int64_t start = matcher->start64(status);
        const int64_t end = matcher->end64(status);
        if (U_FAILURE(status)) return {};
        if (start == lastStart && end == lastEnd) break;
        auto match = currentMatch(*matcher, text);
        if (!match) return {};
        matches.push_back(std::move(*match));
        lastStart = start;
        lastEnd = end;
    }
    // An error part-way through counts as no match at all.
    if (U_FAILURE(status)) return {};
    return matches;
}

}  // namespace velto
