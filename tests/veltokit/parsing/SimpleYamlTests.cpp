/*
 * Checks that loadSimpleYaml, a fast loader for a subset of YAML, either declines a text or builds
 * the same node tree as the libyaml path of YamlLoader. describe renders a tree as a string
 * covering tags, styles, kinds, typed values and key positions, and checkAgainstLibyaml compares
 * the two renderings of one text. Fixed texts cover typical front matter, the shipped prompts and
 * literal block scalars. Other tests list texts the fast loader must decline, bound its time on
 * one long line and check its depth limit. Two seeded generators produce flat and nested documents
 * for comparison.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/BuildKind.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/parsing/FrontMatter.hpp"
#include "veltokit/parsing/SimpleYaml.hpp"
#include "veltokit/parsing/YamlLoader.hpp"

namespace velto::yaml {
namespace {

// The node as text, with everything the two roads must agree on.
void describe(const Node& node, std::ostream& out) {
    // The tag is written for every node first, so tags must agree whatever the node type.
    out << "<" << node.tag() << ">";
    switch (node.type()) {
        case NodeType::scalar:
            // Style and kind are written as integers so every enum value is compared, followed by
            // the quoted source text.
            out << "scalar(" << static_cast<int>(node.style()) << "," << static_cast<int>(node.kind()) << ",\""
                << node.source() << "\"";
            if (const bool* b = node.asBool()) out << "," << *b;
            if (const std::int64_t* i = node.asInt()) out << "," << *i;
            // NaN is written as a fixed word so the sign of a NaN, which std::to_string shows as
            // "-nan", cannot split equal trees; other floats are compared only to the six decimals
            // std::to_string prints.
            if (const double* d = node.asFloat()) out << "," << (std::isnan(*d) ? std::string("nan") : std::to_string(*d));
            // Only the date part of a timestamp is compared.
            if (const Timestamp* t = node.asTimestamp()) out << "," << t->year << "-" << t->month << "-" << t->day;
            out << ")";
            break;
        case NodeType::sequence:
            out << "[";
            // Each item ends with ';' so the end of one nested collection cannot blur into the
            // next item.
            for (const NodePtr& item : node.items()) {
                describe(*item, out);
                out << ";";
            }
            out << "]";
            break;
        case NodeType::mapping:
            out << "{";
            for (const Node::Pair& pair : node.pairs()) {
                // Each key's line and column are part of the rendering, so both loaders must
                // report the same positions.
                out << "@" << pair.line << "," << pair.column;
                describe(*pair.key, out);
                out << ":";
                describe(*pair.value, out);
                out << ";";
            }
            out << "}";
            break;
    }
}

std::string described(const NodePtr& node) {
    // A null root means the text holds no document; both loaders must agree on that too.
    if (!node) return "no document";
    std::ostringstream out;
    describe(*node, out);
    return out.str();
}

// When the fast road takes a text, libyaml must take it too and build the same nodes.
// Returns whether the fast road took it.
bool checkAgainstLibyaml(const std::string& text) {
    // Front matter starts on a file's second line.
    const LoadLimits limits;
    // The third argument is the line number of the text's first line; an empty optional means the
    // fast loader declined the text.
    const std::optional<NodePtr> fast = loadSimpleYaml(text, limits, 2);
    // Declined texts are not compared here; LeavesEverythingElseToLibyaml lists what must be
    // declined.
    if (!fast) return false;
    try {
        // The same limits and starting line are passed so positions and limit checks line up with
        // the fast result.
        const NodePtr general = YamlLoader(limits, 2).loadWithLibyaml(text);
        EXPECT_EQ(described(*fast), described(general)) << "text:\n" << text;
    } catch (const YamlError& error) {
        // A text the fast loader takes but libyaml rejects is a failure in its own right.
        ADD_FAILURE() << "the fast road took a text libyaml refuses (" << error.what() << "):\n" << text;
    }
    return true;
}

// Mixes what real front matter holds: trailing comments, both quote styles with escapes, flow
// lists and maps, non-ASCII text, empty and null values, nested inputs, list items indented past
// their dash, a list at its key's indent, and keys such as on and 1.
const char* const typicalFrontMatter = R"(promptfile: 1
id: 5B1C7E2A-9D3F-4A6B-8C0E-1F2A3B4C5D6E
title: Release notes / changelog   # shown in the palette
pulse_mode: "  shipping "
pulse_vibe: 'Crisp, calm and it''s brief'
author: Ada Lovelace
goal: Turn a list of merged changes into release notes
tags: [release, "notes", écriture]
labels: {fr: écriture, en: writing}
tribe_id: team-launch
confidentiality: Medium
version: 1.10
updated_at: "2025-01-15T10:30:00+01:00"
empty:
nothing: ~

# Inputs
inputs:
  changes:
    type: text
    description: The merged changes, one per line
  audience:
    type: enum
    required: false
    enum: [developers, customers]
    default: customers
  limits:
    type: json
    required: no
    default: {max: 3, labels: [fix/bug, feat], ratio: 0.5, strict: yes, note: ~, nested: {}}
output:
  format: markdown
  max_words: 300
tests:
  - name: customers get plain words
    inputs:
      changes: "Fixed login\nAdded \"export\"\t\\ done"
      audience: customers
    assert:
      must_include: [login, export]
      match_regex: "^#"
  -   name: no checks
      inputs: {}
      assert: {}
list_at_key_indent:
- a
- b: c
  d: -7
- [x, y]
on: off
1: 0x10
)";

// Each text must be taken, not only agree, so the fast loader keeps covering these forms.
TEST(SimpleYaml, TakesTypicalFrontMatterAndAgreesWithLibyaml) {
    EXPECT_TRUE(checkAgainstLibyaml(typicalFrontMatter));
    EXPECT_TRUE(checkAgainstLibyaml("a: b\n"));
    EXPECT_TRUE(checkAgainstLibyaml("a:\n  b:\n    - c\n    - d\n  e: f\n"));
}

// The Promptfiles that ship with Velto are written the way users write theirs.
TEST(SimpleYaml, TakesTheFrontMatterOfTheDefaultPrompts) {
    // Counting the files keeps the test from passing on an empty directory.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELTO_SOURCE_DIR "/Resources/Prompts")) {
        const std::string content = files::readTextFile(entry.path());
        // The front matter is cut from the file first; a file without it stops this test.
        const auto split = splitFrontMatter(content);
        ASSERT_TRUE(split) << entry.path();
        EXPECT_TRUE(checkAgainstLibyaml(split->frontMatter)) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

// Literal blocks with each chomping indicator, no final line break, trailing empty lines, deeper
// lines, comment-like lines inside the block, and spaces after the indicator.
TEST(SimpleYaml, TakesLiteralBlockScalars) {
    const std::vector<std::string> texts = {
        "a: |\n  line 1\n  line 2\nb: c\n",
        "a: |\n  line 1\n  line 2",                        // no line break after the last line
        "a: |-\n  x\n\n\n",
        "a: |+\n  x\n\n  \n",
        "a: |\n  x\n\n    indented\n      \n  # kept\nb: |\n    deep\n",
        "a:\n  - k: |\n      one\n      two\n    other: 1\n",
        "a: |   \n   three spaces\n  # a comment after\nb: 1\n",
    };
    for (const std::string& text : texts) {
        EXPECT_TRUE(checkAgainstLibyaml(text)) << text;
    }
}

// Each text here is outside the fast loader's subset or is not valid YAML; libyaml must decide it.
TEST(SimpleYaml, LeavesEverythingElseToLibyaml) {
    const std::vector<std::string> texts = {
        "",                                  // no document
        "# only a comment\n",
        "a: |2\n  block\n",                  // block scalars beyond plain literal ones
        "a: | # note\n  block\n",
        "a: |\n\n  block\n",
        "a: |\n",
        "a: |\nb: c\n",
        "a: >-\n  folded\n",
        "a:\n- |\n  x\n",
        "a: &x b\nc: *x\n",                  // anchors and aliases
        "a: !!str 1\n",                      // tags
        "a:\tb\n",                           // tabs
        "a: multi\n  line\n",                // plain scalar over two lines
        "a: \"open\n  quote\"\n",            // quoted scalar over two lines
        "a: \"\\u00e9\"\n",                  // escapes beyond the common ones
        "a: \"\\/\"\n",
        "? a\n: b\n",                        // explicit keys
        "\"a\": b\n",                        // quoted keys
        "a: b: c\n",                         // errors
        "a: b:\n",
        "a: [b\n",
        "a: - b\n",
        "- a\n",                             // a root that is no mapping
        "  a: b\n",
        "a: b\n  c: d\n",
        "a:\n  - b\n   c: d\n",
        "a:\n    b: c\n  d: e\n",
        "---\na: b\n",                       // document markers and directives
        "a: b\n...\n",
        "%YAML 1.1\na: b\n",
        "\xEF\xBB\xBF" "a: b\n",             // byte-order mark
        "a: b\r\nc: d\n",                    // other line breaks
        "a: \xE2\x80\xA8\n",
        "a: \x01\n",                         // control characters
        "a: [b, ]\n",                        // flow forms outside the simple set
        "a: [b,,c]\n",
        "a: {b:c}\n",
        "a: {b}\n",
        "a: [b: c]\n",
        "a: [b#c]\n",
        "a: \"b\"c\n",
        "a: 'b'#c\n",
        "a:\n- \n",
        "a:\n-\n  b\n",
        "a:\n- - b\n",
        "key : value\n",
        "a: 1\nb: 2\na: 3\n",              // a key repeated, which libyaml names
        "a:\n  - b: 1\n    b: 2\n",
        "a: {b: 1, b: 2}\n",
    };
    // Default limits and the default first line are used; only an empty optional passes, so a null
    // root counts as taken.
    for (const std::string& text : texts) {
        EXPECT_FALSE(loadSimpleYaml(text, LoadLimits{})) << text;
    }
}

// Each key is placed by its column; the keys of one long line are counted along it once, not
// each from the start of the line.
TEST(SimpleYaml, KeysOfOneLongLineArePlacedInTimeInProportionToIt) {
    // Limits are raised so a line of this size fits the node and byte caps; sanitized builds use a
    // tenth of the entries.
    LoadLimits limits;
    limits.maxNodes = 1'000'000;
    limits.maxBytes = 8 << 20;
    const std::size_t count = testing::sanitized ? 20'000 : 200'000;
    std::string line = "x: [";
    // é is two bytes in UTF-8, so columns that counted bytes would drift by one per entry.
    for (std::size_t i = 0; i < count; ++i) line += "{a: \u00e9}, ";  // 8 characters in 9 bytes
    line += "{a: 1}]\n";
    std::optional<NodePtr> root;
    const auto time = testing::cpuTimeOf([&] { root = loadSimpleYaml(line, limits); });
    ASSERT_TRUE(root && *root);
    const Node::Pair& last = (*root)->pairs()[0].value->items().back()->pairs()[0];
    EXPECT_EQ(last.line, 1u);
    // "x: [" takes columns 1 to 4, so entry k's key sits at column 6 + 8k; the closing "{a: 1}" is
    // entry number count, giving 6 + 8 * count, e.g. 160006 for 20000 entries.
    EXPECT_EQ(last.column, 6 + 8 * count);
    // The bound is scaled for slower builds; rescanning the line from its start for every key
    // would take time quadratic in its length and miss it.
    EXPECT_LT(time, std::chrono::seconds(3) * testing::slowerBy);
}

TEST(SimpleYaml, NestingBeyondTheLimitIsLeftToLibyaml) {
    LoadLimits limits;
    // The root mapping counts as one level, so three levels are allowed.
    limits.maxDepth = 3;
    // Mapping, list and list make three levels and are taken; a fourth list is declined.
    EXPECT_TRUE(loadSimpleYaml("a: [[b]]\n", limits));
    EXPECT_FALSE(loadSimpleYaml("a: [[[b]]]\n", limits));
    // Three mappings and a list also make four levels, so block nesting counts the same way.
    EXPECT_FALSE(loadSimpleYaml("a:\n  b:\n    c: [d]\n", limits));
}

// Fragments that sit on both sides of the simple form's edges.
const std::vector<std::string> fuzzKeys = {"a", "b", "key", "on", "1", "x.y", "a-b", "n_1", "yes", "0x1F", "t/u"};
// Values that sit on both sides of the subset's edges: comments with and without spaces, plain
// text containing ':', flow forms with odd spacing, tags, anchors, block indicators, non-breaking
// spaces and unterminated quotes.
const std::vector<std::string> fuzzValues = {
    "", " ", "value", "two words", "-1", "-", "- x", "1.5", ".inf", "~", "null", "2025-01-15",
    "\"2025-01-15T10:30:00Z\"", "'it''s'", "\"a\\nb\\t\\\"c\\\\\"", "\"x\" # c", "v # c", "v#c", "a: b", "a:",
    "a:b", "http://x/y", "[a, b]", "[a,b]", "[ a , b ]", "[]", "{}", "{a: 1, b: [x, y]}", "{a: {b: c}}",
    "[a, [b, [c]]]", "[a, ]", "[a b, c]", "[\"q\", 'r']", "{a: }", "{a:1}", "[a?b]", "[a ?b]", "?x", "a ?b",
    "a]b", "a}b", "é ü ß", "x:", "\"unterminated", "'unterminated", "!!str x", "&a x", "*a", "|", ">",
    "%x", "@x", "`x", "[-1, -x, - x]", "{-a: b}", "a , b", "[a:b]", "#", "yes", "No", "0o17", "1:30",
    "[{a: b}]", "\" spaced \"", "'  '", "\"\"", "''", "a  #c", "a\xC2\xA0" "b", "[a\xC2\xA0]",
    "|-", "|+", "|2", "| # c", ">-", "|  "};

// A fixed seed gives the same texts on every run, so any failure can be reproduced.
class Fuzz {
public:
    explicit Fuzz(std::uint64_t seed) : state_(seed) {}
    std::size_t below(std::size_t bound) {
        // A multiply-add step that wraps modulo 2^64.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits are used because the low bits of such a generator repeat with short
        // periods; bound must not be zero.
        return static_cast<std::size_t>((state_ >> 33) % bound);
    }
    const std::string& key() { return fuzzKeys[below(fuzzKeys.size())]; }
    const std::string& value() { return fuzzValues[below(fuzzValues.size())]; }

private:
    std::uint64_t state_;
};

// Documents of random lines: mostly broken, some not.
TEST(SimpleYaml, RandomLinesAgreeWithLibyaml) {
    // Seed 7 fixes this test's sequence of texts.
    Fuzz fuzz(7);
    int taken = 0;
    const int rounds = 30000;
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        const std::size_t lines = 1 + fuzz.below(7);
        for (std::size_t l = 0; l < lines; ++l) {
            // The first line is never indented; later ones get 0, 2 or 4 spaces, and about one in
            // ten gets one extra space.
            std::string indent(l == 0 ? 0 : fuzz.below(3) * 2 + (fuzz.below(10) == 0 ? 1 : 0), ' ');
            // Choices 5 to 7 all reach the default branch, so about three lines in eight are "key:
            // value".
            switch (fuzz.below(8)) {
                case 0: text += indent + fuzz.key() + ":\n"; break;
                case 1: text += indent + "- " + fuzz.value() + "\n"; break;
                case 2: text += indent + "- " + fuzz.key() + ": " + fuzz.value() + "\n"; break;
                case 3: text += indent + "# note\n"; break;
                case 4: text += "\n"; break;
                default: text += indent + fuzz.key() + ": " + fuzz.value() + "\n"; break;
            }
        }
        if (checkAgainstLibyaml(text)) ++taken;
        // The loop stops at the first failure rather than reporting thousands of mismatches.
        if (::testing::Test::HasFailure()) break;
    }
    // The comparison means something only when the fast road takes a fair share.
    EXPECT_GT(taken, rounds / 20);
}

// Nested documents with consistent indentation: mostly taken.
void nestedMapping(Fuzz& fuzz, std::string& text, std::size_t indent, int depth);

// Writes one to three items; with depth left, about a third start a mapping on the dash line with
// one or two spaces after the dash.
void nestedSequence(Fuzz& fuzz, std::string& text, std::size_t indent, int depth) {
    const std::size_t items = 1 + fuzz.below(3);
    for (std::size_t i = 0; i < items; ++i) {
        const std::string pad(indent, ' ');
        if (depth > 0 && fuzz.below(3) == 0) {
            // "- key: value" and the mapping's further keys under the first one.
            const std::size_t gap = 1 + fuzz.below(2);
            text += pad + "-" + std::string(gap, ' ') + fuzz.key() + ": " + fuzz.value() + "\n";
            // Further keys are indented to the column of the first key, so they join the same
            // mapping.
            if (fuzz.below(2) == 0) nestedMapping(fuzz, text, indent + 1 + gap, depth - 1);
        } else {
            text += pad + "- " + fuzz.value() + "\n";
        }
    }
}

void nestedMapping(Fuzz& fuzz, std::string& text, std::size_t indent, int depth) {
    // At depth 0 the form is always 0, so only scalar pairs are written and the recursion ends.
    const std::size_t pairs = 1 + fuzz.below(4);
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string pad(indent, ' ');
        const std::size_t form = depth > 0 ? fuzz.below(5) : 0;
        if (form == 0 || form == 1) {
            text += pad + fuzz.key() + ": " + fuzz.value() + "\n";
        } else if (form == 2) {
            text += pad + fuzz.key() + ":\n";
            // The nested mapping sits two or four spaces deeper.
            nestedMapping(fuzz, text, indent + 2 + 2 * fuzz.below(2), depth - 1);
        } else if (form == 3 && fuzz.below(2) == 0) {
            // A literal block scalar: lines deeper, as deep and less deep, empty lines,
            // lines of spaces only, lines that look like comments or keys.
            static const char* const chomping[] = {"|", "|-", "|+", "|  "};
            text += pad + fuzz.key() + ": " + chomping[fuzz.below(4)] + "\n";
            // Block lines start one to four columns past the key, and the first line sets that
            // indentation.
            const std::size_t blockIndent = indent + 1 + fuzz.below(4);
            const std::size_t lines = 1 + fuzz.below(5);
            for (std::size_t l = 0; l < lines; ++l) {
                static const char* const contents[] = {"text", "# not a comment", "key: value", "- item", "", "  "};
                const std::size_t extra = l == 0 ? 0 : fuzz.below(3);
                // About one later line in six loses a space, falling below the block's
                // indentation.
                const std::size_t shift = l == 0 ? 0 : (fuzz.below(6) == 0 ? 1 : 0);
                // std::min keeps the subtraction from wrapping below zero; the first line always
                // reads "text" at the block indentation.
                text += std::string(blockIndent + extra - std::min(shift, blockIndent + extra), ' ') +
                        contents[l == 0 ? 0 : fuzz.below(6)] + "\n";
            }
        } else {
            text += pad + fuzz.key() + ":" + (fuzz.below(4) == 0 ? "  # c" : "") + "\n";
            // The list sits at its key's indent or two deeper.
            nestedSequence(fuzz, text, indent + 2 * fuzz.below(2), depth - 1);
        }
        // About one pair in eight is followed by an empty line or a comment at the pair's indent.
        if (fuzz.below(8) == 0) text += fuzz.below(2) ? "\n" : pad + "# comment\n";
    }
}

TEST(SimpleYaml, RandomNestedDocumentsAgreeWithLibyaml) {
    Fuzz fuzz(11);
    int taken = 0;
    const int rounds = 20000;
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        // The root mapping starts at column 1 with three levels of nesting left.
        nestedMapping(fuzz, text, 0, 3);
        // Texts with and without a line break after their last line.
        if (fuzz.below(2) == 0) text.pop_back();
        if (checkAgainstLibyaml(text)) ++taken;
        if (::testing::Test::HasFailure()) break;
    }
    // The nested texts need a tenth taken, twice the share asked of the random lines.
    EXPECT_GT(taken, rounds / 10);
}

}  // namespace
}  // namespace velto::yaml
