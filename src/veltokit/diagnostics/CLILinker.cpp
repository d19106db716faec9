#include "veltokit/diagnostics/CLILinker.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Absolute against the current folder, then standardised lexically. Symbolic links are
// never resolved: the printed paths and the already-linked decision depend on the
// path as written.
std::string absoluteStandardized(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return files::standardizePath(path);
    }
    auto cwd = currentDirectory();
    if (!cwd) {
        throw PlatformError::fromErrno("Cannot read the current folder for", path, errno);
    }
    return files::standardizePath(*cwd + "/" + path);
}

std::string linkPath(const std::string& path) { return absoluteStandardized(env::expandTilde(path)); }

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> readLink(const std::string& path) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool canWriteDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool isDirectoryInPATH(const std::string& folder, const std::map<std::string, std::string>& environment) {
    const auto path = environment.find("PATH");
    if (path == environment.end() || path->second.empty()) {
        return false;
    }
    const std::string wanted = linkPath(folder);
    std::optional<std::string> cwd;
    bool cwdRead = false;
    std::string_view rest = path->second;
    while (true) {
        const auto colon = rest.find(':');
        const std::string piece(rest.substr(0, colon));
        if (!piece.empty()) {
            // A "~" in PATH is not expanded: the shell does not expand it there either.
            std::string entry;
            if (piece.front() == '/') {
                entry = files::standardizePath(piece);
            } else {
                if (!cwdRead) {
                    cwd = currentDirectory();
                    cwdRead = true;
                }
                if (cwd) {
                    entry = files::standardizePath(*cwd + "/" + piece);
                }
            }
            // Paths are byte strings on this platform, so they are compared as bytes.
            if (!entry.empty() && entry == wanted) {
                return true;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// Puts a link to `source` in the place of what is at `target`: made under a temporary name
// beside it, then renamed over it, so that the old entry stays as it was when the new link
// cannot be made.
void replaceWithLink(const std::string& source, const std::string& target, const SymlinkFunction& makeSymlink) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = files::temporarySibling(target).string();
        if (makeSymlink(source.c_str(), temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            throw PlatformError::fromErrno("Cannot create symbolic link", target, errno);
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw PlatformError::fromErrno("Cannot replace", target, error);
        }
        return;
    }
    throw PlatformError::fromErrno("Cannot create symbolic link", target, EEXIST);
}

}  // namespace

CLILinkerError CLILinkerError::sourceNotFound(const std::string& path) {
    return {Kind::sourceNotFound, {path}, "Velto CLI source binary not found at " + path + "."};
}

CLILinkerError CLILinkerError::targetExists(const std::string& path) {
    return {Kind::targetExists, {path}, "Target already exists at " + path + ". Use --force to replace it."};
}

std::string CLILinker::defaultTargetPath() {
    if (canWriteDirectory("/usr/local/bin")) {
        return "/usr/local/bin/velto";
    }
    return env::expandTilde("~/bin/velto");
}

std::string CLILinker::defaultSourcePath() {
    if (auto own = env::executablePath(); own && !text::isBlank(*own)) {
        return *own;
    }
    // Without /proc: the path the program was started by, which link() makes absolute
    // against the current folder (the process has not changed it).
    const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (started != nullptr && !text::isBlank(started)) {
        return started;
    }
    return "velto";
}

CLILinkResult CLILinker::link(const std::optional<std::string>& targetPath,
                              const std::optional<std::string>& sourcePath, bool force,
                              const std::map<std::string, std::string>& environment,
                              const SymlinkFunction& makeSymlink) {
    CLILinkResult result;
    result.sourcePath = linkPath(sourcePath ? *sourcePath : defaultSourcePath());
    result.targetPath = linkPath(targetPath ? *targetPath : defaultTargetPath());
    const std::string& source = result.sourcePath;
    const std::string& target = result.targetPath;

    if (!exists(source)) {
        throw CLILinkerError::sourceNotFound(source);
    }

    const std::string folder = parentFolder(target);
    if (!exists(folder)) {
        files::createDirectories(folder);
        result.targetDirectoryCreated = true;
    }
    result.targetDirectoryInPath = isDirectoryInPATH(folder, environment);

    if (source == target) {
        result.wasAlreadyLinked = true;
        return result;
    }

    // lstat: a dangling link is something at the target, which --force may replace.
    struct stat targetInfo {};
    if (::lstat(target.c_str(), &targetInfo) != 0) {
        if (errno != ENOENT) {
            throw PlatformError::fromErrno("Cannot read", target, errno);
        }
    } else {
        if (S_ISLNK(targetInfo.st_mode)) {
            if (auto destination = readLink(target)) {
                std::string resolved =
                    destination->starts_with('/') ? *destination : folder + "/" + *destination;
                if (files::standardizePath(resolved) == source) {
                    result.wasAlreadyLinked = true;
                    return result;
                }
            }
        }
        // The target may reach the source by another spelling (a linked folder such as
        // /bin -> /usr/bin, a hard link): removing it would remove the tool itself.
        if (files::sameFile(target, source)) {
            result.wasAlreadyLinked = true;
            return result;
        }
        // A folder is never removed, whatever `force` says.
        if (!force || S_ISDIR(targetInfo.st_mode)) {
            throw CLILinkerError::targetExists(target);
        }
        replaceWithLink(source, target, makeSymlink);
        return result;
    }

    if (makeSymlink(source.c_str(), target.c_str()) != 0) {
        throw PlatformError::fromErrno("Cannot create symbolic link", target, errno);
    }
    return result;
}

}  // namespace velto
