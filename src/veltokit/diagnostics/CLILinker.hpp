#pragma once

// Places a symbolic link named "velto" in a folder that is usually on the PATH, so that
// the command-line tool can be called by name. Never edits shell start-up files.

#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "veltokit/foundation/Error.hpp"

namespace velto {

// Makes a symbolic link at `linkPath` leading to `destination`, as symlink(2) does: 0, or
// -1 with errno set.
using SymlinkFunction = std::function<int(const char* destination, const char* linkPath)>;

struct CLILinkResult {
    std::string sourcePath;  // standardised path the link points to
    std::string targetPath;  // standardised path of the link
    bool wasAlreadyLinked = false;        // nothing was changed
    bool targetDirectoryCreated = false;  // the link's folder did not exist and was created
    bool targetDirectoryInPath = false;   // the link's folder is on the caller's PATH

    friend bool operator==(const CLILinkResult&, const CLILinkResult&) = default;
};

enum class CLILinkerErrorKind { sourceNotFound, targetExists };

class CLILinkerError : public CaseError<CLILinkerErrorKind> {
public:
    using Kind = CLILinkerErrorKind;
    // "Velto CLI source binary not found at <path>."
    static CLILinkerError sourceNotFound(const std::string& path);
    // "Target already exists at <path>. Use --force to replace it."
    static CLILinkerError targetExists(const std::string& path);

private:
    using CaseError::CaseError;
};

class CLILinker {
public:
    CLILinker() = delete;

    // Links `targetPath` (default: defaultTargetPath()) to `sourcePath` (default:
    // defaultSourcePath()). Both have a leading "~" expanded, are made absolute against
    // the current folder and are standardised lexically; symbolic links are never
    // resolved in the paths. `force` replaces a file or a link at the target, never a
    // folder: the new link is made beside it under a temporary name and renamed over it, so
    // a link that cannot be made leaves the old entry in place. PATH is read from
    // `environment`, not from the process. Links are made by `makeSymlink` (symlink(2)
    // unless a test stands in another).
    // Throws CLILinkerError, or PlatformError for failures of the file system.
    static CLILinkResult link(const std::optional<std::string>& targetPath,
                              const std::optional<std::string>& sourcePath, bool force,
                              const std::map<std::string, std::string>& environment,
                              const SymlinkFunction& makeSymlink = &::symlink);

    // "/usr/local/bin/velto" when /usr/local/bin is a writable folder, else ~/bin/velto
    // with the home folder filled in.
    static std::string defaultTargetPath();

    // The running executable: as /proc names it, else by the path it was started with
    // (relative to the current folder when not absolute), else "velto" in the current folder.
    static std::string defaultSourcePath();
};

}  // namespace velto
