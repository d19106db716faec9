#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velto::testing {

// A fresh folder under the system's temporary folder (or under `base`), removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes `content` to `relative` (creating parent folders) and returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

// Whole-file helpers for tests.
void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);

// Sets the file's modification time to `seconds` after 1970-01-01T00:00:00Z and
// `nanoseconds` more. Throws unless the file system keeps exactly that time (ext4 clamps
// times after 2446; tmpfs, under /dev/shm, keeps them).
void setModificationTime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds = 0);

}  // namespace velto::testing
