#include "veltokit/parsing/SimpleYaml.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "veltokit/foundation/Words.hpp"

namespace velto::yaml {
namespace {

// Thrown inside the loader when the text leaves the simple form; caught at the top.
struct NotSimple {};

[[noreturn]] void giveUp() { throw NotSimple{}; }

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Keys of the simple form: a letter, digit or "_", then those and "-", ".", "/".
bool isKeyStart(char c) { return isAlnum(c) || c == '_'; }
bool isKeyChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.' || c == '/'; }

// Characters that give a scalar's first character another meaning in YAML.
bool isIndicator(char c) {
    switch (c) {
        case '-': case '?': case ':': case ',': case '[': case ']': case '{': case '}':
        case '#': case '&': case '*': case '!': case '|': case '>': case '\'': case '"':
        case '%': case '@': case '`':
            return true;
        default:
            return false;
    }
}

bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Only line feeds, printable ASCII and the printable non-ASCII characters that libyaml
// reads as ordinary characters: no tab, no other control, no byte-order mark, no
// Unicode line or paragraph separator (libyaml breaks lines there), valid UTF-8.
bool hasOnlyPlainCharacters(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight printable ASCII bytes at a time: most front matter is plain ASCII.
        if (i + 8 <= n) {
            const std::uint64_t word = words::load(text.data() + i);
            if (!words::hasHighBit(word) && !words::hasByteBelow(word, 0x20) && !words::hasByte(word, 0x7F)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp < 0xA0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFEFF ||
            cp == 0xFFFE || cp == 0xFFFF || cp == 0x2028 || cp == 0x2029) {
            return false;
        }
        i += length;
    }
    return true;
}

class Loader {
public:
    Loader(std::string_view text, const LoadLimits& limits, std::size_t firstLine)
        : limits_(limits), firstLine_(firstLine) {
        lines_.clear();
        raw_.clear();
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            std::size_t indent = 0;
            while (indent < line.size() && line[indent] == ' ') ++indent;
            // Blank lines and comment lines carry nothing but inside block scalars.
            if (indent < line.size() && line[indent] != '#') {
                if (indent == 0 && (line.starts_with("---") || line.starts_with("...") || line[0] == '%')) giveUp();
                lines_.push_back({indent, line.substr(indent), raw_.size()});
            }
            raw_.push_back({indent, line.substr(indent), 0});
            start = end + 1;
        }
    }

    ~Loader() {
        // A document of very many lines does not leave its room behind on the thread.
        constexpr std::size_t keptLines = 4096;
        if (lineStore_.capacity() > keptLines) std::vector<Line>().swap(lineStore_);
        if (rawStore_.capacity() > keptLines) std::vector<Line>().swap(rawStore_);
        if (keyStore_.capacity() > keptLines) std::vector<std::string_view>().swap(keyStore_);
        keys_.clear();
    }

    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    NodePtr document() {
        if (lines_.empty() || lines_[0].indent != 0) giveUp();
        NodePtr root = mapping(0);
        if (pos_ != lines_.size()) giveUp();
        return root;
    }

private:
    struct Line {
        std::size_t indent;
        std::string_view content;  // from the first non-space character on
        std::size_t raw;           // the line's number among all lines
    };

    struct Depth {
        Loader& loader;
        explicit Depth(Loader& l) : loader(l) {
            if (++loader.depth_ > loader.limits_.maxDepth) giveUp();
        }
        ~Depth() { --loader.depth_; }
    };

    // Past the node limit the libyaml road takes over and reports it with its place.
    NodePtr counted(NodePtr node) {
        if (++nodes_ > limits_.maxNodes) giveUp();
        return node;
    }

    bool atLineWithIndent(std::size_t indent) const { return pos_ < lines_.size() && lines_[pos_].indent == indent; }
    bool nextIsDeeperThan(std::size_t indent) const { return pos_ < lines_.size() && lines_[pos_].indent > indent; }

    static bool isSequenceItem(std::string_view content) {
        return content[0] == '-' && (content.size() == 1 || content[1] == ' ');
    }

    // "key:" at the end or followed by a space: the key and what follows the colon.
    static bool splitKey(std::string_view content, std::string_view& key, std::string_view& rest) {
        if (content.empty() || !isKeyStart(content[0])) return false;
        std::size_t i = 1;
        while (i < content.size() && isKeyChar(content[i])) ++i;
        if (i >= content.size() || content[i] != ':') return false;
        if (i + 1 < content.size() && content[i + 1] != ' ') return false;
        if (i > 1000) return false;  // libyaml limits simple keys to 1024 characters
        key = content.substr(0, i);
        rest = content.substr(i + 1);
        return true;
    }

    static std::string_view skipSpaces(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size() && s[i] == ' ') ++i;
        return s.substr(i);
    }

