/*
 * Computes a bounded, case-insensitive optimal string alignment distance over the leading code
 * points of two texts, and ranks candidate names by it. editDistance first cuts each text into
 * thread-local code point buffers and returns limit + 1 early when the lengths alone differ too
 * much. It then fills a table three rows at a time, with the rows rotating. nearestFirst calls it
 * once per candidate with the default limit and stable-sorts by the result.
 */
#include "veltokit/foundation/EditDistance.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto::text {

std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit, std::size_t compared) {
    // Kept by the thread from one call to the next: a name is compared with many, and the
    // texts compared are cut short, so what is kept stays small.
    thread_local std::vector<char32_t> x;
    thread_local std::vector<char32_t> y;
    thread_local std::vector<std::size_t> rows;
    const auto head = [compared](std::string_view s, std::vector<char32_t>& points) {
        // The first `compared` code points lie within 4 bytes each, whole.
        s = s.substr(0, std::min(s.size(), compared * 4));
        // When every byte is below 0x80 each byte is one code point, so the first `compared` bytes
        // are taken without decoding.
        if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            points.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), compared)));
        } else {
            points = codePoints(s);
            if (points.size() > compared) points.resize(compared);
        }
        for (char32_t& c : points) {
            if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        }
    };
    head(a, x);
    head(b, y);
    // The length difference is a lower bound on the distance: sizes 3 and 10 with limit 5 differ
    // by 7, so 6 comes back without building the table.
    if ((x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) > limit) return limit + 1;
    // Three rows of the table: two back for a swap.
    const std::size_t width = y.size() + 1;
    rows.assign(3 * width, 0);
    std::size_t* before = rows.data();
    std::size_t* previous = before + width;
    std::size_t* current = previous + width;
    for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        current[0] = i;
        std::size_t best = current[0];
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // A swap of two neighbours costs one edit from two rows back, which is why `before` is
            // kept.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
            best = std::min(best, current[j]);
        }
        // Once every cell of the row is past `limit`, the answer is settled as limit + 1.
        if (best > limit) return limit + 1;
        // The rows rotate: the oldest buffer becomes `current` and is overwritten, and `previous`
        // ends up holding the last row filled, or row 0 when `x` is empty.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[y.size()], limit + 1);
}

std::vector<std::string> nearestFirst(std::string_view name, std::vector<std::string> names) {
    std::vector<std::pair<std::size_t, std::string>> ranked;
    ranked.reserve(names.size());
    for (std::string& candidate : names) ranked.emplace_back(editDistance(name, candidate), std::move(candidate));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // `names` was emptied by the moves above, but it still has the same size, so it is reused for
    // the result.
    for (std::size_t i = 0; i < ranked.size(); ++i) names[i] = std::move(ranked[i].second);
    return names;
}

}  // namespace velto::text
