#include "veltokit/generation/ScaffoldText.hpp"

#include <algorithm>
#include <cstdint>

namespace velto::scaffold {

std::string asciiWords(std::string_view text, char separator) {
    std::string out;
    bool pendingSeparator = false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !out.empty()) out.push_back(separator);
        pendingSeparator = false;
        out.push_back(c);
    }
    return out;
}

void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& visit) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (byte >= 0x0A && byte <= 0x0D) {
            breakLength = 1;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;  // U+0085
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;  // U+2028, U+2029
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        if (!visit(text.substr(start, i - start))) return;
        i += breakLength;
        start = i;
    }
    visit(text.substr(start));
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachLine(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::string_view firstLine(std::string_view text) {
    std::string_view first;
    forEachLine(text, [&](std::string_view line) {
        first = line;
        return false;
    });
    return first;
}

namespace {

// The literals as a trie with failure links (Aho-Corasick). Built from the literals in sorted
// order, so that each node's children come in byte order and lie side by side: a lookup is a
// binary search, and a node takes a few words whatever the alphabet (a model's literals may
// hold any byte).
class LiteralAutomaton {
public:
    explicit LiteralAutomaton(const std::vector<std::string_view>& literals) : ends_(literals.size(), none) {
        build(literals);
        linkFailures();
    }

    // Which literals occur in `text`.
    std::vector<bool> contained(std::string_view text) {
        std::vector<bool> reached(parent_.size(), false);
        std::uint32_t state = root;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            std::uint32_t next = child(state, byte);
            while (next == none && state != root) {
                state = failure_[state];
                next = child(state, byte);
            }
            state = next == none ? root : next;
            // Each node on the failure chain ends what was just read; a node is marked once,
            // and once marked so is the rest of its chain.
            for (std::uint32_t at = state; at != root && !reached[at]; at = failure_[at]) reached[at] = true;
        }
        std::vector<bool> found(ends_.size(), false);
        for (std::size_t i = 0; i < ends_.size(); ++i) found[i] = ends_[i] != none && reached[ends_[i]];
        return found;
    }

private:
    static constexpr std::uint32_t root = 0;
    static constexpr std::uint32_t none = UINT32_MAX;

    void build(const std::vector<std::string_view>& literals) {
        std::vector<std::uint32_t> order;
        for (std::size_t i = 0; i < literals.size(); ++i) {
            if (!literals[i].empty()) order.push_back(static_cast<std::uint32_t>(i));
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return literals[a] < literals[b]; });

        // Nodes are numbered in the order made: a literal shares with the one before it their
        // common prefix, and its remaining bytes become new nodes.
        parent_.push_back(root);
        byte_.push_back(0);
        std::vector<std::uint32_t> path{root};  // the nodes of the previous literal, by depth
        std::string_view previous;
        for (const std::uint32_t index : order) {
            const std::string_view literal = literals[index];
            std::size_t common = 0;
            while (common < previous.size() && common < literal.size() && previous[common] == literal[common]) ++common;
            path.resize(common + 1);
            for (std::size_t i = common; i < literal.size(); ++i) {
                path.push_back(static_cast<std::uint32_t>(parent_.size()));
                parent_.push_back(path[i]);
                byte_.push_back(static_cast<unsigned char>(literal[i]));
            }
            ends_[index] = path.back();
            previous = literal;
        }

        // Each node's children, side by side in the order made, which is byte order.
        firstChild_.assign(parent_.size() + 1, 0);
        for (std::size_t node = 1; node < parent_.size(); ++node) ++firstChild_[parent_[node] + 1];
        for (std::size_t node = 1; node < firstChild_.size(); ++node) firstChild_[node] += firstChild_[node - 1];
        children_.resize(parent_.size() - 1);
        std::vector<std::uint32_t> filled(firstChild_.begin(), firstChild_.end() - 1);
        for (std::size_t node = 1; node < parent_.size(); ++node) {
            children_[filled[parent_[node]]++] = static_cast<std::uint32_t>(node);
        }
    }

    std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const auto begin = children_.begin() + firstChild_[node];
        const auto end = children_.begin() + firstChild_[node + 1];
        const auto found =
            std::lower_bound(begin, end, byte, [this](std::uint32_t at, unsigned char b) { return byte_[at] < b; });
        return found != end && byte_[*found] == byte ? *found : none;
    }

    // Breadth first: a node's failure is the node of the longest proper suffix of its path
    // that is a path too.
    void linkFailures() {
        failure_.assign(parent_.size(), root);
        std::vector<std::uint32_t> queue;
        queue.reserve(parent_.size());
        queue.push_back(root);
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const std::uint32_t node = queue[next];
            for (std::uint32_t i = firstChild_[node]; i < firstChild_[node + 1]; ++i) {
                const std::uint32_t at = children_[i];
                queue.push_back(at);
                if (node == root) continue;
                std::uint32_t fallback = failure_[node];
                std::uint32_t target = child(fallback, byte_[at]);
                while (target == none && fallback != root) {
                    fallback = failure_[fallback];
                    target = child(fallback, byte_[at]);
                }
                failure_[at] = target == none ? root : target;
            }
        }
    }

    // Per node: its parent, the byte that leads to it, where its children start in children_
    // (the end is the next node's start) and its failure.
    std::vector<std::uint32_t> parent_;
    std::vector<unsigned char> byte_;
    std::vector<std::uint32_t> firstChild_;
    std::vector<std::uint32_t> children_;
    std::vector<std::uint32_t> failure_;
    std::vector<std::uint32_t> ends_;  // each literal's node; none for an empty one
};

}  // namespace

std::vector<bool> containedLiterals(const std::vector<std::string_view>& literals, std::string_view text) {
    return LiteralAutomaton(literals).contained(text);
}

bool patternMatches(const std::optional<Regex>& pattern, std::string_view text) {
    return pattern && pattern->search(text);
}

}  // namespace velto::scaffold
