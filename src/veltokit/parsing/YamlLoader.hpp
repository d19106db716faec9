#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veltokit/foundation/Error.hpp"

// Loads one YAML document (the front matter of a Promptfile) into a small node
// tree whose scalars are typed by the YAML 1.1 rules.
namespace velto::yaml {

enum class YamlErrorKind {
    syntax,
    undefinedAlias,
    recursiveAlias,
    tooDeep,
    tooManyAliasNodes,
    secondDocument,
    tooLarge,
    tooManyNodes,
    tooManyAliasBytes,
    duplicateKey,
};

// What went wrong and where, e.g. "found unknown escape character while parsing a
// quoted scalar at line 3, column 8". Columns count characters from 1; lines count from
// the loader's first line (1 unless the text is part of a file: see YamlLoader). Callers
// wrap the sentence in their own message.
class YamlError : public CaseError<YamlErrorKind> {
public:
    // A failure reported by libyaml: its problem text, then its context ("while ...").
    static YamlError syntax(const std::string& problem, const std::string& context, std::size_t line,
                            std::size_t column);
    static YamlError undefinedAlias(const std::string& name, std::size_t line, std::size_t column);
    static YamlError recursiveAlias(const std::string& name, std::size_t line, std::size_t column);
    static YamlError tooDeep(std::size_t limit, std::size_t line, std::size_t column);
    static YamlError tooManyAliasNodes(std::size_t limit, std::size_t line, std::size_t column);
    static YamlError secondDocument(std::size_t line, std::size_t column);
    // Placed at the first byte beyond the limit.
    static YamlError tooLarge(std::size_t limit, std::size_t line, std::size_t column);
    static YamlError tooManyNodes(std::size_t limit, std::size_t line, std::size_t column);
    static YamlError tooManyAliasBytes(std::size_t limit, std::size_t line, std::size_t column);
    // A key that an earlier key of the same mapping already holds (see YamlLoader::load),
    // placed at the repeat: "found duplicate key 'a' at line 5, column 3 (first at line 2,
    // column 3)".
    static YamlError duplicateKey(const std::string& key, std::size_t firstLine, std::size_t firstColumn,
                                  std::size_t line, std::size_t column);

    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }

private:
    YamlError(YamlErrorKind kind, std::vector<std::string> values, std::string message, std::size_t line,
              std::size_t column)
        : CaseError(kind, std::move(values), std::move(message)), line_(line), column_(column) {}

    std::size_t line_;
    std::size_t column_;
};

enum class NodeType { scalar, sequence, mapping };

// How a scalar was written. Quoted covers single and double quotes; block covers
// literal (|) and folded (>) scalars.
enum class ScalarStyle { plain, quoted, block };

// The resolved type of a scalar.
enum class ScalarKind { text, boolean, integer, floating, null, timestamp };

// A YAML timestamp as written: a date, optionally with a time of day and a zone.
struct Timestamp {
    int year = 0;
    int month = 0;
    int day = 0;
    bool hasTime = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanosecond = 0;  // the fraction, truncated to nanoseconds
    bool hasZone = false;
    int zoneOffsetMinutes = 0;  // east of UTC; "Z" is 0

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The official long form of the YAML core tags, as libyaml reports "!!int" and the like.
inline constexpr std::string_view coreTagPrefix = "tag:yaml.org,2002:";

// Whether a plain scalar has an integer's form (decimal, hexadecimal, octal, binary, base 60)
// with a value beyond 64 bits, which the loader leaves as text.
bool isIntegerBeyond64Bits(std::string_view plain);

class Node;
using NodePtr = std::shared_ptr<const Node>;

// An immutable node. An alias in the document shares the node it refers to, so the
// tree is a directed acyclic graph: a walk that copies every value expands shared
// nodes each time they occur. The loader bounds that expansion (see LoadLimits),
// so such a walk stays within the limits the document passed.
class Node {
    struct Token {};  // only Node makes nodes, in one allocation with their count

public:
    explicit Node(Token) {}

    struct Pair {
        NodePtr key;
        NodePtr value;
        // Where the key starts, counted as YamlError counts; 0 for pairs not loaded from text.
        std::uint32_t line = 0;
        std::uint32_t column = 0;
    };

    // A scalar typed from its text, its style and its explicit tag ("" when none).
    // A tag is honoured whatever the style; without one, quoted and block scalars are
    // text and a plain scalar takes the first YAML 1.1 type whose form it matches.
    static NodePtr scalar(std::string source, ScalarStyle style, std::string tag = {});
    static NodePtr sequence(std::vector<NodePtr> items, std::string tag = {});
    static NodePtr mapping(std::vector<Pair> pairs, std::string tag = {});

    NodeType type() const noexcept { return type_; }
    bool isScalar() const noexcept { return type_ == NodeType::scalar; }
    bool isSequence() const noexcept { return type_ == NodeType::sequence; }
    bool isMapping() const noexcept { return type_ == NodeType::mapping; }

