#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velto::text {

// How many edits turn `a` into `b`: a code point inserted, removed or replaced, or two
// neighbouring ones swapped, each count one (optimal string alignment); ASCII letter case
// is no difference. Only the first `compared` code points of each text are compared, so a
// name of a megabyte costs no more than a short one. Past `limit`, the answer is limit + 1
// as soon as that is certain.
std::size_t editDistance(std::string_view a, std::string_view b,
                         std::size_t limit = std::numeric_limits<std::size_t>::max() - 1, std::size_t compared = 64);

// `names` ordered by how near each is to `name`, as editDistance counts; names equally near
// keep their order.
std::vector<std::string> nearestFirst(std::string_view name, std::vector<std::string> names);

}  // namespace velto::text
