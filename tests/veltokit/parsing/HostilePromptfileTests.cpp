// Promptfiles come from other people (shared gists, copied folders): hostile front
// matter must end in a clear PromptfileError, never a crash, a hang or a memory blow-up.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/PeakMemory.hpp"
#include "support/TempDir.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/indexing/Indexer.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

const std::string kHead =
    "id: 123e4567-e89b-12d3-a456-426614174000\ntitle: Hostile\npulse_mode: Support\npulse_vibe: calm\n";

// A Promptfile whose front matter is the valid head followed by `extra` (which starts
// on line 6 of the file).
std::string withFrontMatter(const std::string& extra, const std::string& body = "Hello") {
    return "---\n" + kHead + extra + "\n---\n" + body;
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Nine aliases of the level below on each level: a few hundred bytes that would
// expand to 9^levels nodes.
std::string aliasBomb(int levels) {
    std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= levels; ++i) {
        const std::string prev = "*l" + std::to_string(i - 1);
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    return text;
}

// A scalar of `length` bytes anchored as the goal and named `times` times in the tags:
// a file of about `length` bytes whose texts, once copied, take `times` as many.
std::string namedScalar(std::size_t length, int times) {
    std::string text = "goal: &a " + std::string(length, 'A') + "\ntags: [*a";
    for (int i = 1; i < times; ++i) text += ", *a";
    return text + "]";
}

// The content is built when the test runs, not when the cases are registered: some are
// megabytes, and registration happens in every process of the suite, whichever test it runs.
struct HostileCase {
    std::string name;
    std::function<std::string()> content;
    std::string message;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePromptfiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePromptfiles, AreRefusedAsInvalidYaml) {
    const HostileCase& c = GetParam();
    try {
        PromptfileParser().parse(c.content(), "hostile.velto.md");
        FAIL() << "parsed";
    } catch (const PromptfileError& e) {
        EXPECT_EQ(e.kind(), PromptfileErrorKind::invalidYAML);
        EXPECT_EQ(e.message(), "Invalid YAML in front matter: " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nesting, HostilePromptfiles,
    ::testing::Values(
        HostileCase{"FlowSequences", [] { return withFrontMatter("x: " + repeat("[", 5000) + repeat("]", 5000)); },
                    "found nesting deeper than 128 levels at line 6, column 131"},
        HostileCase{"FlowMappings", [] { return withFrontMatter("x: " + repeat("{a: ", 5000) + repeat("}", 5000)); },
                    "found nesting deeper than 128 levels at line 6, column 512"},
        // Each "- " opens a block sequence inside the one before.
        HostileCase{"BlockSequences", [] { return withFrontMatter("x:\n" + repeat("- ", 5000) + "v"); },
                    "found nesting deeper than 128 levels at line 7, column 255"},
        HostileCase{"BlockMappings",
                    [] {
                        std::string nested = "x:\n";
                        for (int level = 1; level <= 1000; ++level) nested += std::string(level, ' ') + "a:\n";
                        return withFrontMatter(nested + std::string(1001, ' ') + "v");
                    },
                    "found nesting deeper than 128 levels at line 134, column 129"},
        // An unclosed nest fails on depth before libyaml reaches the end.
        HostileCase{"Unclosed", [] { return withFrontMatter("x: " + repeat("[", 100000)); },
                    "found nesting deeper than 128 levels at line 6, column 131"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Size, HostilePromptfiles,
    ::testing::Values(
        HostileCase{"AliasBomb", [] { return withFrontMatter(aliasBomb(30)); },
                    "found aliases that expand to more than 100000 nodes at line 11, column 10"},
        // 106 KB that would make 200 MB of tags: the 42nd alias passes the limit.
        HostileCase{"AliasesOfALongScalar", [] { return withFrontMatter(namedScalar(100'000, 2000)); },
                    "found aliases that expand to more than 4194304 bytes at line 7, column 172"},
        HostileCase{"MultiMegabyteScalar",
                    [] { return withFrontMatter("goal: \"" + std::string(3 * 1024 * 1024, 'x') + "\""); },
                    "found a document larger than 1048576 bytes at line 6, column 1048484"},
        HostileCase{"MultiMegabyteOfKeys",
                    [] {
                        std::string keys;
                        for (int i = 0; keys.size() < 4 * 1024 * 1024; ++i) keys += "key" + std::to_string(i) + ": v\n";
                        return withFrontMatter(keys);
                    },
                    "found a document larger than 1048576 bytes at line 88305, column 6"},
        HostileCase{"TooManyNodes", [] { return withFrontMatter("x: [" + repeat("a,", 400000) + "a]"); },
                    "found more than 100000 nodes at line 6, column 199983"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Bytes, HostilePromptfiles,
    ::testing::Values(
        HostileCase{"NulByte", [] { return withFrontMatter(std::string("goal: a\0b", 9)); },
                    "control characters are not allowed #00 at line 6, column 8"},
        HostileCase{"NulInQuotes", [] { return withFrontMatter(std::string("goal: \"a\0b\"", 11)); },
                    "control characters are not allowed #00 at line 6, column 9"},
        HostileCase{"EscapeCharacter", [] { return withFrontMatter("goal: \x1b[31mred"); },
                    "control characters are not allowed #1B at line 6, column 7"}),
    [](const auto& info) { return info.param.name; });

TEST(HostilePromptfiles, LimitsLeaveRealisticFrontMatterAlone) {
    // A long test input (a pasted document of half a mebibyte) and many inputs still parse.
    std::string inputs = "inputs:\n";
    for (int i = 0; i < 2000; ++i) inputs += "  in" + std::to_string(i) + ": {type: string, required: false}\n";
    const std::string tests = "tests:\n  - name: long\n    inputs: {in0: \"" + std::string(512 * 1024, 'x') +
                              "\"}\n    assert: {max_words: 10}";
    const PromptDocument document = PromptfileParser().parse(withFrontMatter(inputs + tests), "big.velto.md");
    EXPECT_EQ(document.inputs.size(), 2000u);
    ASSERT_EQ(document.tests.size(), 1u);
    EXPECT_EQ(document.tests[0].inputs.at("in0").stringValue().size(), 512u * 1024u);
}

TEST(HostilePromptfiles, AliasesTakeMemoryInProportionToTheFile) {
    // Refused as soon as the aliases pass the limit, before any text is copied.
    const std::string hostile = withFrontMatter(namedScalar(100'000, 2000));
    std::size_t growth = testing::residentPeakGrowth([&] {
        EXPECT_THROW(PromptfileParser().parse(hostile, "hostile.velto.md"), PromptfileError);
    });
    EXPECT_LT(growth, 16u << 20);

    // Just within it, the tags take what the aliases expand to, and not much more.
    const std::string within = withFrontMatter(namedScalar(100'000, 41));
    growth = testing::residentPeakGrowth([&] {
        EXPECT_EQ(PromptfileParser().parse(within, "within.velto.md").tags.size(), 41u);
    });
    EXPECT_LT(growth, 32u << 20);
}

TEST(HostilePromptfiles, NulInTheBodyIsKeptNotCut) {
    // The body is not YAML: a NUL there is an ordinary character and nothing after it is lost.
    const PromptDocument document =
        PromptfileParser().parse(withFrontMatter("", std::string("before\0after", 12)), "nul.velto.md");
    EXPECT_EQ(document.body, std::string("before\0after", 12));
}

TEST(HostilePromptfiles, TextThatIsNotUtf8IsRepaired) {
    // Text handed to the parser directly has each ill-formed sequence replaced by U+FFFD,
    // so every text of the document is valid UTF-8.
    const std::string broken = "caf\xff, \xc3 \xc0\xaf \xed\xa0\x80";
    const PromptDocument document =
        PromptfileParser().parse(withFrontMatter("goal: " + broken, "body " + broken), "broken.velto.md");
    const std::string repaired = "caf\uFFFD, \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD";
    EXPECT_EQ(document.goal, repaired);
    EXPECT_EQ(document.body, "body " + repaired);
}

TEST(HostilePromptfiles, FileThatIsNotUtf8IsAReadErrorNamingIt) {
    // A file is read as UTF-8 text before it is parsed; broken bytes anywhere, body
    // included, fail that read with the file's path.
    testing::TempDir dir;
    const auto path = dir.write("broken.velto.md", withFrontMatter("", "caf\xe9 au lait"));
    try {
        PromptfileParser().parseAt(path);
        FAIL() << "parsed";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read '" + path.string() + "': the file is not valid UTF-8 text");
    }
}

TEST(HostilePromptfiles, OneFailsTheIndexBuildLikeAnyBadFile) {
    testing::TempDir ws;
    ws.write("good.velto.md", withFrontMatter(""));
    const Indexer indexer{Workspace(ws.path())};
    indexer.writeIndex(indexer.buildIndex());
    const std::string before = testing::readFile(ws / "cache/index.v1.json");

    ws.write("shared/bomb.velto.md", withFrontMatter(aliasBomb(30)));
    try {
        indexer.buildIndex();
        FAIL() << "built";
    } catch (const PromptfileError& e) {
        EXPECT_EQ(e.message(),
                  "shared/bomb.velto.md: Invalid YAML in front matter: found aliases that expand to more than "
                  "100000 nodes at line 11, column 10");
    }
    EXPECT_EQ(testing::readFile(ws / "cache/index.v1.json"), before);
}

}  // namespace
}  // namespace velto
