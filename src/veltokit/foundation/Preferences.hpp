#pragma once

// Per-application preferences on Linux: one JSON object per preference domain, kept in
// "<folder>/<domain>.json" with the folder $XDG_CONFIG_HOME/velto (~/.config/velto when
// the variable is unset, empty or not absolute). Values are strings, Booleans and whole
// numbers under keys such as "velto.workspacePath".
//
// Reads never fail: a missing or unreadable file, text that is not a JSON object, or a
// value of another type all read as absent. Nothing is cached; every call reads the file.
// Writes replace the whole file atomically and keep every other key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

class Preferences {
public:
    // The desktop application's domain, and the older one named after its executable.
    static constexpr std::string_view appDomain = "com.velto.app";
    static constexpr std::string_view appExecutableDomain = "VeltoApp";
    static constexpr std::string_view workspacePathKey = "velto.workspacePath";

    // A domain in defaultFolder(), as that folder is named at this call.
    explicit Preferences(std::string domain);
    // A domain in `folder` (tests, or a caller with a folder of its own).
    Preferences(std::string domain, std::filesystem::path folder);

    // $XDG_CONFIG_HOME/velto when XDG_CONFIG_HOME is an absolute path, else ~/.config/velto.
    static std::filesystem::path defaultFolder();

    const std::string& domain() const noexcept { return domain_; }
    // "<folder>/<domain>.json"
    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    // Whether any value, of any type, is stored under `key` (JSON null counts as none).
    bool contains(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // A JSON integer within the 64-bit range; a fraction or a Boolean reads as absent.
    std::optional<std::int64_t> integer(std::string_view key) const;

    // Store one value and keep the others. The folder is created when missing. A file that
    // exists but is not a JSON object is replaced by one holding just this key; a file
    // that cannot be read for another reason fails the write (PlatformError), so that
    // nothing is lost. Throws PlatformError for failures of the file system.
    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
    void set(std::string_view key, bool value);
    void set(std::string_view key, std::int64_t value);

    // The desktop application's saved workspace folder, as the command-line tool finds it:
    // "velto.workspacePath" from appDomain, else from appExecutableDomain, each used only
    // when it is a string that is not blank, read by Workspace::savedPath().
    static std::optional<std::string> savedAppWorkspacePath(
        const std::filesystem::path& folder = defaultFolder());

private:
    std::string domain_;
    std::filesystem::path fileURL_;
};

}  // namespace velto
