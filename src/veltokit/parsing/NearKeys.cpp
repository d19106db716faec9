#include "veltokit/parsing/NearKeys.hpp"

#include <algorithm>
#include <cstddef>

#include "veltokit/foundation/EditDistance.hpp"

namespace velto {
namespace {

// Keys Velto reads are short; a written key far longer is near none of them, and the
// distance is computed in fixed room.
constexpr std::size_t longestComparedKey = 40;

char foldedKeyChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool keysEqualFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return foldedKeyChar(x) == foldedKeyChar(y); });
}

std::size_t editsAllowedFor(std::string_view known) {
    if (known.size() <= 2) return 0;
    if (known.size() <= 4) return 1;
    return 2;
}

// How near `written` is to `known`, when it is near at all: 0 for another case, 1 for a
// plural or singular, otherwise the edits.
std::optional<std::size_t> keyNearness(std::string_view written, std::string_view known) {
    if (written.size() > longestComparedKey || known.size() > longestComparedKey) return std::nullopt;
    if (keysEqualFolded(written, known)) return 0;
    if ((written.size() == known.size() + 1 && foldedKeyChar(written.back()) == 's' &&
         keysEqualFolded(written.substr(0, known.size()), known)) ||
        (known.size() == written.size() + 1 && known.back() == 's' &&
         keysEqualFolded(known.substr(0, written.size()), written))) {
        return 1;
    }
    const std::size_t limit = editsAllowedFor(known);
    if (limit == 0) return std::nullopt;
    const std::size_t edits = text::editDistance(written, known, limit, longestComparedKey);
    if (edits > limit) return std::nullopt;
    return edits;
}

}  // namespace

bool isNearKey(std::string_view written, std::string_view known) { return keyNearness(written, known).has_value(); }

std::optional<std::string_view> nearestKey(std::string_view written, std::span<const std::string_view> known) {
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view candidate : known) {
        const auto distance = keyNearness(written, candidate);
        if (distance && (!nearest || *distance < best)) {
            nearest = candidate;
            best = *distance;
        }
    }
    return nearest;
}

}  // namespace velto
