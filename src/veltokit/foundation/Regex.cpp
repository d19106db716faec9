#include "veltokit/foundation/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velto {

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    bool countReads = false;  // see readsUncounted()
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

// ICU calls its match callback every 10,000 states it saves.
constexpr std::int64_t icuStepsPerTick = 10'000;

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Whether a search with `pattern` can read text without saving states, work ICU's count of
// steps does not see: a back-reference compares up to the whole text in one step, a
// look-around or atomic group (a possessive quantifier is one) drops the states it saved
// while it read, and a long pattern compares much at each start. So can the x flag (spaces
// and comments may hide a possessive quantifier) and the w flag (word bounds found by a
// break iterator). Read coarsely: whatever may be one of these counts as one.
bool readsUncounted(const icu::UnicodeString& pattern) {
    const int32_t length = pattern.length();
    if (length > searchPlainPatternUnits) return true;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = pattern.charAt(i);
        const char16_t next = i + 1 < length ? pattern.charAt(i + 1) : u'\0';
        if (c == u'\\') {
            if ((next >= u'1' && next <= u'9') || next == u'k') return true;
            if (next == u'Q') {
                const int32_t end = pattern.indexOf(u"\\E", i + 2);
                if (end < 0) return false;
                i = end + 1;
                continue;
            }
            ++i;  // the escaped character is no syntax, nor the braces of \p{L} or \x{41}
            if ((next == u'p' || next == u'P' || next == u'N' || next == u'x') && i + 1 < length &&
                pattern.charAt(i + 1) == u'{') {
                const int32_t close = pattern.indexOf(u'}', i + 1);
                if (close < 0) return false;
                i = close;
            }
            continue;
        }
        if (c == u'(' && next == u'?') {
            const char16_t kind = i + 2 < length ? pattern.charAt(i + 2) : u'\0';
            const char16_t after = i + 3 < length ? pattern.charAt(i + 3) : u'\0';
            if (kind == u'>' || kind == u'=' || kind == u'!') return true;
            if (kind == u'<' && (after == u'=' || after == u'!')) return true;
            // Flags: (?ix) or (?i-x:...).
            for (int32_t f = i + 2; f < length; ++f) {
                const char16_t flag = pattern.charAt(f);
                if (flag == u'x' || flag == u'w') return true;
                if (!((flag >= u'a' && flag <= u'z') || flag == u'-')) break;
            }
        }
        if ((c == u'*' || c == u'+' || c == u'?' || c == u'}') && next == u'+') return true;
    }
    return false;
}

