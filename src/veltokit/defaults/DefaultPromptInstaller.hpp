#pragma once

// Copies the default Promptfiles that ship with Velto into a workspace.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Error.hpp"

namespace velto {

// What one installation did, by file name. Each list is sorted by code point.
struct InstallDefaultsResult {
    std::string sourcePath;     // the source folder path as the caller passed it
    std::string workspacePath;  // the workspace folder path as the caller passed it
    std::vector<std::string> installedFiles;    // copied where no file was
    std::vector<std::string> skippedFiles;      // left alone
    std::vector<std::string> overwrittenFiles;  // existing file replaced

    std::size_t installedCount() const { return installedFiles.size(); }
    std::size_t skippedCount() const { return skippedFiles.size(); }
    std::size_t overwrittenCount() const { return overwrittenFiles.size(); }
    friend bool operator==(const InstallDefaultsResult&, const InstallDefaultsResult&) = default;
};

enum class DefaultPromptInstallerErrorKind { sourceNotFound, sourceNotDirectory };

class DefaultPromptInstallerError : public CaseError<DefaultPromptInstallerErrorKind> {
public:
    using Kind = DefaultPromptInstallerErrorKind;
    // "Default prompts source not found at <path>"
    static DefaultPromptInstallerError sourceNotFound(const std::string& path);
    // "Default prompts source is not a directory: <path>"
    static DefaultPromptInstallerError sourceNotDirectory(const std::string& path);

private:
    using CaseError::CaseError;
};

class DefaultPromptInstaller {
public:
    DefaultPromptInstaller() = delete;

    // Copies every Promptfile found below `sourceURL` (hidden entries and "cache" folders
    // left out) flat into `workspaceURL`, which is created when missing. An existing file
    // is skipped, or replaced when `overwrite` is set. With `ifWorkspaceEmptyOnly`, a
    // workspace that already holds a Promptfile receives nothing and every name is
    // reported as skipped.
    // Throws DefaultPromptInstallerError for a missing or non-folder source, PlatformError
    // for any failure of the file system; files handled before a failure stay handled.
    static InstallDefaultsResult install(const std::filesystem::path& sourceURL,
                                         const std::filesystem::path& workspaceURL, bool overwrite,
                                         bool ifWorkspaceEmptyOnly);

    // Where the default prompts that ship with the running program may lie, in the order
    // tried: "Prompts" in each of installed::dataFolderCandidates() (<prefix>/share/velto,
    // then ../Resources for a build folder). Empty when the executable's path is unknown.
    static std::vector<std::filesystem::path> bundledSourceCandidates();

    // The first of bundledSourceCandidates() at which anything exists (a file there is
    // for install() to reject); absent when none does.
    static std::optional<std::filesystem::path> bundledSourceURL();

    // Whether a Promptfile lies anywhere below `url` (hidden entries skipped, every other
    // folder searched). False when the folder cannot be read.
    static bool workspaceHasPromptFiles(const std::filesystem::path& url);
};

}  // namespace velto
