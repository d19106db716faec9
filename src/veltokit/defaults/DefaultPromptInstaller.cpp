#include "veltokit/defaults/DefaultPromptInstaller.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include <system_error>

#include "veltokit/defaults/InstallDefaultsResultCodec.hpp"
#include "veltokit/defaults/InstalledData.hpp"
#include "veltokit/foundation/Collation.hpp"
#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/indexing/DirectoryWalker.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// The shared folder walker skips seven folder names and passes unreadable folders over;
// here only "cache" is skipped and an unreadable source is an error, so the listing is
// our own. The name rules are the walker's.
bool isPromptfileName(std::string_view name) { return DirectoryWalker::isPromptfileName(name); }
bool isHidden(std::string_view name) { return DirectoryWalker::isHiddenName(name); }

// The path of a folder given by the caller, as a file address spells it: absolute, and
// without a trailing "/". Not otherwise standardised.
std::string folderPath(const fs::path& url) {
    std::string text = url.string();
    if (text.empty() || text.front() != '/') {
        std::error_code ec;
        fs::path absolute = fs::absolute(url, ec);
        if (!ec) {
            text = absolute.string();
        }
    }
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string result = folder;
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    result += name;
    return result;
}

struct SourceFile {
    std::string path;
    std::string name;
};

// Collects the Promptfiles below `folder`. A folder that cannot be listed is an error
// at the top (an unreadable source must not look like an empty one) and is passed
// over below it.
void collectPromptfiles(const std::string& folder, bool isTop, std::vector<SourceFile>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    auto fail = [&](const std::error_code& error) {
        if (isTop) {
            throw PlatformError::fromErrno("Cannot list", folder, error.value());
        }
    };
    if (ec) {
        fail(ec);
        return;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isHidden(name)) {
            continue;
        }
        const std::string path = joinPath(folder, name);
        std::error_code typeError;
        const fs::file_status own = it->symlink_status(typeError);
        if (!typeError && fs::is_directory(own)) {
            if (name != "cache") {
                collectPromptfiles(path, false, out);
            }
            continue;
        }
        if (!typeError && fs::is_symlink(own)) {
            // A link to a folder is a folder: never listed, and not entered so that
            // a link cannot lead the walk in circles.
            std::error_code targetError;
            if (fs::is_directory(fs::status(path, targetError))) {
                continue;
            }
        }
        if (isPromptfileName(name)) {
            out.push_back({path, name});
        }
    }
    if (ec) {
        fail(ec);
    }
}

bool containsPromptfile(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return false;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isHidden(name)) {
            continue;
        }
        if (isPromptfileName(name)) {
            return true;
        }
        std::error_code typeError;
        if (fs::is_directory(it->symlink_status(typeError)) && !typeError &&
            containsPromptfile(joinPath(folder, name))) {
            return true;
        }
    }
    return false;
}

void sortByCodePoint(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return text::canonicalCompare(a, b) < 0; });
}

}  // namespace

DefaultPromptInstallerError DefaultPromptInstallerError::sourceNotFound(const std::string& path) {
    return {Kind::sourceNotFound, {path}, "Default prompts source not found at " + path};
}

DefaultPromptInstallerError DefaultPromptInstallerError::sourceNotDirectory(const std::string& path) {
    return {Kind::sourceNotDirectory, {path}, "Default prompts source is not a directory: " + path};
}

json::Json json::toJson(const InstallDefaultsResult& installed) {
    return json::Json{
        {"source", installed.sourcePath},
        {"workspace", installed.workspacePath},
        {"installed_files", json::Json(installed.installedFiles)},
        {"skipped_files", json::Json(installed.skippedFiles)},
        {"overwritten_files", json::Json(installed.overwrittenFiles)},
    };
}

