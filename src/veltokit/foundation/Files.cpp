#include "veltokit/foundation/Files.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "veltokit/foundation/Text.hpp"

namespace velto::files {
namespace {

namespace fs = std::filesystem;

// The process umask, read without changing it (umask(2) can only be read by setting it,
// which would race with other threads creating files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// At most 100 bytes of `name`, cut before a UTF-8 continuation byte, so that the
// temporary name stays within NAME_MAX however long the target's name is.
std::string shortened(const std::string& name) {
    std::size_t length = std::min<std::size_t>(name.size(), 100);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    return name.substr(0, length);
}

constexpr std::string_view temporaryMarker = ".tmp-";
constexpr std::size_t temporarySuffixLength = 6;  // random letters or digits after the marker

// "." + the target's (shortened) name + ".tmp-": what every temporary name of that target starts with.
std::string temporaryPrefix(std::string_view name) {
    // Not "." + name: for that form GCC 12 warns at -O3 of a copy larger than any object
    // (-Wstringop-overflow), which a name of at most 100 bytes never is.
    std::string prefix = shortened(std::string(name));
    prefix.insert(0, 1, '.');
    prefix += temporaryMarker;
    return prefix;
}

// `count` random letters and digits. Only a name: creating the entry decides whether it is free.
std::string randomLettersAndDigits(std::size_t count) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string letters(count, 'x');
    for (char& letter : letters) letter = alphabet[pick(generator)];
    return letters;
}

// Whether `name` is one this module gives temporary files: hidden, then a name, ".tmp-"
// and six letters or digits.
bool isTemporaryName(std::string_view name) {
    const std::size_t tail = temporaryMarker.size() + temporarySuffixLength;
    if (name.size() < 2 + tail || name.front() != '.') return false;
    if (name.substr(name.size() - tail, temporaryMarker.size()) != temporaryMarker) return false;
    return std::all_of(name.end() - temporarySuffixLength, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// How long the temporary file of another target must have stood unchanged before a write
// beside it clears it. A writer of Velto's holds its lock until it renames the file, so the
// lock alone tells a killed one; the pause keeps a program of someone else's that names its
// files alike, and takes no lock, from losing a file it is still writing.
constexpr std::chrono::seconds othersLeftoverAge{60};

// Removes the temporary files in `folder` whose names start with `prefix` and that no
// writer holds any more. A writer keeps an exclusive lock on its temporary file until the
// file is renamed or removed, and the kernel drops the lock when the writer dies, so a
// file whose lock can be taken belongs to a writer that was killed. With `othersBefore`,
// the temporary files of any other target go too when they were last changed before it
// (a write into a folder clears what killed writers of other files left there: a new
// Promptfile's, a default prompt's being copied). Best effort.
std::size_t removeAbandoned(const WritableFolder& folder, std::string_view prefix,
                            std::optional<std::time_t> othersBefore = std::nullopt) {
    const int listed = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return 0;
    }
    const int folderFd = ::dirfd(dir);
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const bool own = name.starts_with(prefix);
        if ((!own && !othersBefore) || !isTemporaryName(name)) continue;
        const int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat current {};
        // Only when the name still names the very file locked: a writer that finished in
        // between has renamed it away.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (own || opened.st_mtim.tv_sec < *othersBefore) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, entry->d_name, &current, AT_SYMLINK_NOFOLLOW) == 0 && current.st_dev == opened.st_dev &&
            current.st_ino == opened.st_ino && ::unlinkat(folderFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

// A temporary file beside the target, removed unless released, and locked for as long as
// this object holds it so that removeAbandoned() leaves it alone.
class TempFile {
public:
    TempFile(const WritableFolder& folder, std::string_view name, const std::string& target) : folder_(folder) {
        const std::string prefix = temporaryPrefix(name);
        // A cleaner may remove the new file between its creation and the lock; the link
        // count tells, and another name is tried.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = prefix + randomLettersAndDigits(temporarySuffixLength);
            fd_ = ::openat(folder.descriptor(), candidate.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
            if (fd_ < 0) {
                if (errno == EEXIST) continue;
                throw PlatformError::fromErrno("Cannot write", target, errno);
            }
            name_ = std::move(candidate);
            int locked;
            while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat info {};
            // Without locks (a file system that has none) the file is written all the same.
            if (locked != 0 || (::fstat(fd_, &info) == 0 && info.st_nlink > 0)) return;
            ::close(fd_);
            fd_ = -1;
            name_.clear();
        }
        throw PlatformError::fromErrno("Cannot write", target, EEXIST);
    }

    ~TempFile() {
        // Removed before the lock goes, so no cleaner ever sees it unlocked.
        if (!name_.empty()) ::unlinkat(folder_.descriptor(), name_.c_str(), 0);
        if (fd_ >= 0) ::close(fd_);
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Writes everything, sets the permissions of a normal new file and syncs. The file stays
    // open, and locked, until this object goes.
    void fill(const std::vector<std::string_view>& pieces, const std::string& target) {
        if (::fchmod(fd_, 0666 & ~currentUmask()) != 0) fail(target);
        // Up to IOV_MAX pieces a call; a short write goes on from where it stopped.
        std::vector<iovec> vectors;
        vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
        std::size_t next = 0;
        while (next < pieces.size() || !vectors.empty()) {
            while (next < pieces.size() && vectors.size() < IOV_MAX) {
                const std::string_view piece = pieces[next++];
                if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
            }
            if (vectors.empty()) break;
            const ssize_t written = ::writev(fd_, vectors.data(), static_cast<int>(vectors.size()));
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(target);
            }
            auto left = static_cast<std::size_t>(written);
            std::size_t done = 0;
            while (done < vectors.size() && left >= vectors[done].iov_len) left -= vectors[done++].iov_len;
            vectors.erase(vectors.begin(), vectors.begin() + static_cast<std::ptrdiff_t>(done));
            if (!vectors.empty()) {
                vectors.front().iov_base = static_cast<char*>(vectors.front().iov_base) + left;
                vectors.front().iov_len -= left;
            }
        }
        if (::fsync(fd_) != 0) fail(target);
    }

    const std::string& name() const { return name_; }

    // The file now lives under another name (or was consumed): do not remove it.
    void release() { name_.clear(); }

private:
    [[noreturn]] static void fail(const std::string& target) {
        throw PlatformError::fromErrno("Cannot write", target, errno);
    }

    const WritableFolder& folder_;
    int fd_ = -1;
    std::string name_;
};

// Makes the new name durable; a failure here loses nothing already visible.
void syncFolder(const WritableFolder& folder) {
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The folder that holds `path`, links followed, for writing `path`; a failure names `path`.
WritableFolder openParentOf(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw PlatformError::fromErrno("Cannot write", path.string(), errno);
    return WritableFolder(fd, folder);
}

// The last component of `path`, which names the entry to write; refused when it names no
// entry of its own ("dir/", ".", "..").
std::string entryName(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw PlatformError::fromErrno("Cannot write", path.string(), EISDIR);
    }
    return name;
}

}  // namespace

namespace {

// What a path that is not a regular file is, for the error that refuses it.
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a file";
}

[[noreturn]] void refuseKind(const std::string& name, mode_t mode, std::string_view action = "Cannot read") {
    // A folder keeps the system's own words.
    if (S_ISDIR(mode)) throw PlatformError::fromErrno(std::string(action), name, EISDIR);
    throw PlatformError(std::string(action) + " '" + name + "': it is " + kindOf(mode) + ", not a regular file",
                        EINVAL, name);
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    if (bytes >= mebibyte && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuseSize(const std::string& name, std::size_t maxBytes) {
    throw PlatformError("Cannot read '" + name + "': the file is larger than " + sizeText(maxBytes), EFBIG, name);
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// Opens the regular file `name` (a symbolic link is followed) for reading; `info` receives
// what was opened.
int openRegularFile(const std::string& name, struct stat& info) {
    // What the path is, before opening it: opening a named pipe waits for a writer, and
    // opening a device may do anything.
    if (::stat(name.c_str(), &info) != 0) throw PlatformError::fromErrno("Cannot read", name, errno);
    if (!S_ISREG(info.st_mode)) refuseKind(name, info.st_mode);
    // Without blocking, in case the path was swapped meanwhile; what was opened decides.
    const int opened = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0) throw PlatformError::fromErrno("Cannot read", name, errno);
    if (::fstat(opened, &info) != 0) {
        const int error = errno;
        ::close(opened);
        throw PlatformError::fromErrno("Cannot read", name, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(opened);
        refuseKind(name, info.st_mode);
    }
    return opened;
}

// Fills `block` from `offset` on.
void readAt(int fd, std::string& block, std::uintmax_t offset, const std::string& name) {
    std::size_t filled = 0;
    while (filled < block.size()) {
        const ssize_t got = ::pread(fd, block.data() + filled, block.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PlatformError::fromErrno("Cannot read", name, errno);
        }
        if (got == 0) {
            throw PlatformError("Cannot read '" + name + "': the file was shortened while it was read", EIO, name);
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string readFileBytes(const std::string& name, timespec* modified, std::size_t maxBytes) {
    struct stat info {};
    const Descriptor fd{openRegularFile(name, info)};
    if (modified != nullptr) *modified = info.st_mtim;
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > maxBytes) refuseSize(name, maxBytes);
    // Read straight into the string, sized by the file's length, so a large file (an
    // index of many prompts) is neither copied from a buffer nor moved as the string
    // grows. The length is only a hint: reading goes on to the end of the file, which
    // may have grown, but never past the bound.
    const std::size_t bound = maxBytes == unboundedRead ? maxBytes : maxBytes + 1;
    std::size_t capacity = 4096;
    if (info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
    capacity = std::min(capacity, bound);
    std::string content(capacity, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled >= bound) break;
            content.resize(std::min(content.size() > bound / 2 ? bound : content.size() * 2, bound));
        }
        const std::size_t wanted = content.size() - filled;
        const ssize_t got = ::read(fd.fd, content.data() + filled, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PlatformError::fromErrno("Cannot read", name, errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        // A regular file reads short only at its end: no second call to hear so.
        if (static_cast<std::size_t>(got) < wanted) break;
    }
    if (filled > maxBytes) refuseSize(name, maxBytes);
    content.resize(filled);
    return content;
}

std::string readTextFile(const std::string& name, timespec* modified, std::size_t maxBytes) {
    std::string content = readFileBytes(name, modified, maxBytes);
    if (!text::isValidUtf8(content)) {
        throw PlatformError("Cannot read '" + name + "': the file is not valid UTF-8 text", EILSEQ, name);
    }
    return content;
}

std::vector<std::optional<std::string>> readLastLines(const std::string& name, std::size_t count,
                                                      const LastLinesBounds& bounds) {
    struct stat info {};
    const Descriptor fd{openRegularFile(name, info)};
    std::vector<std::optional<std::string>> lines;  // the newest first until the end
    if (count == 0 || info.st_size <= 0) return lines;
    // What the file holds now; lines added meanwhile are not waited for.
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    const std::uintmax_t limit = std::min<std::uintmax_t>(size, bounds.scannedBytes);
    constexpr std::size_t blockSize = std::size_t{64} << 10;

    // Only line feeds are looked for on the way back; a line found whole is read again by
    // itself, so that neither blank lines nor a long line hold any memory.
    std::size_t kept = 0;
    // A last line without its line feed is still being written, or was cut short: the first
    // line met on the way back is then that one, passed over.
    std::string lastByte(1, '\n');
    readAt(fd.fd, lastByte, size - 1, name);
    bool unfinished = lastByte.front() != '\n';
    // Takes the line from `begin` to `end`; false when reading ends.
    const auto take = [&](std::uintmax_t begin, std::uintmax_t end) {
        const std::uintmax_t length = end - begin;
        if (length == 0) return true;
        if (unfinished) {
            unfinished = false;
            return true;
        }
        if (length > bounds.lineBytes) {
            lines.emplace_back();
        } else {
            if (length > bounds.keptBytes - kept) return false;
            kept += static_cast<std::size_t>(length);
            std::string line(static_cast<std::size_t>(length), '\0');
            readAt(fd.fd, line, begin, name);
            lines.emplace_back(std::move(line));
        }
        return lines.size() < count;
    };

    std::string block;
    std::uintmax_t start = size;    // where the block last read begins
    std::uintmax_t lineEnd = size;  // where the line being looked at ends
    bool ended = false;
    while (!ended && size - start < limit) {
        const auto length = static_cast<std::size_t>(std::min<std::uintmax_t>(blockSize, limit - (size - start)));
        start -= length;
        block.resize(length);
        readAt(fd.fd, block, start, name);
        for (std::size_t searched = length; searched > 0;) {
            // A run of blank lines is taken a byte at a time, without a search for each.
            const void* feed = block[searched - 1] == '\n' ? &block[searched - 1]
                                                           : ::memrchr(block.data(), '\n', searched);
            if (feed == nullptr) break;
            searched = static_cast<std::size_t>(static_cast<const char*>(feed) - block.data());
            if (!take(start + searched + 1, lineEnd)) {
                ended = true;
                break;
            }
            lineEnd = start + searched;
        }
    }
    // The first line of the file begins at its start; one cut by the bound is left out.
    if (!ended && start == 0) take(0, lineEnd);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

WritableFolder::~WritableFolder() {
    if (fd_ >= 0) ::close(fd_);
}

WritableFolder openFolderBelow(const fs::path& root, const std::vector<std::string>& below, MissingRoot missingRoot) {
    if (missingRoot == MissingRoot::make) createDirectories(root);
    const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        throw PlatformError::fromErrno(missingRoot == MissingRoot::make ? "Cannot create folder" : "Cannot open folder",
                                       root.string(), errno);
    }
    std::optional<WritableFolder> folder;
    folder.emplace(rootFd, root);
    for (const std::string& name : below) {
        const fs::path path = folder->path() / name;
        const int at = folder->descriptor();
        const auto refuseLink = [&] {
            throw PlatformError("Cannot write in '" + path.string() +
                                    "': it is a symbolic link, and Velto does not write through a link, as it may "
                                    "lead out of the workspace",
                                ELOOP, path.string());
        };
        // What is there decides, then the open itself, which never follows a link, in case
        // the name was swapped meanwhile.
        struct stat info {};
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) throw PlatformError::fromErrno("Cannot create folder", path.string(), errno);
            if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
                throw PlatformError::fromErrno("Cannot create folder", path.string(), errno);
            }
        } else if (S_ISLNK(info.st_mode)) {
            refuseLink();
        }
        const int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) refuseLink();
            throw PlatformError::fromErrno("Cannot create folder", path.string(), error);
        }
        folder.emplace(fd, path);
    }
    return std::move(*folder);
}

namespace {

// How long an appender waits for another to finish: far longer than any append takes.
constexpr auto appendTurnWait = std::chrono::seconds(1);

// Takes the append lock of `fd`; false when another appender keeps it past the wait. A file
// system without locks appends without one.
bool takeAppendTurn(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + appendTurnWait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void appendIn(const WritableFolder& folder, const std::string& entry, std::string_view content,
              const std::string& name) {
    // What the name is, before opening it: opening a named pipe for writing waits for a
    // reader, opening a device may do anything, and a link may lead out of the workspace.
    struct stat info {};
    if (::fstatat(folder.descriptor(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode)) refuseKind(name, info.st_mode, "Cannot write");
    } else if (errno != ENOENT) {
        throw PlatformError::fromErrno("Cannot write", name, errno);
    }
    // In case the name was swapped meanwhile: never through a link, never waiting, and what
    // was opened decides. Opened for reading too, for its last byte.
    const int opened = ::openat(folder.descriptor(), entry.c_str(),
                                O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (opened < 0) {
        if (errno == ELOOP) refuseKind(name, S_IFLNK, "Cannot write");
        throw PlatformError::fromErrno("Cannot write", name, errno);
    }
    const Descriptor fd{opened};
    if (::fstat(fd.fd, &info) != 0) throw PlatformError::fromErrno("Cannot write", name, errno);
    if (!S_ISREG(info.st_mode)) refuseKind(name, info.st_mode, "Cannot write");

    // A failed append is cut off below, which must not cut off another appender's line.
    if (!takeAppendTurn(fd.fd)) {
        throw PlatformError("Cannot write '" + name + "': another writer keeps it", EWOULDBLOCK, name);
    }
    if (::fstat(fd.fd, &info) != 0) throw PlatformError::fromErrno("Cannot write", name, errno);
    const off_t before = info.st_size;
    std::string repaired;
    char last = '\n';
    if (before > 0 && ::pread(fd.fd, &last, 1, before - 1) == 1 && last != '\n') {
        repaired.reserve(content.size() + 1);
        repaired += '\n';
        repaired += content;
        content = repaired;
    }
    while (!content.empty()) {
        const ssize_t written = ::write(fd.fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // The part that went in is taken out again.
            while (::ftruncate(fd.fd, before) != 0 && errno == EINTR) {
            }
            throw PlatformError::fromErrno("Cannot write", name, error);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writers killed half way (a crash, SIGKILL) leave their temporary files behind: the next
// write into the folder clears them, at once those of the same file, and those of others
// once they have stood for othersLeftoverAge.
void removeLeftovers(const WritableFolder& folder, std::string_view name) {
    const auto cutoff = std::chrono::system_clock::now() - othersLeftoverAge;
    removeAbandoned(folder, temporaryPrefix(name), std::chrono::system_clock::to_time_t(cutoff));
}

void writeAtomicallyIn(const WritableFolder& folder, const std::string& name, const std::vector<std::string_view>& pieces,
                       const std::string& target) {
    removeLeftovers(folder, name);
    TempFile temp(folder, name, target);
    temp.fill(pieces, target);
    if (::renameat(folder.descriptor(), temp.name().c_str(), folder.descriptor(), name.c_str()) != 0) {
        throw PlatformError::fromErrno("Cannot write", target, errno);
    }
    temp.release();
    syncFolder(folder);
}

bool writeAtomicallyIfAbsentIn(const WritableFolder& folder, const std::string& name, std::string_view content,
                               const std::string& target) {
    const int at = folder.descriptor();
    struct stat existing {};
    if (::fstatat(at, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return false;  // taken, even by a dangling link
    removeLeftovers(folder, name);
    TempFile temp(folder, name, target);
    temp.fill({content}, target);
    if (::renameat2(at, temp.name().c_str(), at, name.c_str(), RENAME_NOREPLACE) == 0) {
        temp.release();
        syncFolder(folder);
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throw PlatformError::fromErrno("Cannot write", target, errno);
    // The file system cannot rename without replacing: a hard link never replaces either.
    if (::linkat(at, temp.name().c_str(), at, name.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        throw PlatformError::fromErrno("Cannot write", target, errno);
    }
    syncFolder(folder);
    return true;  // the temporary name is removed by TempFile
}

}  // namespace

void appendToFile(const WritableFolder& folder, std::string_view entry, std::string_view content) {
    appendIn(folder, std::string(entry), content, (folder.path() / entry).string());
}

void appendToFile(const fs::path& path, std::string_view content) {
    appendIn(openParentOf(path), entryName(path), content, path.string());
}

void writeAtomically(const fs::path& path, std::string_view content) {
    writeAtomically(path, std::vector<std::string_view>{content});
}

void writeAtomically(const WritableFolder& folder, std::string_view name, std::string_view content) {
    writeAtomically(folder, name, std::vector<std::string_view>{content});
}

void writeAtomically(const fs::path& path, const std::vector<std::string_view>& pieces) {
    writeAtomicallyIn(openParentOf(path), entryName(path), pieces, path.string());
}

void writeAtomically(const WritableFolder& folder, std::string_view name, const std::vector<std::string_view>& pieces) {
    writeAtomicallyIn(folder, std::string(name), pieces, (folder.path() / name).string());
}

bool writeAtomicallyIfAbsent(const fs::path& path, std::string_view content) {
    return writeAtomicallyIfAbsentIn(openParentOf(path), entryName(path), content, path.string());
}

bool writeAtomicallyIfAbsent(const WritableFolder& folder, std::string_view name, std::string_view content) {
    return writeAtomicallyIfAbsentIn(folder, std::string(name), content, (folder.path() / name).string());
}

std::size_t removeAbandonedTemporaryFiles(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return removeAbandoned(WritableFolder(fd, folder), ".");
}

std::size_t removeAbandonedTemporaryFiles(const WritableFolder& folder) { return removeAbandoned(folder, "."); }

fs::path temporarySibling(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path();
    return folder / (temporaryPrefix(target.filename().string()) + randomLettersAndDigits(temporarySuffixLength));
}

void createDirectories(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw PlatformError::fromErrno("Cannot create folder", path.string(), error.value());
    // create_directories reports an existing non-folder only on some paths.
    if (!fs::is_directory(path, error)) {
        throw PlatformError::fromErrno("Cannot create folder", path.string(), error ? error.value() : ENOTDIR);
    }
}

std::string standardizePath(std::string_view path) {
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == ".") {
            // nothing
        } else if (segment == "..") {
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (!absolute) {
                segments.push_back(segment);  // a relative path may climb above its start
            }
        } else {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result.push_back('/');
        result += segments[i];
    }
    // Not result = ".": GCC 12 warns at -O3 of a copy larger than any object there
    // (-Wstringop-overflow), although it copies one byte.
    if (result.empty()) result.push_back('.');
    return result;
}

FolderLook lookAtFolder(const std::string& path, const StatFunction& stat, const AccessFunction& access) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return {};
        const FolderIdentity identity{info.st_dev, info.st_ino};
        // Listing it needs both: a folder of mode 000 is still a folder, but nothing in it
        // can be had.
        if (access(path.c_str(), R_OK | X_OK) != 0) return {FolderLook::Kind::unreadable, identity, errno};
        return {FolderLook::Kind::folder, identity};
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {};
    return {FolderLook::Kind::unknown, {}, errno};
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace velto::files
