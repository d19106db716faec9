#include "app/platform/IconThemeFolders.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace fs = std::filesystem;

namespace {

// The first file of a theme in `folder` that the icon loader would open but is no regular
// file; a file that is not there (or a dangling link) is fine, the loader skips it.
std::optional<fs::path> unreadableThemeFile(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator theme(folder, error), end; !error && theme != end; theme.increment(error)) {
        if (!theme->is_directory(error)) continue;
        for (const char* name : {"index.theme", "icon-theme.cache"}) {
            const fs::path file = theme->path() / name;
            // Followed to what a link names: the loader opens that.
            const fs::file_status status = fs::status(file, error);
            if (error || !fs::exists(status)) {
                error.clear();
                continue;
            }
            if (!fs::is_regular_file(status)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace

QStringList readableIconThemeFolders(const QStringList& searchPaths) {
    QStringList readable;
    for (const QString& path : searchPaths) {
        // Qt's resources (":/icons") hold no such files.
        if (!path.startsWith(QLatin1Char(':'))) {
            if (const auto file = unreadableThemeFile(fs::path(path.toStdString()))) {
                std::cerr << "velto-app: the icons in " << text::terminalSafe(path.toStdString()) << " are not used: "
                          << text::terminalSafe(file->string()) << " is not a regular file.\n";
                continue;
            }
        }
        readable << path;
    }
    return readable;
}

}  // namespace velto::app