template <>
InstallDefaultsResult json::fromJson<InstallDefaultsResult>(const json::Json& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    InstallDefaultsResult result;
    result.sourcePath = reader.string("source");
    result.workspacePath = reader.string("workspace");
    result.installedFiles = reader.stringArray("installed_files");
    result.skippedFiles = reader.stringArray("skipped_files");
    result.overwrittenFiles = reader.stringArray("overwritten_files");
    return result;
}

InstallDefaultsResult DefaultPromptInstaller::install(const fs::path& sourceURL, const fs::path& workspaceURL,
                                                      bool overwrite, bool ifWorkspaceEmptyOnly) {
    InstallDefaultsResult result;
    result.sourcePath = folderPath(sourceURL);
    result.workspacePath = folderPath(workspaceURL);
    const std::string& source = result.sourcePath;
    const std::string& workspace = result.workspacePath;

    // The source is checked before the workspace folder is created.
    struct stat sourceStat {};
    if (::stat(source.c_str(), &sourceStat) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR || code == ELOOP) {
            throw DefaultPromptInstallerError::sourceNotFound(source);
        }
        throw PlatformError::fromErrno("Cannot read", source, code);
    }
    if (!S_ISDIR(sourceStat.st_mode)) {
        throw DefaultPromptInstallerError::sourceNotDirectory(source);
    }

    files::createDirectories(workspace);

    std::vector<SourceFile> sources;
    collectPromptfiles(source, true, sources);
    // A fixed order first, so that names the collator ranks equal keep the same order
    // from run to run.
    std::sort(sources.begin(), sources.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    const LocaleCollator& collator = LocaleCollator::current();
    std::stable_sort(sources.begin(), sources.end(),
                     [&](const SourceFile& a, const SourceFile& b) { return collator.less(a.name, b.name); });

    if (ifWorkspaceEmptyOnly && workspaceHasPromptFiles(workspace)) {
        for (const auto& file : sources) {
            result.skippedFiles.push_back(file.name);
        }
        sortByCodePoint(result.skippedFiles);
        return result;
    }

    for (const auto& file : sources) {
        const std::string target = joinPath(workspace, file.name);
        struct stat targetStat {};
        if (::lstat(target.c_str(), &targetStat) != 0) {
            const int code = errno;
            if (code != ENOENT) {
                throw PlatformError::fromErrno("Cannot read", target, code);
            }
            // Nothing there. Should something appear meanwhile, it is left alone.
            if (files::writeAtomicallyIfAbsent(target, files::readFileBytes(file.path, nullptr, PromptfileParser::maxFileSize))) {
                result.installedFiles.push_back(file.name);
            } else {
                result.skippedFiles.push_back(file.name);
            }
            continue;
        }
        if (!overwrite || files::sameFile(file.path, target)) {
            // Replacing a file with itself would only risk losing it.
            result.skippedFiles.push_back(file.name);
            continue;
        }
        if (S_ISDIR(targetStat.st_mode)) {
            throw PlatformError::fromErrno("Cannot replace", target, EISDIR);
        }
        // The new content replaces the old one in a single rename, so a failed copy
        // leaves the user's file as it was.
        files::writeAtomically(target, files::readFileBytes(file.path, nullptr, PromptfileParser::maxFileSize));
        result.overwrittenFiles.push_back(file.name);
    }

    sortByCodePoint(result.installedFiles);
    sortByCodePoint(result.skippedFiles);
    sortByCodePoint(result.overwrittenFiles);
    return result;
}

std::vector<fs::path> DefaultPromptInstaller::bundledSourceCandidates() {
    std::vector<fs::path> candidates;
    for (const fs::path& folder : installed::dataFolderCandidates()) candidates.push_back(folder / "Prompts");
    return candidates;
}

std::optional<fs::path> DefaultPromptInstaller::bundledSourceURL() {
    for (const fs::path& candidate : bundledSourceCandidates()) {
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

bool DefaultPromptInstaller::workspaceHasPromptFiles(const fs::path& url) {
    return containsPromptfile(folderPath(url));
}

}  // namespace velto
