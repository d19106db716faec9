#pragma once

// Per-application preferences on Linux: one JSON object per preference domain, kept in
// "<folder>/<domain>.json" with the folder $XDG_CONFIG_HOME/velto (~/.config/velto when
// the variable is unset, empty or not absolute). Values are strings, Booleans and whole
// numbers under keys such as "velto.workspacePath".
//
// The file is read as Promptfiles are: only a regular file (after following a link),
// opened without blocking, and never more than maxFileBytes. read() tells what it found:
// no file, its values, a damaged file or one that cannot be read, with the reason. Damaged:
// text that is no JSON object, one nested deeper than json::maxDepth, or one that written
// back would pass maxFileBytes. The simple getters read the file the same way and give absent
// in every case but the first two. A file is parsed once each time it changes (its inode,
// size or times): every read in the process until then shares what was parsed. Writes
// replace the whole file atomically and keep every other key; they never replace a file
// they could not read as an object.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"

namespace velto {

enum class PreferencesErrorKind { damaged };

class PreferencesError : public CaseError<PreferencesErrorKind> {
public:
    using Kind = PreferencesErrorKind;
    // "<problem>; it was not overwritten": a write met a damaged file.
    static PreferencesError damaged(const std::string& problem);

private:
    using CaseError::CaseError;
};

// One read of a preferences file.
class PreferencesRead {
public:
    enum class Status {
        absent,      // no file
        read,        // a JSON object
        damaged,     // readable, but not a JSON object: text that does not parse, an array...
        unreadable,  // not a regular file, too large, not permitted, an I/O error...
    };
    struct Values;

    PreferencesRead() = default;
    static PreferencesRead absent(std::filesystem::path file);
    static PreferencesRead of(std::filesystem::path file, std::shared_ptr<const Values> values);
    static PreferencesRead damaged(std::filesystem::path file, std::string reason);
    static PreferencesRead unreadable(std::filesystem::path file, std::string reason);

    Status status() const noexcept { return status_; }
    // Absent or read: the values (none when absent) are what the file holds.
    bool isUsable() const noexcept { return status_ == Status::absent || status_ == Status::read; }
    const std::filesystem::path& file() const noexcept { return file_; }
    // Damaged: what the parser said, or what the file holds instead of an object. Unreadable:
    // why, as the system tells it. Empty otherwise.
    const std::string& reason() const noexcept { return reason_; }
    // One line naming the file and what is wrong with it, for every reader alike:
    // "The settings file '<file>' is damaged: <reason>" or
    // "Cannot read the settings file '<file>': <reason>"; empty when usable.
    std::string problem() const;

    // The getters read as Preferences' do; a file that is not usable holds nothing.
    bool contains(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;

    // What was read, when the file was read (null otherwise).
    const Values* values() const noexcept { return values_.get(); }

private:
    PreferencesRead(Status status, std::filesystem::path file, std::string reason,
                    std::shared_ptr<const Values> values);

    Status status_ = Status::absent;
    std::filesystem::path file_;
    std::string reason_;
    std::shared_ptr<const Values> values_;
};

class Preferences {
public:
    // The desktop application's domain, and the older one named after its executable.
    static constexpr std::string_view appDomain = "com.velto.app";
    static constexpr std::string_view appExecutableDomain = "VeltoApp";
    static constexpr std::string_view workspacePathKey = "velto.workspacePath";
    // A preferences file holds a few short values; anything larger is not one.
    static constexpr std::size_t maxFileBytes = 1024 * 1024;

    // A domain in defaultFolder(), as that folder is named at this call.
    explicit Preferences(std::string domain);
    // A domain in `folder` (tests, or a caller with a folder of its own).
    Preferences(std::string domain, std::filesystem::path folder);

    // $XDG_CONFIG_HOME/velto when XDG_CONFIG_HOME is an absolute path, else ~/.config/velto.
    static std::filesystem::path defaultFolder();

    const std::string& domain() const noexcept { return domain_; }
    // "<folder>/<domain>.json"
    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    // Reads the file and tells what it found.
    PreferencesRead read() const;
    // How many times a preferences file has been parsed in this process (tests).
    static std::uint64_t parseCount();

    // Whether any value, of any type, is stored under `key` (JSON null counts as none).
    bool contains(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // A JSON integer within the 64-bit range; a fraction or a Boolean reads as absent.
    std::optional<std::int64_t> integer(std::string_view key) const;

    // Store one value and keep the others. The folder is created when missing. A damaged
    // file is left as it is and the write fails (PreferencesError); so does one that
    // cannot be read (PlatformError), so that nothing is lost. Throws PlatformError for
    // failures of the file system.
    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
    void set(std::string_view key, bool value);
    void set(std::string_view key, std::int64_t value);

    // Moves the file aside, in the same folder, to "<domain>.damaged-<UTC time>.json" (with
    // "-2", "-3"... before ".json" when that name is taken: an earlier one is never
    // replaced) and returns the new path. For a damaged file, so that the next write starts
    // afresh while its text is kept. Throws PlatformError.
    std::filesystem::path setAside() const;

    // The desktop application's saved workspace folder, as the command-line tool finds it:
    // "velto.workspacePath" from appDomain, else from appExecutableDomain, each used only
    // when it is a string that is not blank, read by Workspace::savedPath(). A domain whose
    // file is damaged or cannot be read counts as holding none; `problems` has the problem()
    // of each such file, in the order met, and `unreadable` tells whether one of them could
    // not be read (the application then sets no workspace at all until it can).
    struct SavedWorkspace {
        std::optional<std::string> path;
        std::vector<std::string> problems;
        bool unreadable = false;
    };
    static SavedWorkspace savedAppWorkspace(const std::filesystem::path& folder = defaultFolder());

private:
    std::string domain_;
    std::filesystem::path fileURL_;
};

}  // namespace velto
