#include "veltokit/indexing/DirectoryWalker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velto {

namespace {

struct Child {
    std::string name;
    bool isDirectory;
};

// The kept entries of one folder, sorted by name; empty when it cannot be opened.
std::vector<Child> readFolder(const std::string& folder) {
    std::vector<Child> children;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return children;
    }
    int dirFd = dirfd(dir);
    while (dirent* item = readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == ".." || DirectoryWalker::isHiddenName(name)) {
            continue;
        }
        // Most file systems tell the entry's own kind (a link is a link) with its name,
        // which saves a system call per entry; the others need lstat. An entry whose kind
        // cannot be read (it went away meanwhile) counts as a file.
        bool isDirectory = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            isDirectory = fstatat(dirFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDirectory && DirectoryWalker::isSkippedDirectoryName(name)) {
            continue;
        }
        children.push_back({std::string(name), isDirectory});
    }
    closedir(dir);
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    return children;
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

void DirectoryWalker::walk(const Visitor& visit) const {
    // Depth-first with an explicit stack, so deep trees cannot exhaust the call stack.
    struct Frame {
        std::string folder;
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({root_.string(), readFolder(root_.string())});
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
            auto children = readFolder(entry.path);
            stack.push_back({std::move(entry.path), std::move(children)});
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