    // After a quoted scalar or a flow collection: only spaces, or a comment after a space.
    static void expectLineEnd(std::string_view rest) {
        const std::string_view after = skipSpaces(rest);
        if (after.empty()) return;
        if (after[0] == '#' && after.size() < rest.size()) return;
        giveUp();
    }

    // The keys of the mappings being read, innermost last: a key repeated within one
    // mapping leaves the text to the libyaml road, which names both places. The keys of the
    // simple form are ASCII, so equal keys are equal bytes. A key is compared with the
    // mapping's others only when one of them has its length and ends: most never are. A
    // mapping of more than a few keys is left to the libyaml road, which looks them up in a
    // hash table.
    class MappingKeys {
    public:
        explicit MappingKeys(Loader& loader) : keys_(loader.keys_), base_(keys_.size()) {}
        ~MappingKeys() { keys_.resize(base_); }
        MappingKeys(const MappingKeys&) = delete;
        MappingKeys& operator=(const MappingKeys&) = delete;

        void add(std::string_view key) {
            if (keys_.size() - base_ >= maxKeys) giveUp();
            const std::uint64_t bit = std::uint64_t{1}
                                      << ((key.size() * 7 + static_cast<unsigned char>(key.front()) * 3 +
                                           static_cast<unsigned char>(key.back())) & 63);
            if (seen_ & bit) {
                for (std::size_t i = base_; i < keys_.size(); ++i) {
                    if (keys_[i] == key) giveUp();
                }
            }
            seen_ |= bit;
            keys_.push_back(key);
        }

    private:
        static constexpr std::size_t maxKeys = 64;
        std::vector<std::string_view>& keys_;
        std::size_t base_;
        std::uint64_t seen_ = 0;
    };

    // A block mapping whose keys sit at `indent`; the current line is its first key.
    NodePtr mapping(std::size_t indent) {
        Depth depth(*this);
        MappingKeys keys(*this);
        std::vector<Node::Pair> pairs;
        while (atLineWithIndent(indent)) {
            std::string_view key;
            std::string_view rest;
            const Line& line = lines_[pos_];
            if (!splitKey(line.content, key, rest)) giveUp();
            keys.add(key);
            // The indentation before a block key is spaces, or "- " and spaces: one character a byte.
            const std::uint32_t lineNumber = placed(line.raw + firstLine_);
            const std::uint32_t column = placed(line.indent + 1);
            ++pos_;
            NodePtr keyNode = counted(Node::scalar(std::string(key), ScalarStyle::plain));
            pairs.push_back({std::move(keyNode), valueAfterKey(indent, rest), lineNumber, column});
        }
        if (nextIsDeeperThan(indent)) giveUp();
        return counted(Node::mapping(std::move(pairs)));
    }

