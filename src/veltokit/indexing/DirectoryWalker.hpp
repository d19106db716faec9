#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Folders that hold the library's own files or build and tool output. The index scan,
// the watcher and the doctor neither list nor enter a folder with one of these names,
// at any depth (matched exactly, case-sensitive, against the folder's own name).
inline constexpr std::array<std::string_view, 7> skippedDirectoryNames = {
    "cache", "runs", ".git", ".build", ".swiftpm", "dist", "tmp"};

// The one folder walk that the index scan, the workspace watcher and the doctor share.
//
// Below the root it skips hidden entries (names beginning with ".") and folders named in
// skippedDirectoryNames; rules apply to each entry's own name, never to the root or its
// path, so a workspace below a folder named "tmp" is walked normally. Folders are decided
// with lstat: a symbolic link is never entered, and one named like a Promptfile is listed.
// Entries of each folder are visited in byte order of their names, folders before their
// contents, so results are deterministic. An entry that vanishes meanwhile is passed over.
// A folder that cannot be read (permissions, an I/O error) is passed over too, and reported
// to the walk's `failed` when one is given: the index must not go without it in silence.
class DirectoryWalker {
public:
    struct Entry {
        std::string path;  // the root joined with the entry's names by "/"
        std::string name;            // the entry's own name
        bool isDirectory;            // a real folder (lstat), never a link to one
    };
    using Visitor = std::function<void(const Entry&)>;
    // A folder (the root included) that could not be read wholly: not opened, not listed to
    // its end, or holding an entry whose kind could not be told. Its path as Entry::path
    // has it, and the errno value.
    using FailureVisitor = std::function<void(const std::string& path, int error)>;

    explicit DirectoryWalker(std::filesystem::path root);

    const std::filesystem::path& root() const noexcept { return root_; }

    // Whether anything exists at the root (a link to a folder counts).
    bool rootExists() const;

    // Visits every entry below the root that the rules keep, the root itself excluded.
    // A folder is visited before it is opened, so work done in `visit` (a watch, say) is
    // in place before its entries are read, and a failure to read it is reported right
    // after its visit. Nothing is visited when the root is missing or cannot be read; a
    // missing root is no failure.
    void walk(const Visitor& visit, const FailureVisitor& failed = {}) const;

    // Promptfiles below the root, in walk order.
    std::vector<std::filesystem::path> promptFiles() const;

    // The root followed by every folder below it, in walk order; empty when the root is
    // missing.
    std::vector<std::filesystem::path> directories() const;

    static bool isHiddenName(std::string_view name);
    static bool isSkippedDirectoryName(std::string_view name);
    // A Promptfile's name ends with ".velto.md" (case-sensitive), so its extension is "md".
    static bool isPromptfileName(std::string_view name);

private:
    std::filesystem::path root_;
};

}  // namespace velto
