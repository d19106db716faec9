/*
 * Makes a uniquely named temporary folder and removes it with everything inside on destruction,
 * and offers whole-file read and write helpers plus a modification-time setter that checks the
 * file system kept the exact time.
 */
#include "support/TempDir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velto::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    std::string templ = (base / "velto-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the string's own buffer is passed and
    // then becomes the path.
    if (mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again, in case a test took permissions away. A link is left
    // alone: changing its mode changes its target's, which may be /dev/zero or anything else
    // a test pointed it at outside this folder.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        // An entry whose kind cannot be read is skipped too, so no error stops the walk.
        if (it->is_symlink(kind) || kind) continue;
        std::error_code ignored;
        // Adding owner read, write and search lets remove_all open every folder and delete what is
        // in it; other permission bits stay as they were.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view content) const {
    auto full = path_ / relative;
    writeFile(full, content);
    return full;
}

std::string TempDir::read(std::string_view relative) const { return readFile(path_ / relative); }

void writeFile(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    // Truncating drops any longer old content, and binary mode writes the bytes exactly, with no
    // newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void setModificationTime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    struct stat info {};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot set the modification time of " + path.string());
    }
    // Reading the time back catches a file system that clamps or rounds it instead of failing the
    // call.
    if (info.st_mtim.tv_sec != seconds || info.st_mtim.tv_nsec != nanoseconds) {
        throw std::runtime_error("the file system of " + path.string() + " does not keep the modification time " +
                                 std::to_string(seconds));
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace velto::testing