    static std::uint32_t placed(std::size_t n) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
    }

    NodePtr valueAfterKey(std::size_t indent, std::string_view rest) {
        const std::string_view value = skipSpaces(rest);
        if (!value.empty() && value[0] == '|') return literalBlock(indent, value);
        if (value.empty() || value[0] == '#') {
            // The value is on the following lines, or empty.
            if (pos_ < lines_.size()) {
                const Line& next = lines_[pos_];
                if (next.indent > indent) return isSequenceItem(next.content) ? sequence(next.indent) : mapping(next.indent);
                if (next.indent == indent && isSequenceItem(next.content)) return sequence(indent);
            }
            return counted(Node::scalar(std::string(), ScalarStyle::plain));
        }
        NodePtr node = inlineValue(value);
        // A deeper line would continue the scalar over several lines (or be an error).
        if (nextIsDeeperThan(indent)) giveUp();
        return node;
    }

    // A literal block scalar ("|", "|-" or "|+") as the value of a key at `indent`, as
    // libyaml reads it: the first line sets the indentation, lines indented at least
    // that far are kept without it, lines of fewer spaces count as empty lines, and the
    // first less indented line with content ends the scalar. The line break after the
    // last content line stays unless "-" strips it; "+" keeps the empty lines after it.
    NodePtr literalBlock(std::size_t keyIndent, std::string_view header) {
        char chomping = ' ';
        std::size_t i = 1;
        if (i < header.size() && (header[i] == '-' || header[i] == '+')) chomping = header[i++];
        if (!skipSpaces(header.substr(i)).empty()) giveUp();  // indentation digits, comments

        // The key's line is the one before the current significant line.
        const std::size_t first = lines_[pos_ - 1].raw + 1;
        // No content at all, or empty lines before the first content: not simple.
        if (first >= raw_.size() || raw_[first].content.empty()) giveUp();
        const std::size_t indent = raw_[first].indent;
        if (indent <= keyIndent) giveUp();

        std::string value;
        bool leadingBreak = false;
        std::size_t trailingBreaks = 0;
        std::size_t next = first;
        for (; next < raw_.size(); ++next) {
            const Line& line = raw_[next];
            const bool breakAfter = next + 1 < raw_.size();
            if (line.content.empty() && line.indent <= indent) {
                if (breakAfter) ++trailingBreaks;
                continue;
            }
            if (line.indent < indent) break;
            if (next != first) {
                if (leadingBreak) value.push_back('\n');
                value.append(trailingBreaks, '\n');
            }
            value.append(line.indent - indent, ' ');
            value.append(line.content);
            leadingBreak = breakAfter;
            trailingBreaks = 0;
        }
        if (chomping != '-' && leadingBreak) value.push_back('\n');
        if (chomping == '+') value.append(trailingBreaks, '\n');

        while (pos_ < lines_.size() && lines_[pos_].raw < next) ++pos_;
        return counted(Node::scalar(std::move(value), ScalarStyle::block));
    }

    // A block sequence whose "-" sit at `indent`; the current line is its first item.
    NodePtr sequence(std::size_t indent) {
        Depth depth(*this);
        std::vector<NodePtr> items;
        while (atLineWithIndent(indent) && isSequenceItem(lines_[pos_].content)) {
            const std::string_view afterDash = lines_[pos_].content.substr(1);
            const std::string_view value = skipSpaces(afterDash);
            // An item on the next lines, an empty item, or a nested sequence: not simple.
            if (value.empty() || value[0] == '#' || isSequenceItem(value)) giveUp();
            std::string_view key;
            std::string_view rest;
            if (splitKey(value, key, rest)) {
                // "- key: value" opens a mapping whose keys line up with this first key.
                Line& line = lines_[pos_];
                line.indent = indent + 1 + (afterDash.size() - value.size());
                line.content = value;
                items.push_back(mapping(line.indent));
            } else {
                ++pos_;
                items.push_back(inlineValue(value));
                if (nextIsDeeperThan(indent)) giveUp();
            }
        }
        if (nextIsDeeperThan(indent)) giveUp();
        return counted(Node::sequence(std::move(items)));
    }

    // A value that starts on the key's or the dash's line and ends on it.
    NodePtr inlineValue(std::string_view value) {
        const char first = value[0];
        std::size_t end = 0;
        NodePtr node;
        if (first == '"' || first == '\'' || first == '[' || first == '{') {
            node = flowValue(value, end);
            expectLineEnd(value.substr(end));
            return node;
        }
        // A plain scalar: up to a comment, without a ": " (that would be a key) and
        // without trailing spaces.
        if (isIndicator(first) && !(first == '-' && value.size() > 1 && value[1] != ' ')) giveUp();
        std::size_t stop = value.find(" #");
        std::string_view text = value.substr(0, stop);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (text.find(": ") != std::string_view::npos || text.back() == ':') giveUp();
        return counted(Node::scalar(std::string(text), ScalarStyle::plain));
    }

    // A scalar or collection in flow style, all on this line, starting at s[i].
    NodePtr flowValue(std::string_view s, std::size_t& i) {
        if (i >= s.size()) giveUp();
        const char c = s[i];
        if (c == '"') return counted(doubleQuoted(s, i));
        if (c == '\'') return counted(singleQuoted(s, i));
        if (c == '[') {
            Depth depth(*this);
            std::vector<NodePtr> items;
            ++i;
            skipSpacesAt(s, i);
            if (i < s.size() && s[i] == ']') {
                ++i;
                return counted(Node::sequence(std::move(items)));
            }
            for (;;) {
                items.push_back(flowValue(s, i));
                skipSpacesAt(s, i);
                if (i >= s.size()) giveUp();
                if (s[i] == ']') {
                    ++i;
                    return counted(Node::sequence(std::move(items)));
                }
                if (s[i] != ',') giveUp();
                ++i;
                skipSpacesAt(s, i);
                if (i >= s.size() || s[i] == ']' || s[i] == ',') giveUp();  // trailing or empty entry
            }
        }
        if (c == '{') {
            Depth depth(*this);
            MappingKeys keys(*this);
            std::vector<Node::Pair> pairs;
            ++i;
            skipSpacesAt(s, i);
            if (i < s.size() && s[i] == '}') {
                ++i;
                return counted(Node::mapping(std::move(pairs)));
            }
            for (;;) {
                std::size_t keyEnd = i;
                if (keyEnd >= s.size() || !isKeyStart(s[keyEnd])) giveUp();
                while (keyEnd < s.size() && isKeyChar(s[keyEnd])) ++keyEnd;
                if (keyEnd + 1 >= s.size() || s[keyEnd] != ':' || s[keyEnd + 1] != ' ') giveUp();
                keys.add(s.substr(i, keyEnd - i));
                const std::uint32_t column = columnOf(s.data() + i);
                NodePtr key = counted(Node::scalar(std::string(s.substr(i, keyEnd - i)), ScalarStyle::plain));
                i = keyEnd + 1;
                skipSpacesAt(s, i);
                pairs.push_back({std::move(key), flowValue(s, i), placed(lines_[pos_ - 1].raw + firstLine_), column});
                skipSpacesAt(s, i);
                if (i >= s.size()) giveUp();
                if (s[i] == '}') {
                    ++i;
                    return counted(Node::mapping(std::move(pairs)));
                }
                if (s[i] != ',') giveUp();
                ++i;
                skipSpacesAt(s, i);
                if (i >= s.size() || s[i] == '}' || s[i] == ',') giveUp();
            }
        }
        // A plain scalar inside a flow collection: up to the next flow indicator. Colons
        // and "#" have rules of their own there; the simple form has neither.
        if (isIndicator(c) && !(c == '-' && i + 1 < s.size() && (isAlnum(s[i + 1]) || s[i + 1] == '.'))) giveUp();
        const std::size_t start = i;
        while (i < s.size() && !isFlowIndicator(s[i])) {
            if (s[i] == ':' || s[i] == '#') giveUp();
            ++i;
        }
        std::string_view text = s.substr(start, i - start);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return counted(Node::scalar(std::string(text), ScalarStyle::plain));
    }

    // The column of a character on the current line (the one read last), in characters as
    // libyaml counts them. Keys of one line are placed left to right, so each count goes on
    // from the one before: a line of many keys is counted once.
    std::uint32_t columnOf(const char* at) {
        const Line& raw = raw_[lines_[pos_ - 1].raw];
        const char* start = raw.content.data() - raw.indent;
        if (counted_.line != &raw || at < counted_.upTo) counted_ = {&raw, start, 1};
        for (const char* p = counted_.upTo; p < at; ++p) {
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++counted_.column;
        }
        counted_.upTo = at;
        return placed(counted_.column);
    }

    static void skipSpacesAt(std::string_view s, std::size_t& i) {
        while (i < s.size() && s[i] == ' ') ++i;
    }

    // "..." on one line, with the escapes \\, \", \n, \t and \r.
    static NodePtr doubleQuoted(std::string_view s, std::size_t& i) {
        std::string value;
        ++i;
        for (;;) {
            if (i >= s.size()) giveUp();
            const char c = s[i++];
            if (c == '"') break;
            if (c != '\\') {
                value.push_back(c);
                continue;
            }
            if (i >= s.size()) giveUp();
            switch (s[i++]) {
                case '\\': value.push_back('\\'); break;
                case '"': value.push_back('"'); break;
                case 'n': value.push_back('\n'); break;
                case 't': value.push_back('\t'); break;
                case 'r': value.push_back('\r'); break;
                default: giveUp();
            }
        }
        return Node::scalar(std::move(value), ScalarStyle::quoted);
    }

    // '...' on one line, where '' stands for one quote.
    static NodePtr singleQuoted(std::string_view s, std::size_t& i) {
        std::string value;
        ++i;
        for (;;) {
            if (i >= s.size()) giveUp();
            const char c = s[i++];
            if (c == '\'') {
                if (i < s.size() && s[i] == '\'') {
                    value.push_back('\'');
                    ++i;
                    continue;
                }
                break;
            }
            value.push_back(c);
        }
        return Node::scalar(std::move(value), ScalarStyle::quoted);
    }

    const LoadLimits& limits_;
    // Kept by the thread from one document to the next, so that loading many documents
    // does not grow these vectors afresh each time (a thread loads one at a time).
    static inline thread_local std::vector<Line> lineStore_;
    static inline thread_local std::vector<Line> rawStore_;
    std::vector<Line>& lines_ = lineStore_;  // the lines with content: neither blank nor a comment
    std::vector<Line>& raw_ = rawStore_;     // every line
    static inline thread_local std::vector<std::string_view> keyStore_;
    std::vector<std::string_view>& keys_ = keyStore_;  // see MappingKeys
    std::size_t firstLine_;
    struct Counted {
        const Line* line = nullptr;
        const char* upTo = nullptr;
        std::size_t column = 1;  // of the character at upTo
    } counted_;  // see columnOf
    std::size_t pos_ = 0;      // the current line of lines_
    std::size_t depth_ = 0;
    std::size_t nodes_ = 0;
};

}  // namespace

std::optional<NodePtr> loadSimpleYaml(std::string_view text, const LoadLimits& limits, std::size_t firstLine) {
    if (!hasOnlyPlainCharacters(text)) return std::nullopt;
    try {
        Loader loader(text, limits, firstLine);
        return loader.document();
    } catch (const NotSimple&) {
        return std::nullopt;
    }
}

}  // namespace velto::yaml
