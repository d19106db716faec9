#include "veltokit/parsing/NearKeys.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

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

// The edits between a and b (letter case aside) with swaps of neighbours counting one
// (optimal string alignment), or more than `limit` when that is all that matters.
std::size_t keyEditDistance(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    // Three rows of the table: two back, one back, this one.
    std::array<std::size_t, longestComparedKey + 1> rows[3];
    for (std::size_t j = 0; j <= m; ++j) rows[1][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        auto& current = rows[(i + 1) % 3];
        const auto& previous = rows[i % 3];
        const auto& beforePrevious = rows[(i + 2) % 3];
        current[0] = i;
        std::size_t best = current[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = foldedKeyChar(a[i - 1]) == foldedKeyChar(b[j - 1]);
            std::size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && foldedKeyChar(a[i - 1]) == foldedKeyChar(b[j - 2]) &&
                foldedKeyChar(a[i - 2]) == foldedKeyChar(b[j - 1])) {
                d = std::min(d, beforePrevious[j - 2] + 1);
            }
            current[j] = d;
            best = std::min(best, d);
        }
        if (best > limit) return limit + 1;
    }
    return rows[(n + 1) % 3][m];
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
    const std::size_t edits = keyEditDistance(written, known, limit);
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
