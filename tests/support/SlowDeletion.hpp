#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace velto::testing {

// How a slow deletion ended: the error of removing the folder itself (0 when it went) and,
// when it did not, what was left in it.
struct SlowDeletion {
    int error = 0;
    std::string leftOver;
};

// Deletes the folder `root` as `rm -rf` does on a slow disk or a busy machine: its cache/
// first, then every other file one by one, spread evenly over `spread`, then its folders from
// the deepest up, and `root` itself last.
SlowDeletion deleteSlowly(const std::filesystem::path& root, std::chrono::milliseconds spread);

}  // namespace velto::testing
