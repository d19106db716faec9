#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/BuildKind.hpp"
#include "support/PeakMemory.hpp"
#include "veltokit/foundation/Regex.hpp"

namespace velto {

void PrintTo(RegexSearch outcome, std::ostream* os) {
    switch (outcome) {
        case RegexSearch::found: *os << "found"; return;
        case RegexSearch::notFound: *os << "notFound"; return;
        case RegexSearch::stopped: *os << "stopped"; return;
    }
}

namespace {

// Whether the search was stopped by a limit of `kind`, which it describes as `described`.
::testing::AssertionResult stoppedBy(const RegexFirstMatch& first, RegexLimit::Kind kind, std::string_view described) {
    if (first.outcome != RegexSearch::stopped) return ::testing::AssertionFailure() << "the search was not stopped";
    if (!first.limit) return ::testing::AssertionFailure() << "the search was stopped by no limit";
    if (first.limit->kind != kind || first.limit->described() != described) {
        return ::testing::AssertionFailure() << "the search " << first.limit->described();
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::pair<std::size_t, std::size_t>> spans(const std::vector<RegexMatch>& matches) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& m : matches) out.emplace_back(m.whole.begin, m.whole.end);
    return out;
}

TEST(Regex, BadPatternGivesNoRegex) {
    for (const char* pattern : {"(", "[a-", "*a", "a{2,1}", "(?<name", "\\"}) {
        EXPECT_FALSE(Regex::compile(pattern).has_value()) << pattern;
    }
    const auto empty = Regex::compile("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->search("anything"));
}

TEST(Regex, SearchesWithoutImplicitAnchors) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool found;
    };
    const Case cases[] = {
        {"b", "abc", true},
        {"^b", "abc", false},
        {"^abc$", "abc", true},
        {"^ab$", "abc", false},
        {"\\d{3}", "order 12 and 345", true},
        {"ABC", "xabcx", false},
        {"\\p{L}+", "123", false},
        {"caf\u00E9", "Caf\u00E9", false},
    };
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexSearch verdict = c.found ? RegexSearch::found : RegexSearch::notFound;
        EXPECT_EQ(regex->search(c.subject), c.found) << c.pattern << " in " << c.subject;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        EXPECT_EQ(first.outcome, verdict) << c.pattern << " in " << c.subject;
        EXPECT_EQ(first.match.has_value(), c.found) << c.pattern << " in " << c.subject;
        EXPECT_EQ(regex->firstMatch(c.subject).has_value(), c.found) << c.pattern << " in " << c.subject;
    }
    EXPECT_EQ(Regex::compile("^abc$")->pattern(), "^abc$");
}

TEST(Regex, CaseInsensitiveOnlyWhenAsked) {
    const auto regex = Regex::compile("caf\u00C9", true);
    ASSERT_TRUE(regex.has_value());
    EXPECT_TRUE(regex->search("un caf\u00E9"));
    EXPECT_FALSE(Regex::compile("caf\u00C9")->search("un caf\u00E9"));
}

TEST(Regex, ReportsByteOffsetsIntoUtf8) {
    // "Grüße" is 7 bytes, "世界" 6, the emoji 4.
    const std::string subject = "Gr\u00FC\u00DFe, \u4E16\u754C \U0001F600!";
    const auto regex = Regex::compile("(\\p{L}+), (\\p{L}+) (.)");
    ASSERT_TRUE(regex.has_value());
    const auto match = regex->firstMatch(subject);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->whole.begin, 0u);
    EXPECT_EQ(match->whole.end, 20u);
    EXPECT_EQ(match->text(subject), "Gr\u00FC\u00DFe, \u4E16\u754C \U0001F600");
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->group(subject, 1), "Gr\u00FC\u00DFe");
    EXPECT_EQ(match->group(subject, 2), "\u4E16\u754C");
    EXPECT_EQ(match->group(subject, 3), "\U0001F600");
    EXPECT_EQ(match->groups[2]->begin, 16u);
    EXPECT_EQ(match->group(subject, 0), match->text(subject));
    EXPECT_FALSE(match->group(subject, 4).has_value());

    const auto all = Regex::compile("\\p{L}+")->allMatches("\u00FCber \u6771\u4EAC x");
    EXPECT_EQ(spans(all), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {6, 12}, {13, 14}}));
}

