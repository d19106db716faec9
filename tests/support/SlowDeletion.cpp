/*
 * Empties a folder in stages that mimic a slow recursive removal, then reports whether the folder
 * itself could be removed and, if not, what remained in it.
 */
#include "support/SlowDeletion.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace velto::testing {

namespace fs = std::filesystem;

SlowDeletion deleteSlowly(const fs::path& root, std::chrono::milliseconds spread) {
    std::error_code error;
    fs::remove_all(root / "cache", error);
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        (entry.is_directory(error) && !entry.is_symlink(error) ? folders : files).push_back(entry.path());
    }
    // The files share `spread` evenly: 1000 ms over 4 files sleeps 250 ms before each one, and
    // with no files the loop never sleeps.
    const std::chrono::milliseconds pause =
        files.empty() ? spread : spread / static_cast<std::chrono::milliseconds::rep>(files.size());
    for (const fs::path& file : files) {
        std::this_thread::sleep_for(pause);
        fs::remove(file, error);
    }
    // The deepest first: a folder's path is longer than its parent's.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& folder : folders) ::rmdir(folder.c_str());

    SlowDeletion deletion;
    if (::rmdir(root.c_str()) == 0) return deletion;
    // errno is read right after the failing rmdir, before the walk below can change it.
    deletion.error = errno;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        deletion.leftOver += entry.path().lexically_relative(root).string() + "\n";
    }
    return deletion;
}

}  // namespace velto::testing
