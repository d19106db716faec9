#pragma once

// Whole-file reads and writes. Every file Velto writes is replaced atomically (only the
// event log is appended to): a temporary file in the same folder, permissions of a normal
// new file, fsync, rename.
// The temporary file is hidden, named "." + the target's name + ".tmp-" + six letters or
// digits, so no reader takes it for data. Failures throw PlatformError.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The last `count` non-empty lines of a regular file, read by the same rules, oldest first.
// Lines end at a line feed: a last line without one (still being written, or cut short) is
// left out and takes no place among the `count`. The file is read backwards in blocks;
// empty lines cost only their reading. A line longer than `bounds.lineBytes` takes its
// place among the `count` but is given as nothing, its bytes never held. Reading ends before
// a line that would take what the lines kept hold past `bounds.keptBytes`, and at
// `bounds.scannedBytes` from the end: a line that begins before that, or right there, is
// left out with every line before it. Empty for `count` 0.
std::vector<std::optional<std::string>> readLastLines(const std::string& path, std::size_t count,
                                                      const LastLinesBounds& bounds);

// A folder opened for writing: whatever is written through it lands in that very folder,
// whatever becomes of the path that led there meanwhile (a folder on the way replaced by a
// link, say). `path` names it in messages.
class WritableFolder {
public:
    // Takes over the open `descriptor`.
    WritableFolder(int descriptor, std::filesystem::path path) : fd_(descriptor), path_(std::move(path)) {}
    ~WritableFolder();
    WritableFolder(WritableFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    WritableFolder(const WritableFolder&) = delete;
    WritableFolder& operator=(const WritableFolder&) = delete;
    WritableFolder& operator=(WritableFolder&&) = delete;

    int descriptor() const noexcept { return fd_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

// The folder `root`/`below`..., for writing under a workspace. The root is taken as given
// (a link is followed: it is the path the user chose) and made with any missing parents;
// each folder of `below` is then made when missing and opened inside the one before it,
// never through a symbolic link, as a link may lead out of the workspace. A link there is an
// error naming it ("Cannot write in '<folder>': it is a symbolic link, and Velto does not
// write through a link, as it may lead out of the workspace"); anything else that is not a
// folder is the platform's error naming it. With `MissingRoot::fail` a missing root is not
// made but an error: a workspace folder that went away (a drive not mounted) stays gone.
enum class MissingRoot { make, fail };
WritableFolder openFolderBelow(const std::filesystem::path& root, const std::vector<std::string>& below,
                               MissingRoot missingRoot = MissingRoot::make);

// Adds `content` at the end of the regular file `name` in `folder` (or at `path`) in one
// write, creating the file when missing. Nothing else is written to: a symbolic link (never
// followed), a named pipe, a device, a socket or a folder there is an error naming it and
// stays as it is, and opening never waits. Appenders take turns (each holds a lock on the
// file while it writes, waiting for another at most a second, then failing with nothing
// written), so that:
// - an append that fails (a full disk) cuts the file back to its length before: nothing of
//   it stays, and the next one is not glued to half a line;
// - when the file does not end in a line feed (a writer killed half way through a line), one
//   goes first, so that what is added begins a line of its own.
void appendToFile(const WritableFolder& folder, std::string_view name, std::string_view content);
void appendToFile(const std::filesystem::path& path, std::string_view content);

// Replaces `path` (or `name` in `folder`) with `content` atomically. On failure the
// temporary file is removed and any earlier file stays as it was. The temporary files that
// killed writers left in the folder are removed first: those of the same name at once, those
// of other names once they have not changed for a minute. A writer still at work holds a
// lock on its file, and its file is never removed.
void writeAtomically(const std::filesystem::path& path, std::string_view content);
void writeAtomically(const WritableFolder& folder, std::string_view name, std::string_view content);
// The same with the content given as pieces written one after another, so that a large
// text made of many parts need not be put together in memory first.
void writeAtomically(const std::filesystem::path& path, const std::vector<std::string_view>& pieces);
void writeAtomically(const WritableFolder& folder, std::string_view name, const std::vector<std::string_view>& pieces);

// Like writeAtomically (the clearing of leftovers included), but never replaces an existing
// entry: returns false (and writes nothing) when the name is taken, also when another writer
// takes it meanwhile.
bool writeAtomicallyIfAbsent(const std::filesystem::path& path, std::string_view content);
bool writeAtomicallyIfAbsent(const WritableFolder& folder, std::string_view name, std::string_view content);

// Whether both paths name one file (after links): false when either cannot be looked up.
bool sameFile(const std::string& a, const std::string& b);

// Removes from `folder` every temporary file of the writes above whose writer is gone
// (killed before it finished); files that a running writer holds are kept. Best effort:
// nothing is reported. Returns how many were removed.
std::size_t removeAbandonedTemporaryFiles(const std::filesystem::path& folder);
std::size_t removeAbandonedTemporaryFiles(const WritableFolder& folder);

// A name for a temporary entry beside `target`, in the form the writes above use: "." + the
// target's name + ".tmp-" + six random letters or digits. Nothing is created: a caller that
// finds the name taken asks for another.
std::filesystem::path temporarySibling(const std::filesystem::path& target);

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
        folder,      // `identity` tells which
        none,        // nothing there, something else than a folder, a dangling link or a loop
        unknown,     // it cannot be looked at (a folder above that may not be searched)
        unreadable,  // a folder (`identity` tells which) this process may not list or search
    };
    Kind kind = Kind::none;
    FolderIdentity identity;
    // Why it cannot be looked at or read (an errno value): unknown and unreadable only.
    int error = 0;
};
// `stat` is stat(2) and `access` access(2) unless a test stands in others.
using StatFunction = std::function<int(const char* path, struct stat* info)>;
using AccessFunction = std::function<int(const char* path, int mode)>;
FolderLook lookAtFolder(const std::string& path, const StatFunction& stat = &::stat,
                        const AccessFunction& access = &::access);

// Creates the folder and any missing parents; an existing folder is fine.
void createDirectories(const std::filesystem::path& path);

// Lexical standardisation: removes "." segments, resolves ".." against the segments
// before it, collapses repeated "/" and drops a trailing "/". Never touches the disk
// and never resolves symbolic links. A relative path stays relative ("../a" is kept, "a/.."
// gives "."); ".." above "/" stays at "/".
std::string standardizePath(std::string_view path);

}  // namespace velto::files