// Saturates instead of overflowing: a text of a gigabyte squared is past the cap anyway.
std::int64_t budgetFor(std::int64_t units) {
    if (units > 1'000'000'000) return searchStepCap;
    const std::int64_t steps = searchBaseSteps + searchStepsPerUnit * units + units * units;
    const std::int64_t rounded = (steps + icuStepsPerTick - 1) / icuStepsPerTick * icuStepsPerTick;
    return std::min(rounded, searchStepCap);
}

// A search's count of steps, and what stopped it. Its callbacks run inside ICU's matching.
struct Budget {
    std::int64_t allowed = 0;
    std::int64_t savedStates = 0;  // as ICU counts them: whole ticks
    std::int64_t starts = 0;
    std::int64_t reads = 0;
    std::chrono::nanoseconds deadline{};
    std::optional<RegexLimit::Kind> met;

    std::int64_t taken() const { return savedStates + starts + reads; }

    bool goOn(bool lookAtTime) {
        if (met) return false;
        if (taken() > allowed) {
            met = RegexLimit::Kind::steps;
        } else if (lookAtTime && threadCpuTime() >= deadline) {
            met = RegexLimit::Kind::time;
        }
        return !met;
    }

    static UBool U_CALLCONV onTick(const void* context, int32_t ticks) {
        auto* budget = static_cast<Budget*>(const_cast<void*>(context));
        budget->savedStates = std::int64_t{ticks} * icuStepsPerTick;
        return budget->goOn(true);
    }

    static UBool U_CALLCONV onStart(const void* context, int64_t) {
        auto* budget = static_cast<Budget*>(const_cast<void*>(context));
        ++budget->starts;
        // Reading the clock costs a system call: once in a while is enough for a guard.
        return budget->goOn(budget->starts % 1024 == 0);
    }
};

// The subject as ICU reads it when every code unit it reads must count: handed out in pieces
// of searchReadChunkUnits, each piece charged to the budget in full as ICU reaches it. Work
// within a piece goes uncounted, but no step or start does more than a piece of it. A piece
// never splits a surrogate pair. The text is read-only and outlives every clone ICU makes.
class CountedText {
public:
    CountedText(const icu::UnicodeString& text, Budget& budget)
        : units_(text.getBuffer()), length_(text.length()), budget_(budget) {}

    // A UText over the text, for the matcher to clone; closed by the caller.
    UText* open(UErrorCode& status) {
        UText* text = utext_setup(nullptr, 0, &status);
        if (U_FAILURE(status)) return text;
        text->providerProperties = 1 << UTEXT_PROVIDER_STABLE_CHUNKS;
        text->pFuncs = &functions;
        text->context = this;
        text->chunkContents = units_;
        text->chunkNativeStart = 0;
        text->chunkNativeLimit = 0;
        text->chunkLength = 0;
        text->chunkOffset = 0;
        text->nativeIndexingLimit = 0;
        return text;
    }

private:
    // Where a piece boundary falls near `at`: one unit earlier when it would split a pair.
    int64_t boundary(int64_t at) const {
        if (at <= 0) return 0;
        if (at >= length_) return length_;
        return U16_IS_TRAIL(units_[at]) && U16_IS_LEAD(units_[at - 1]) ? at - 1 : at;
    }

    // The piece that holds the unit at `index` (0 <= index < length).
    void pieceAt(UText* text, int64_t index) const {
        int64_t piece = index / searchReadChunkUnits;
        if (index >= boundary((piece + 1) * searchReadChunkUnits)) ++piece;
        const int64_t start = boundary(piece * searchReadChunkUnits);
        const int64_t limit = boundary((piece + 1) * searchReadChunkUnits);
        text->chunkContents = units_ + start;
        text->chunkNativeStart = start;
        text->chunkNativeLimit = limit;
        text->chunkLength = static_cast<int32_t>(limit - start);
        text->nativeIndexingLimit = text->chunkLength;
        text->chunkOffset = static_cast<int32_t>(index - start);
    }

    static CountedText& of(const UText* text) {
        return *static_cast<CountedText*>(const_cast<void*>(text->context));
    }

    static UText* U_CALLCONV clone(UText* dest, const UText* source, UBool, UErrorCode* status) {
        if (U_FAILURE(*status)) return dest;
        dest = utext_setup(dest, 0, status);
        if (U_FAILURE(*status)) return dest;
        void* extra = dest->pExtra;
        const int32_t flags = dest->flags;
        std::memcpy(static_cast<void*>(dest), source, static_cast<std::size_t>(std::min(source->sizeOfStruct, dest->sizeOfStruct)));
        dest->pExtra = extra;
        dest->flags = flags;
        return dest;
    }

    static int64_t U_CALLCONV nativeLength(UText* text) { return of(text).length_; }

    static UBool U_CALLCONV access(UText* text, int64_t index, UBool forward) {
        CountedText& self = of(text);
        const int64_t length = self.length_;
        if (length == 0) {
            text->chunkContents = self.units_;
            text->chunkNativeStart = text->chunkNativeLimit = 0;
            text->chunkLength = text->chunkOffset = text->nativeIndexingLimit = 0;
            return false;
        }
        index = std::clamp<int64_t>(index, 0, length);
        // At either end there is nothing more that way: the piece at the end is made current.
        if (forward && index >= length) {
            self.pieceAt(text, length - 1);
            text->chunkOffset = text->chunkLength;
            return false;
        }
        if (!forward && index <= 0) {
            self.pieceAt(text, 0);
            text->chunkOffset = 0;
            return false;
        }
        if (forward) {
            self.pieceAt(text, index);
        } else {
            self.pieceAt(text, index - 1);
            text->chunkOffset = static_cast<int32_t>(index - text->chunkNativeStart);
        }
        self.budget_.reads += text->chunkLength;
        return true;
    }

    static int32_t U_CALLCONV extract(UText* text, int64_t start, int64_t limit, UChar* dest, int32_t capacity,
                                      UErrorCode* status) {
        if (U_FAILURE(*status)) return 0;
        const CountedText& self = of(text);
        start = std::clamp<int64_t>(start, 0, self.length_);
        limit = std::clamp<int64_t>(limit, start, self.length_);
        const auto length = static_cast<int32_t>(limit - start);
        std::copy_n(self.units_ + start, std::min(length, std::max(capacity, 0)), dest);
        if (length < capacity) {
            dest[length] = 0;
        } else if (length == capacity) {
            *status = U_STRING_NOT_TERMINATED_WARNING;
        } else {
            *status = U_BUFFER_OVERFLOW_ERROR;
        }
        return length;
    }

    static constexpr UTextFuncs functions = [] {
        UTextFuncs table{};
        table.tableSize = sizeof(UTextFuncs);
        table.clone = &CountedText::clone;
        table.nativeLength = &CountedText::nativeLength;
        table.access = &CountedText::access;
        table.extract = &CountedText::extract;
        return table;
    }();

    const char16_t* units_;
    int64_t length_;
    Budget& budget_;
};

// One search of one subject: its matcher, stopped once it has taken the steps or the
// backtracking memory its subject's length allows (or, far beyond, the processor time of
// the guard). Every find() on the matcher counts against the same budget, so that
// allMatches() too works within it.
class Search {
public:
    Search(const icu::RegexPattern& pattern, bool countReads, const Subject& subject, UErrorCode& status) {
        const std::int64_t units = subject.utf16.length();
        budget_.allowed = budgetFor(units);
        budget_.deadline = threadCpuTime() + std::chrono::nanoseconds(searchTimeGuard);
        stack_ = std::clamp(searchStackPerUnit * units, searchStackFloor, searchStackCap);
        // A text that fits one piece is read whole at each step, as it would be uncounted.
        if (countReads && units > searchReadChunkUnits) {
            counted_ = std::make_unique<CountedText>(subject.utf16, budget_);
            text_ = counted_->open(status);
            matcher_.reset(pattern.matcher(status));
            if (U_FAILURE(status) || !matcher_) return;
            matcher_->reset(text_);
        } else {
            matcher_.reset(pattern.matcher(subject.utf16, status));
        }
        if (U_FAILURE(status) || !matcher_) return;
        matcher_->setStackLimit(static_cast<int32_t>(stack_), status);
        matcher_->setMatchCallback(&Budget::onTick, &budget_, status);
        // Where reads count, a start is a step too, and a chance to stop soon after the reads
        // ran past the budget. Elsewhere a start does no more than the short pattern, and
        // counting them would only slow every search.
        if (counted_) matcher_->setFindProgressCallback(&Budget::onStart, &budget_, status);
    }
    ~Search() {
        matcher_.reset();  // holds clones of the text
        if (text_) utext_close(text_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Null when ICU could not make the matcher.
    icu::RegexMatcher* matcher() const { return matcher_.get(); }

    // The bound that the error `status` says the search met.
    RegexLimit limitMet(UErrorCode status) const {
        if (status == U_REGEX_STOPPED_BY_CALLER && budget_.met == RegexLimit::Kind::time) {
            return {RegexLimit::Kind::time, std::chrono::nanoseconds(searchTimeGuard).count()};
        }
        if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT) {
            return {RegexLimit::Kind::steps, budget_.allowed};
        }
        return {RegexLimit::Kind::memory, stack_};
    }

    std::int64_t steps() const { return budget_.taken(); }

private:
    Budget budget_;
    std::int64_t stack_ = 0;
    std::unique_ptr<CountedText> counted_;
    UText* text_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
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

std::int64_t searchStepsFor(std::int64_t units) { return budgetFor(units); }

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
    impl->countReads = readsUncounted(source);
    return Regex(std::string(pattern), std::move(impl));
}

bool Regex::search(std::string_view subject) const { return searchFirst(subject).outcome == RegexSearch::found; }

RegexFirstMatch Regex::searchFirst(std::string_view subject) const {
    const Subject text(subject);
    UErrorCode status = U_ZERO_ERROR;
    const Search search(*impl_->pattern, impl_->countReads, text, status);
    icu::RegexMatcher* matcher = search.matcher();
    if (U_FAILURE(status) || !matcher) return {RegexSearch::stopped, std::nullopt, search.limitMet(status), search.steps()};
    const bool found = matcher->find(status);
    if (U_FAILURE(status)) return {RegexSearch::stopped, std::nullopt, search.limitMet(status), search.steps()};
    if (!found) return {RegexSearch::notFound, std::nullopt, std::nullopt, search.steps()};
    auto match = currentMatch(*matcher, text);
    if (!match) {
        return {RegexSearch::stopped, std::nullopt, search.limitMet(U_MEMORY_ALLOCATION_ERROR), search.steps()};
    }
    return {RegexSearch::found, std::move(match), std::nullopt, search.steps()};
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view subject) const { return searchFirst(subject).match; }

std::vector<RegexMatch> Regex::allMatches(std::string_view subject) const {
    const Subject text(subject);
    std::vector<RegexMatch> matches;
    UErrorCode status = U_ZERO_ERROR;
    const Search search(*impl_->pattern, impl_->countReads, text, status);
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
