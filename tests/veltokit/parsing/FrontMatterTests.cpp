/*
 * Tests splitFrontMatter. Text whose first line is a "---" marker, with optional surrounding
 * whitespace, splits at the next marker line into front matter and body, with each line break
 * turned into "\n". Besides fixed examples, a plain line-by-line reference is compared with the
 * real function on hand-picked texts and on 20000 generated texts. The generated texts are built
 * from markers, whitespace, every kind of line break and truncated UTF-8 sequences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Text.hpp"
#include "veltokit/parsing/FrontMatter.hpp"

namespace velto {
namespace {

// The split written the plain way: cut into lines, look for the markers, join.
std::optional<FrontMatterSplit> reference(std::string_view text) {
    // lines holds views into text, cut at each line break, with the breaks themselves dropped.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 0;
        const auto c = static_cast<unsigned char>(text[i]);
        // CR LF is tested before a lone CR so that it counts as a single break of width 2.
        if (text.substr(i).starts_with("\r\n")) {
            width = 2;
        } else if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            width = 1;
        } else if (text.substr(i).starts_with("\u0085")) {
            width = 2;
        } else if (text.substr(i).starts_with("\u2028") || text.substr(i).starts_with("\u2029")) {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    // The text after the last break is always a line, possibly empty, so lines is never empty and
    // lines[0] is valid.
    lines.push_back(text.substr(start));
    auto join = [&](std::size_t from, std::size_t to) {
        std::string joined;
        for (std::size_t k = from; k < to; ++k) {
            if (k > from) joined += '\n';
            joined += lines[k];
        }
        return joined;
    };
    auto isMarker = [](std::string_view line) { return text::trimWhitespace(line) == "---"; };
    if (!isMarker(lines[0])) return std::nullopt;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        // Each line of the front matter keeps its line break, as a line before the closing marker.
        if (isMarker(lines[k])) return FrontMatterSplit{k == 1 ? "" : join(1, k) + "\n", join(k + 1, lines.size())};
    }
    return std::nullopt;
}

void expectSameSplit(const std::string& text) {
    const auto split = splitFrontMatter(text);
    const auto expected = reference(text);
    // Both must agree on whether a split exists before their parts can be compared.
    ASSERT_EQ(split.has_value(), expected.has_value()) << text;
    if (!split) return;
    EXPECT_EQ(split->frontMatter, expected->frontMatter) << text;
    EXPECT_EQ(split->body, expected->body) << text;
}

TEST(FrontMatter, SplitsAtTheFirstTwoMarkerLines) {
    // Marker lines may carry leading or trailing whitespace, and only the first two markers count,
    // so a later "---" stays in the body.
    const auto split = splitFrontMatter("--- \na: 1\n\tb: 2\n  ---\nbody\n---\nmore\n");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->frontMatter, "a: 1\n\tb: 2\n");
    EXPECT_EQ(split->body, "body\n---\nmore\n");

    // CR LF is one line break; a lone CR, and CR CR LF, still end a line at each CR.
    const auto crlf = splitFrontMatter("---\r\na: 1\r\nb: |\r\n  one\r\n  two\r\n---\r\nx\r\n\r\ny\r\n");
    ASSERT_TRUE(crlf);
    EXPECT_EQ(crlf->frontMatter, "a: 1\nb: |\n  one\n  two\n");
    EXPECT_EQ(crlf->body, "x\n\ny\n");
    const auto mixed = splitFrontMatter("---\r\r\na: 1\r---\r\nx\ry\r\r\nz");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->frontMatter, "\na: 1\n");
    EXPECT_EQ(mixed->body, "x\ny\n\nz");

    // The opening marker must be on the very first line and a closing marker is required, so empty
    // text or a lone marker gives no split.
    EXPECT_FALSE(splitFrontMatter("\n---\na: 1\n---\n"));
    EXPECT_FALSE(splitFrontMatter("---\na: 1\n"));
    EXPECT_FALSE(splitFrontMatter("---"));
    EXPECT_FALSE(splitFrontMatter(""));
}

TEST(FrontMatter, AgreesWithTheLineByLineSplit) {
    const std::vector<std::string> cases = {
        "---\n---",         "---\n---\n",          "---\n\n---\n\n",      "\u00a0---\u3000\na\n---",
        "---\u2028a\u2029---\u0085b", "---\va\f---\rb", "-- -\n---\n---", "---x\n---\n---\n",
    };
    for (const std::string& text : cases) expectSameSplit(text);

    const std::vector<std::string> pieces = {"---", "--", "-", " ", "\t", "\u00a0", "\u3000", "a", "\n",
                                             "\r",  "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\xc2", "\xe2\x80"};
    // A fixed seed makes the generated cases the same on every run.
    std::uint64_t state = 3;
    for (int round = 0; round < 20000; ++round) {
        // Odd rounds start with a valid opening marker so that many texts reach the search for a
        // closing one.
        std::string text = round % 2 ? "---\n" : "";
        // The length, from 0 to 15 pieces, is taken from the state before it advances for the
        // pieces.
        const std::size_t length = state % 16;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            text += pieces[(state >> 33) % pieces.size()];
        }
        // Advancing once more after each text means the next text's length comes from a fresh
        // state.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        expectSameSplit(text);
        // Stops at the first mismatch so that one fault does not flood the output with thousands
        // of failures.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace velto
