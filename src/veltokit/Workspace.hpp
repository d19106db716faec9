#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// The folder under which a user keeps Promptfiles, with the fixed locations the library
// keeps inside it. A plain value: nothing is checked or created on disk.
class Workspace {
public:
    // The folder used when neither an argument nor VELTO_WORKSPACE names one.
    static constexpr std::string_view defaultPath = "~/Documents/Velto";

    // Wraps a folder path. A relative path is taken against the current folder and
    // trailing "/" are dropped; nothing else is normalised (no symbolic links resolved,
    // "." and ".." kept).
    explicit Workspace(std::filesystem::path rootURL);

    const std::filesystem::path& rootURL() const noexcept { return rootURL_; }
    std::filesystem::path cacheURL() const { return rootURL_ / "cache"; }
    std::filesystem::path indexURL() const { return rootURL_ / "cache" / "index.v1.json"; }
    std::filesystem::path runsURL() const { return rootURL_ / "runs"; }
    // Promptfiles may lie anywhere below the root.
    const std::filesystem::path& promptsURL() const noexcept { return rootURL_; }

    // Picks the workspace: givenPath(path), else givenPath of VELTO_WORKSPACE (read at
    // each call), else defaultPath. A leading "~" or "~user" is expanded. Never fails.
    static Workspace resolve(const std::optional<std::string>& path = std::nullopt);

    // A workspace path as typed (--workspace, VELTO_WORKSPACE): the text untouched, or
    // nothing when it is absent or empty once trimmed of white space and newlines. A blank
    // path would name a folder inside whatever folder the process runs in.
    static std::optional<std::string> givenPath(const std::optional<std::string>& text);

    // A saved "velto.workspacePath", read the same way by the application and the command
    // line: nothing when blank; else the trimmed text with a leading "~" expanded, and a
    // path still relative taken below the home folder (a setting has no current folder).
    static std::optional<std::string> savedPath(std::string_view text);

    // Turns a path as stored in an index entry into an absolute path: "/..." unchanged,
    // "~..." tilde-expanded (not joined to the root), anything else appended to the root
    // with "." and ".." kept.
    std::string resolvePath(std::string_view path) const;

    friend bool operator==(const Workspace& a, const Workspace& b) { return a.rootURL_ == b.rootURL_; }

private:
    std::filesystem::path rootURL_;
};

}  // namespace velto