    // The explicit tag in its resolved form ("tag:yaml.org,2002:str", "!foo", "!"),
    // or "" when the node has none.
    const std::string& tag() const noexcept { return tag_; }

    // Scalars: the text as loaded (quotes, escapes and folding already applied), how it
    // was written and what it resolved to. Other nodes give "", plain and text.
    const std::string& source() const noexcept { return source_; }
    ScalarStyle style() const noexcept { return style_; }
    ScalarKind kind() const noexcept { return kind_; }

    // Typed views of a scalar; null unless the scalar resolved to that kind.
    const std::string* asText() const noexcept;
    const bool* asBool() const noexcept { return std::get_if<bool>(&value_); }
    const std::int64_t* asInt() const noexcept { return std::get_if<std::int64_t>(&value_); }
    const double* asFloat() const noexcept { return std::get_if<double>(&value_); }
    const Timestamp* asTimestamp() const noexcept { return std::get_if<Timestamp>(&value_); }
    bool isNull() const noexcept { return isScalar() && kind_ == ScalarKind::null; }

    // Sequences: the items in order (empty for other nodes).
    const std::vector<NodePtr>& items() const noexcept { return items_; }

    // Mappings: every pair in file order (empty for other nodes). A loaded mapping holds no
    // two keys that are the same text (see YamlLoader::load).
    const std::vector<Pair>& pairs() const noexcept { return pairs_; }

    // True for a mapping all of whose keys are text scalars (an empty mapping too).
    bool hasTextKeys() const noexcept;

    // The value of the last pair whose key is a text scalar equal to `key` (byte for
    // byte), or null when there is none or this is not a mapping.
    NodePtr find(std::string_view key) const;

private:
    using Value = std::variant<std::monostate, bool, std::int64_t, double, Timestamp>;

    static std::shared_ptr<Node> make();

    NodeType type_ = NodeType::scalar;
    std::string tag_;
    std::string source_;
    ScalarStyle style_ = ScalarStyle::plain;
    ScalarKind kind_ = ScalarKind::text;
    Value value_;
    std::vector<NodePtr> items_;
    std::vector<Pair> pairs_;
};

// Hostile documents are refused with a YamlError rather than exhausting the stack or
// memory of whoever walks the tree. A tree takes a few hundred bytes per node, so the
// size and node limits keep a loaded document within some tens of megabytes.
struct LoadLimits {
    // The text itself, in bytes; checked before anything is parsed.
    std::size_t maxBytes = 1024 * 1024;
    // Scalars, sequences and mappings the text spells out (aliases not included).
    std::size_t maxNodes = 100000;
    // Nesting of sequences and mappings, counted through aliases.
    std::size_t maxDepth = 128;
    // Nodes that aliases add when the tree is expanded: the sum, over every alias in
    // the document, of the size of the node it refers to (its own aliases expanded).
    std::size_t maxAliasNodes = 100000;
    // Bytes of text that aliases add when the tree is expanded: the sum, over every alias,
    // of the lengths of the scalars (keys included) in the node it refers to, its own
    // aliases expanded. A few aliases of one long scalar are few nodes but many bytes for
    // whoever copies the texts; with this limit such a walk builds at most a few times what
    // the text itself may hold.
    std::size_t maxAliasBytes = 4 * 1024 * 1024;
};

class YamlLoader {
public:
    // `firstLine`: the number of the text's first line in the file it comes from, so that
    // errors and pairs name the lines an editor shows (front matter starts on line 2).
    explicit YamlLoader(LoadLimits limits = {}, std::size_t firstLine = 1) : limits_(limits), firstLine_(firstLine) {}

    // Loads the single document in UTF-8 `text`. Returns null when the stream holds no
    // document at all (empty, or only comments and white space); a document whose
    // content is empty gives a null scalar instead. Throws YamlError on a syntax error
    // (invalid UTF-8 and control characters such as NUL included), an undefined or
    // recursive alias, a second document, a text beyond the limits, or a mapping that holds
    // a key twice. Keys are the same when both are scalars whose texts (after quotes and
    // escapes; a plain scalar as written, whatever its YAML 1.1 type) are canonically
    // equivalent: a and "a" are one key, and so are 1 and "1", as every reader of the front
    // matter takes keys by their text. Keys that are sequences or mappings are never the
    // same as another key.
    NodePtr load(std::string_view text) const;

    // The same through libyaml alone. load() reads the plain form most front matter
    // has without libyaml (see SimpleYaml.hpp) and gives the same nodes; tests hold the
    // two roads against each other.
    NodePtr loadWithLibyaml(std::string_view text) const;

private:
    LoadLimits limits_;
    std::size_t firstLine_;
};

}  // namespace velto::yaml
