#pragma once

// The two keyboard decisions of the palette that need no window: which prompt Up or Down
// selects, and which of the palette's commands a Ctrl-key press stands for. Pure functions.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/palette/PaletteCommands.hpp"

namespace velto::app {

// The modifier flags of one key press; `meta` is the Super key.
struct PaletteModifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    bool capsLock = false;
    bool numericPad = false;
    bool function = false;
};

namespace PaletteInteractionModel {

// The identifier to select after a step of `offset` rows from `currentID` among the shown
// `visibleIDs`: nothing for an empty list; the first identifier when there is no current one
// or it is not shown (the step is not applied then); otherwise the identifier `offset` rows
// from the first occurrence of the current one, held at the first and last rows (no wrap).
// Identifiers compare under canonical equivalence, case-sensitively.
std::optional<std::string> moveSelection(const std::optional<std::string>& currentID,
                                         std::span<const std::string_view> visibleIDs, std::ptrdiff_t offset);
std::optional<std::string> moveSelection(const std::optional<std::string>& currentID,
                                         const std::vector<std::string>& visibleIDs, std::ptrdiff_t offset);

// The command of a key press: only with Ctrl and none of Alt, Shift and Super (Caps Lock,
// keypad and function do not matter); the key text lower-cased must be the lower-cased key
// of a command whose key is Ctrl and one letter or digit ("c", "e", "n" or "r"). The command
// table holds no other palette key but Run's Enter, which the key table answers itself.
std::optional<PaletteCommand> keyboardAction(std::string_view key, PaletteModifiers modifiers);

}  // namespace PaletteInteractionModel

}  // namespace velto::app
