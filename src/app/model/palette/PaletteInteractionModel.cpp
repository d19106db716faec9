/*
 * Computes the palette's arrow-key selection step and maps Ctrl-key presses to commands, both
 * without any window state. The span overload does the work. The vector overload only builds views
 * over the caller's strings for it. The key lookup scans paletteCommands() in table order.
 */
#include "app/model/palette/PaletteInteractionModel.hpp"

#include <algorithm>

#include "veltokit/foundation/Text.hpp"

namespace velto::app::PaletteInteractionModel {

std::optional<std::string> moveSelection(const std::optional<std::string>& currentID,
                                         std::span<const std::string_view> visibleIDs, std::ptrdiff_t offset) {
    if (visibleIDs.empty()) return std::nullopt;
    if (!currentID) return std::string(visibleIDs.front());
    const auto found = std::find_if(visibleIDs.begin(), visibleIDs.end(),
                                    [&](std::string_view id) { return text::canonicalEquals(id, *currentID); });
    // A current id that is no longer shown restarts at the first row, and the offset is ignored.
    if (found == visibleIDs.end()) return std::string(visibleIDs.front());
    const auto last = static_cast<std::ptrdiff_t>(visibleIDs.size()) - 1;
    const std::ptrdiff_t position = found - visibleIDs.begin();
    // Clamped without forming position + offset, which could overflow for a huge step.
    std::ptrdiff_t target = 0;
    if (offset < 0) {
        // Take three ids with the current one at position 1. An offset of -5 is below -1, so the
        // target is row 0. An offset of +5 exceeds last minus position, which is 1, so the target
        // is row 2.
        target = offset < -position ? 0 : position + offset;
    } else {
        target = offset > last - position ? last : position + offset;
    }
    return std::string(visibleIDs[static_cast<std::size_t>(target)]);
}

std::optional<std::string> moveSelection(const std::optional<std::string>& currentID,
                                         const std::vector<std::string>& visibleIDs, std::ptrdiff_t offset) {
    // The views point into visibleIDs, which outlives the call, and the result is copied into a
    // string before it is returned.
    const std::vector<std::string_view> views(visibleIDs.begin(), visibleIDs.end());
    return moveSelection(currentID, std::span<const std::string_view>(views), offset);
}

std::optional<PaletteCommand> keyboardAction(std::string_view key, PaletteModifiers modifiers) {
    if (!modifiers.ctrl) return std::nullopt;
    if (modifiers.alt || modifiers.shift || modifiers.meta) return std::nullopt;
    const std::string lowered = text::lowercased(key);
    for (const PaletteCommandInfo& info : paletteCommands()) {
        // Lower-casing both sides lets a "C" pressed with Ctrl match a key stored as "c"; the
        // first matching command in table order wins.
        if (info.key.isCtrlCharacter() && text::lowercased(info.key.key) == lowered) return info.id;
    }
    return std::nullopt;
}

}  // namespace velto::app::PaletteInteractionModel
