#pragma once

#include <optional>
#include <span>
#include <string_view>

// Tells a misspelt key from a key of another tool: a key Velto does not read that is near one
// it reads at the same place is taken for a slip.
namespace velto {

// Whether `written` is near `known`: the same letters in another case (ASCII), the plural
// for the singular or the other way round (an "s" more or less), or a few edits away, each
// edit a character inserted, removed, replaced, or two neighbouring characters swapped,
// letter case aside. A short key allows fewer edits, so that words of other tools do not
// pass for it: none for keys of one or two characters (id), one for three or four (tags,
// goal), two for longer ones. Texts are compared byte by byte.
bool isNearKey(std::string_view written, std::string_view known);

// The first of `known` that `written` is nearest to, among those it is near; none when it
// is near none of them.
std::optional<std::string_view> nearestKey(std::string_view written, std::span<const std::string_view> known);

}  // namespace velto