TEST(Regex, GroupThatTookNoPartIsAbsent) {
    const auto match = Regex::compile("(a)|(b)")->firstMatch("xb");
    ASSERT_TRUE(match.has_value());
    ASSERT_EQ(match->groups.size(), 2u);
    EXPECT_FALSE(match->groups[0].has_value());
    EXPECT_FALSE(match->group("xb", 1).has_value());
    EXPECT_EQ(match->group("xb", 2), "b");
}

TEST(Regex, IllFormedSubjectKeepsOffsetsExact) {
    // Each ill-formed sequence matches as one U+FFFD spanning its bytes.
    const std::string subject = "\xE2\x82z\xFF\u00E9";
    const auto all = Regex::compile(".")->allMatches(subject);
    EXPECT_EQ(spans(all), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 3}, {3, 4}, {4, 6}}));
    const auto accent = Regex::compile("\u00E9")->firstMatch(subject);
    ASSERT_TRUE(accent.has_value());
    EXPECT_EQ(accent->whole.begin, 4u);
    EXPECT_EQ(accent->whole.end, 6u);
}

TEST(Regex, EmptyMatchesAdvance) {
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(spans(Regex::compile("a*")->allMatches("baac")), (Spans{{0, 0}, {1, 3}, {3, 3}, {4, 4}}));
    EXPECT_EQ(spans(Regex::compile("")->allMatches("\u00E9\U0001F600")), (Spans{{0, 0}, {2, 2}, {6, 6}}));
    EXPECT_EQ(spans(Regex::compile("x*")->allMatches("")), (Spans{{0, 0}}));
    EXPECT_EQ(spans(Regex::compile("\\b")->allMatches("ab cd")), (Spans{{0, 0}, {2, 2}, {3, 3}, {5, 5}}));
    EXPECT_TRUE(Regex::compile("z")->allMatches("abc").empty());
}

