#include "veltokit/indexing/DirectoryWalker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velto {

namespace {

struct Child {
    std::string name;
    bool isDirectory;
};

// The kept entries of one folder, sorted by name, and why they are not all of them.
struct Listing {
    std::vector<Child> children;
    // The errno value of a failure to open or read the folder, or to tell an entry's kind;
    // 0 when the folder was read whole or has gone away meanwhile.
    int error = 0;
};

Listing readFolder(const std::string& folder) {
    Listing listing;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // Removed, or replaced by a file, since its parent was read: nothing was lost.
        if (errno != ENOENT && errno != ENOTDIR) listing.error = errno;
        return listing;
    }
    int dirFd = dirfd(dir);
    for (;;) {
        errno = 0;
        dirent* item = readdir(dir);
        if (item == nullptr) {
            if (errno != 0) listing.error = errno;
            break;
        }
        std::string_view name = item->d_name;
        if (name == "." || name == ".." || DirectoryWalker::isHiddenName(name)) {
            continue;
        }
        // Most file systems tell the entry's own kind (a link is a link) with its name,
        // which saves a system call per entry; the others need lstat. An entry whose kind
        // cannot be read counts as a file; unless it went away meanwhile, the folder is
        // then not wholly read (it may be a folder that cannot be searched).
        bool isDirectory = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                isDirectory = S_ISDIR(info.st_mode);
            } else if (errno != ENOENT && listing.error == 0) {
                listing.error = errno;
            }
        }
        if (isDirectory && DirectoryWalker::isSkippedDirectoryName(name)) {
            continue;
        }
        listing.children.push_back({std::string(name), isDirectory});
    }
    closedir(dir);
    std::sort(listing.children.begin(), listing.children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return listing;
}

// As path's "/" joins them: no slash after an empty root or one that ends with a slash.
std::string joined(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

}  // namespace

DirectoryWalker::DirectoryWalker(std::filesystem::path root) : root_(std::move(root)) {}

bool DirectoryWalker::rootExists() const {
    struct stat info {};
    return stat(root_.c_str(), &info) == 0;
}

void DirectoryWalker::walk(const Visitor& visit, const FailureVisitor& failed) const {
    // Depth-first with an explicit stack, so deep trees cannot exhaust the call stack.
    struct Frame {
        std::string folder;
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto open = [&](std::string folder) {
        Listing listing = readFolder(folder);
        if (listing.error != 0 && failed) failed(folder, listing.error);
        stack.push_back({std::move(folder), std::move(listing.children)});
    };
    open(root_.string());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        Child& child = top.children[top.next++];
        Entry entry{joined(top.folder, child.name), std::move(child.name), child.isDirectory};
        visit(entry);
        if (entry.isDirectory) {
            // Opened only after the visit; `top` is not used past this point, as push_back may move it.
            open(std::move(entry.path));
        }
    }
}

std::vector<std::filesystem::path> DirectoryWalker::promptFiles() const {
    std::vector<std::filesystem::path> files;
    walk([&](const Entry& entry) {
        if (!entry.isDirectory && isPromptfileName(entry.name)) {
            files.push_back(entry.path);
        }
    });
    return files;
}

std::vector<std::filesystem::path> DirectoryWalker::directories() const {
    std::vector<std::filesystem::path> folders;
    if (!rootExists()) {
        return folders;
    }
    folders.push_back(root_);
    walk([&](const Entry& entry) {
        if (entry.isDirectory) {
            folders.push_back(entry.path);
        }
    });
    return folders;
}

bool DirectoryWalker::isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool DirectoryWalker::isSkippedDirectoryName(std::string_view name) {
    return std::find(skippedDirectoryNames.begin(), skippedDirectoryNames.end(), name) != skippedDirectoryNames.end();
}

bool DirectoryWalker::isPromptfileName(std::string_view name) {
    constexpr std::string_view suffix = ".velto.md";
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace velto
