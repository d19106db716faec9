#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace prompt_graph {
// Trims white space and line breaks at both ends, then lower-cases (root locale).
// Inner blanks are kept: "Deep  Work" and "Deep Work" are different modes.
std::string normalize(std::string_view mode);
}  // namespace prompt_graph

// Items grouped by their normalised pulse mode. Any text is a mode; canonically
// equivalent modes share one group. Built once, never changed.
template <typename Item>
class PromptGraph {
public:
    using ModeKey = std::function<std::string(const Item&)>;

    PromptGraph(const std::vector<Item>& items, const ModeKey& modeKey) {
        for (const Item& item : items) {
            itemsByMode_[normalize(modeKey(item))].push_back(item);
        }
        modes_.reserve(itemsByMode_.size());
        for (const auto& group : itemsByMode_) modes_.push_back(group.first);
    }

    // The normalised modes present, ascending by the scalar values of their NFC forms
    // (the empty mode first).
    const std::vector<std::string>& modes() const noexcept { return modes_; }

    // The items of the normalised `mode`, in the order they were given; empty when none.
    std::vector<Item> items(std::string_view mode) const {
        const auto found = itemsByMode_.find(normalize(mode));
        if (found == itemsByMode_.end()) return {};
        return found->second;
    }

    static std::string normalize(std::string_view mode) { return prompt_graph::normalize(mode); }

private:
    text::CanonicalMap<std::vector<Item>> itemsByMode_;
    std::vector<std::string> modes_;
};

}  // namespace velto