TEST(Regex, ErrorWhileMatchingStopsTheSearch) {
    // Each repetition of the group keeps a backtracking frame, and ten nested groups make each
    // frame hundreds of bytes, past what a text of this length is allowed. The subject
    // matches: the verdict says the search was stopped, and by what; the rest count it as no match.
    // A text short enough for the least stack a search gets meets it soonest.
    const auto regex = Regex::compile("((((((((((a|b))))))))))*c");
    ASSERT_TRUE(regex.has_value());
    ASSERT_TRUE(regex->search("ababc"));
    const std::string subject = std::string(100'000, 'a') + "c";
    ASSERT_LT(searchStackPerUnit * static_cast<std::int64_t>(subject.size()), searchStackFloor);
    const RegexFirstMatch first = regex->searchFirst(subject);
    EXPECT_FALSE(first.match.has_value());
    ASSERT_TRUE(stoppedBy(first, RegexLimit::Kind::memory, "needed more than 8 MiB of memory"));
    EXPECT_EQ(first.limit->figure, searchStackFloor);
    EXPECT_FALSE(regex->search(subject));
    EXPECT_FALSE(regex->firstMatch(subject).has_value());
    EXPECT_TRUE(regex->allMatches(subject).empty());
}

TEST(Regex, RunawaySearchIsStoppedAndSaysSo) {
    // Nested quantifiers against a near miss backtrack exponentially; the budget ends the
    // search long before the heat death of the universe. The verdict says it was stopped;
    // the rest count it as no match.
    const auto regex = Regex::compile("^(a+)+$");
    ASSERT_TRUE(regex.has_value());
    const std::string nearMiss = std::string(40, 'a') + "!";
    EXPECT_FALSE(regex->search(nearMiss));
    const RegexFirstMatch first = regex->searchFirst(nearMiss);
    EXPECT_EQ(first.outcome, RegexSearch::stopped);
    EXPECT_FALSE(first.match.has_value());
    EXPECT_FALSE(regex->firstMatch(nearMiss).has_value());
    EXPECT_TRUE(regex->allMatches(nearMiss).empty());
}

TEST(Regex, RunawaySearchOverAShortValueEndsInMilliseconds) {
    // What a person types into a run sheet's field: the search's work follows the value's
    // length, not a fixed count that costs seconds at every keystroke. 140,000 steps take a
    // few milliseconds.
    struct Case {
        const char* pattern;
        std::string subject;
    };
    const Case cases[] = {
        {"^(a+)+$", std::string(30, 'a') + "!"},
        {"(x+x+)+y", std::string(31, 'x')},
        // An address field's pattern as found on the web, and a near miss.
        {"^([a-zA-Z0-9])(([\\-.]|[_]+)?([a-zA-Z0-9]+))*(@){1}[a-z0-9]+[.]{1}"
         "(([a-z]{2,3})|([a-z]{2,3}[.]{1}[a-z]{2,3}))$",
         std::string(30, 'a') + "!"},
    };
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        EXPECT_TRUE(stoppedBy(first, RegexLimit::Kind::steps, "took more than 140,000 match steps")) << c.pattern;
        // Stopped at the first count past its budget: ICU counts in ten thousands.
        EXPECT_LE(first.steps, 150'100) << c.pattern;
        EXPECT_TRUE(regex->allMatches(c.subject).empty()) << c.pattern;
    }
}

// Some searches read much text for each state they save: a back-reference compares its group
// with the text, a look-around or atomic group reads ahead and drops what it saved. Counting
// saved states alone would let these run for minutes; the characters they read count too.
TEST(Regex, SearchThatReadsWithoutSavingStatesCountsWhatItReads) {
    // Each start of the atomic group and of the look-ahead reads to the end of the line and
    // drops what it saved: 200 million characters read for some 20,000 steps.
    const std::string line(20'000, 'a');
    struct Case {
        const char* pattern;
        std::string subject;
        const char* described;
    };
    const Case runaways[] = {
        {"(?i)(.+)\\1b", std::string(1000, 'a'), "took more than 2,100,000 match steps"},
        {"(?<x>.+)\\k<x>b", std::string(1000, 'a'), "took more than 2,100,000 match steps"},
        {"(?>.*)x", line, "took more than 150,000,000 match steps"},
        {"(?=[a-z]*x)a", line, "took more than 150,000,000 match steps"},
    };
    for (const auto& c : runaways) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        ASSERT_TRUE(stoppedBy(first, RegexLimit::Kind::steps, c.described)) << c.pattern;
        // What a step reads past the budget is seen at the next count: some overshoot.
        EXPECT_LT(first.steps, 3 * first.limit->figure) << c.pattern;
    }

    // The same constructs in honest use keep their verdicts over long texts.
    std::string words;
    while (words.size() < 250'000) words += "hello world ";
    struct Honest {
        const char* pattern;
        std::string subject;
        RegexSearch verdict;
    };
    const Honest honest[] = {
        {"\\b(\\w+) \\1\\b", words + "fine fine", RegexSearch::found},
        {"\\b(\\w+) \\1\\b", words, RegexSearch::notFound},
        {"(?<=world )fine", words + "fine", RegexSearch::found},
        {"\\b(?!hello|world)\\w+", words + "fine", RegexSearch::found},
        {"(?>\\w+) fine", words + "fine", RegexSearch::found},
        {"\\w++!", words, RegexSearch::notFound},
        {"(?x) fine \\s+ \\# here", words + "fine #here", RegexSearch::found},
    };
    for (const auto& c : honest) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        EXPECT_EQ(first.outcome, c.verdict) << c.pattern << ": " << (first.limit ? first.limit->described() : "");
    }
}

// A short value's search ends within milliseconds; a long text's grows with the square of
// its length up to the cap.
TEST(Regex, TheStepsASearchMayTakeGrowWithItsText) {
    const struct {
        std::int64_t units;
        std::int64_t steps;
    } cases[] = {
        {0, 100'000},
        {31, 140'000},
        {1000, 2'100'000},
        {10'000, 110'100'000},
        {12'000, 150'000'000},
        {1'000'000, 150'000'000},
        {std::int64_t{1} << 40, 150'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(searchStepsFor(c.units), c.steps) << c.units;
}

// A verdict is a count of steps: the same on every machine, under any load, in an optimised
// and a sanitized build alike. The counts are ICU's own (here as ICU 72 makes them) with,
// where they count, the starts and the characters read.
TEST(Regex, VerdictsAreCountsOfStepsTheSameInEveryBuild) {
    struct Case {
        const char* pattern;
        std::string subject;
        RegexSearch verdict;
        std::int64_t steps;
    };
    const Case cases[] = {
        {"[a-z]+@example\\.com", std::string(1000, 'a') + " b@example.com", RegexSearch::found, 500'000},
        {".*\\bVelto\\b.*", std::string(1000, 'x') + "\nsay Velto here\n", RegexSearch::found, 500'000},
        {"^(a+)+$", std::string(30, 'a') + "!", RegexSearch::stopped, 150'000},
        {"(?i)(.+)\\1b", std::string(1000, 'a'), RegexSearch::stopped, 2'284'324},
        {"\\b(\\w+) \\1\\b", std::string(1000, 'a') + " b b", RegexSearch::found, 8'813},
    };
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        EXPECT_EQ(first.outcome, c.verdict) << c.pattern;
        EXPECT_EQ(first.steps, c.steps) << c.pattern;
    }
}

// Processor time made scarce (every core busy beside the search, as on a loaded machine
// running sanitized tests) changes neither the verdict nor the count.
TEST(Regex, VerdictDoesNotChangeBesideBusyThreads) {
    const auto regex = Regex::compile("[a-z]+@example\\.com");
    const std::string subject = std::string(2'000, 'a') + " b@example.com";
    const RegexFirstMatch alone = regex->searchFirst(subject);
    ASSERT_EQ(alone.outcome, RegexSearch::found);

    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    const unsigned count = std::clamp(2 * std::thread::hardware_concurrency(), 2u, 32u);
    for (unsigned i = 0; i < count; ++i) {
        busy.emplace_back([&done] {
            volatile std::uint64_t spin = 0;
            while (!done.load(std::memory_order_relaxed)) spin = spin + 1;
        });
    }
    const RegexFirstMatch loaded = regex->searchFirst(subject);
    done = true;
    for (auto& thread : busy) thread.join();
    EXPECT_EQ(loaded.outcome, alone.outcome);
    EXPECT_EQ(loaded.steps, alone.steps);
    ASSERT_TRUE(loaded.match.has_value());
    EXPECT_EQ(loaded.match->whole.begin, alone.match->whole.begin);
}

TEST(Regex, HonestSearchesOverLongTextsFinish) {
    EXPECT_TRUE(Regex::compile("^(a+)+$")->search(std::string(100'000, 'a')));

    std::string body;
    while (body.size() < 1'000'000) body += "Hello {{ name }}, and some text. ";
    EXPECT_EQ(Regex::compile("\\{\\{\\s*([a-zA-Z_][a-zA-Z0-9_]*)\\s*\\}\\}")->allMatches(body).size(),
              body.size() / 33);

    // An address as long as a megabyte.
    const std::string address = std::string(1'000'000, 'a') + "@mail.example.org";
    const auto email = Regex::compile("^[\\w.%+-]+@[\\w-]+(\\.[\\w-]+)*\\.[A-Za-z]{2,}$");
    EXPECT_EQ(email->searchFirst(address).outcome, RegexSearch::found);
    EXPECT_EQ(email->searchFirst(address + " ").outcome, RegexSearch::notFound);

    // A reply of half a megabyte in lines of 400 characters, the word sought on its last:
    // every start reads to the end of its line, some two hundred steps a character, more
    // than a fixed count per search allowed.
    std::string reply;
    while (reply.size() < 500'000) reply += std::string(400, 'x') + "\n";
    reply += "the verdict: approved\n";
    const RegexFirstMatch verdict = Regex::compile(".*verdict: (\\w+)")->searchFirst(reply);
    ASSERT_EQ(verdict.outcome, RegexSearch::found);
    EXPECT_EQ(verdict.match->group(reply, 1), "approved");
}

// Ordinary patterns that backtrack over a line cost about the square of the line, and
// patterns that repeat a group keep a frame for each repetition: both were refused as "too
// long" on texts of ordinary size, though they match.
TEST(Regex, HonestSearchesKeepTheirVerdict) {
    // The verdicts are counts, the same in a sanitized build, which only takes longer to
    // build the texts: there an eighth of a megabyte shows them.
    const std::size_t textSize = velto::testing::sanitized ? 125'000 : 1'000'000;
    std::string words;
    while (words.size() < textSize) words += "hello world ";
    words.pop_back();
    std::string pairs;
    while (pairs.size() < textSize) pairs += "ab";
    struct Case {
        const char* pattern;
        std::string subject;
        RegexSearch verdict;
    };
    const Case cases[] = {
        {"[a-z]+@example\\.com", std::string(5'000, 'a') + " b@example.com", RegexSearch::found},
        {"[a-z]+@example\\.com", std::string(10'000, 'a') + " b@example.com", RegexSearch::found},
        {"[a-z]+@example\\.com", std::string(10'000, 'a'), RegexSearch::notFound},
        {".*\\bVelto\\b.*", std::string(5'000, 'x') + "\nsay Velto here\n", RegexSearch::found},
        {".*\\bVelto\\b.*", std::string(5'000, 'x') + "\nsay Veltos here\n", RegexSearch::notFound},
        {"^(a|b)*$", pairs, RegexSearch::found},
        {"^(\\w+\\s?)+$", words, RegexSearch::found},
        {"^([a-z]+ )*[a-z]+$", words, RegexSearch::found},
        {"^([a-z]+ )*[a-z]+$", words + "!", RegexSearch::notFound},
    };
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value()) << c.pattern;
        const RegexFirstMatch first = regex->searchFirst(c.subject);
        EXPECT_EQ(first.outcome, c.verdict) << c.pattern << " over " << c.subject.size() << " bytes";
        EXPECT_FALSE(first.limit.has_value()) << c.pattern << ": " << first.limit->described();
    }
}

// A pattern that repeats a group keeps a backtracking frame for each repetition: over a
// mebibyte, some 61 and 41 MiB, within the 64 bytes a character that the search allows.
// While the stack grows, the old one may be held beside the new (how the allocator places
// them depends on what the process did before): up to one and a half times the bound. The
// search holds the text besides, as UTF-16 with the byte offset of each unit.
TEST(Regex, SearchMemoryStaysWithinItsBound) {
    const std::size_t size = std::size_t{1} << 20;
    std::string words;
    while (words.size() < size) words += "hello world ";
    words.resize(size);
    while (words.back() == ' ') words.pop_back();
    std::string pairs;
    while (pairs.size() < size) pairs += "ab";
    const struct {
        const char* pattern;
        const std::string& subject;
    } cases[] = {{"^(a|b)*$", pairs}, {"^(\\w+\\s?)+$", words}};
    for (const auto& c : cases) {
        const auto regex = Regex::compile(c.pattern);
        RegexFirstMatch first;
        const std::size_t growth = testing::residentPeakGrowth([&] { first = regex->searchFirst(c.subject); });
        EXPECT_EQ(first.outcome, RegexSearch::found) << c.pattern;
        const auto units = static_cast<std::size_t>(c.subject.size());
        const std::size_t bound = static_cast<std::size_t>(searchStackPerUnit) * units * 3 / 2 + 12 * units + (4 << 20);
        EXPECT_LT(growth, bound * testing::paddedBy) << c.pattern;
    }
}

TEST(Regex, NoSearchTakesMoreThanTheStepCap) {
    // Each start reads the rest of the run of letters and backtracks: the square of 20,000,
    // some 200 million steps. It stops at the cap, on every machine, and says so; a processor
    // time cap once let it finish on one run and stopped it on the next.
    const auto regex = Regex::compile("[a-z]+@x\\.com");
    const RegexFirstMatch first = regex->searchFirst(std::string(20'000, 'a'));
    ASSERT_TRUE(stoppedBy(first, RegexLimit::Kind::steps, "took more than 150,000,000 match steps"));
    EXPECT_EQ(first.limit->figure, searchStepCap);
}

TEST(Regex, OneRegexServesManyThreads) {
    const auto regex = Regex::compile("(\\p{L}+)-(\\d+)");
    ASSERT_TRUE(regex.has_value());
    const std::string subject = "\u00E9t\u00E9-2024 hiver-12 \u6625-3";
    std::vector<int> results(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const auto all = regex->allMatches(subject);
                if (all.size() == 3 && all[2].group(subject, 1) == "\u6625") ++results[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int r : results) EXPECT_EQ(r, 200);
}

}  // namespace
}  // namespace velto
