#pragma once

// Whole-file reads and writes. Every file Velto writes is replaced atomically (only the
// event log is appended to): a temporary file in the same folder, permissions of a normal
// new file, fsync, rename.
// The temporary file is hidden, named "." + the target's name + ".tmp-" + six letters or
// digits, so no reader takes it for data. Failures throw PlatformError.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"

namespace velto::files {

// No bound on the size of a read beyond what the file holds.
inline constexpr std::size_t unboundedRead = static_cast<std::size_t>(-1);

// Reads the whole file; text that is not valid UTF-8 is a read error. When `modified` is
// given, it receives the file's modification time, as stat() tells it, from the read
// itself. Only a regular file is read (a symbolic link is followed first): a named pipe,
// a device, a socket or a folder is an error naming the path, found before anything could
// block on it. A file of more than `maxBytes` bytes is an error naming it, however large
// it claims to be or grows while it is read.
std::string readTextFile(const std::string& path, timespec* modified = nullptr,
                         std::size_t maxBytes = unboundedRead);

// Reads the whole file as it is, whatever its bytes (for copying files); the same rules.
std::string readFileBytes(const std::string& path, timespec* modified = nullptr,
                          std::size_t maxBytes = unboundedRead);

// What readLastLines reads of a file's end at most, and keeps.
struct LastLinesBounds {
    std::size_t lineBytes = 0;       // a longer line is passed over
    std::size_t keptBytes = 0;       // what the lines kept hold together
    std::uintmax_t scannedBytes = 0; // how far from the end the file is read
};

// The last `count` non-empty lines of a regular file, read by the same rules, oldest first
// (lines end at a line feed; the last may lack one). The file is read backwards in blocks;
// empty lines cost only their reading. A line longer than `bounds.lineBytes` takes its
// place among the `count` but is given as nothing, its bytes never held. Reading ends before
// a line that would take what the lines kept hold past `bounds.keptBytes`, and at
// `bounds.scannedBytes` from the end: a line that begins before that, or right there, is
// left out with every line before it. Empty for `count` 0.
std::vector<std::optional<std::string>> readLastLines(const std::string& path, std::size_t count,
                                                      const LastLinesBounds& bounds);

// Adds `content` at the end of the regular file `path` in one write (concurrent appenders
// never overwrite each other), creating the file when missing. Nothing else is written to:
// a symbolic link (never followed), a named pipe, a device, a socket or a folder at `path`
// is an error naming it and stays as it is, and opening never waits.
void appendToFile(const std::filesystem::path& path, std::string_view content);

// Replaces `path` with `content` atomically. On failure the temporary file is removed
// and any earlier file stays as it was. Temporary files of `path` that killed writers
// left behind are removed first.
void writeAtomically(const std::filesystem::path& path, std::string_view content);
// The same with the content given as pieces written one after another, so that a large
// text made of many parts need not be put together in memory first.
void writeAtomically(const std::filesystem::path& path, const std::vector<std::string_view>& pieces);

// Like writeAtomically, but never replaces an existing entry: returns false (and writes
// nothing) when the name is taken, also when another writer takes it meanwhile.
bool writeAtomicallyIfAbsent(const std::filesystem::path& path, std::string_view content);

// Removes from `folder` every temporary file of the writes above whose writer is gone
// (killed before it finished); files that a running writer holds are kept. Best effort:
// nothing is reported. Returns how many were removed.
std::size_t removeAbandonedTemporaryFiles(const std::filesystem::path& folder);

// What tells one folder from another at the same path: a folder moved back is the same one;
// a new folder made there, or a drive mounted over it, is another.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// What a path names now, after following links.
struct FolderLook {
    enum class Kind {
        folder,   // `identity` tells which
        none,     // nothing there, something else than a folder, a dangling link or a loop
        unknown,  // it cannot be looked at (a folder above that may not be searched)
    };
    Kind kind = Kind::none;
    FolderIdentity identity;
};
// `stat` is stat(2) unless a test stands in another.
using StatFunction = std::function<int(const char* path, struct stat* info)>;
FolderLook lookAtFolder(const std::string& path, const StatFunction& stat = &::stat);

// Creates the folder and any missing parents; an existing folder is fine.
void createDirectories(const std::filesystem::path& path);

// Lexical standardisation: removes "." segments, resolves ".." against the segments
// before it, collapses repeated "/" and drops a trailing "/". Never touches the disk
// and never resolves symbolic links. A relative path stays relative ("../a" is kept, "a/.."
// gives "."); ".." above "/" stays at "/".
std::string standardizePath(std::string_view path);

}  // namespace velto::files
