#include "app/views/AppIcon.hpp"

#include <system_error>

#include "veltokit/defaults/InstalledData.hpp"

namespace velto::app {

namespace fs = std::filesystem;

std::vector<fs::path> appIconCandidates() {
    std::vector<fs::path> candidates;
    for (const fs::path& folder : installed::dataFolderCandidates()) {
        candidates.push_back(folder / "Icons" / "velto-icon.svg");
    }
#ifdef VELTO_SOURCE_RESOURCES_DIR
    candidates.push_back(fs::path(VELTO_SOURCE_RESOURCES_DIR) / "Icons" / "velto-icon.svg");
#endif
    return candidates;
}

QIcon loadAppIcon(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        QIcon icon(QString::fromStdString(candidate.string()));
        // A file that is not an image moves on to the next place.
        if (!icon.pixmap(QSize(18, 18)).isNull()) return icon;
    }
    return QIcon::fromTheme(QStringLiteral("com.velto.app"), QIcon::fromTheme(QStringLiteral("media-record")));
}

const QIcon& appIcon() {
    static const QIcon icon = loadAppIcon(appIconCandidates());
    return icon;
}

}  // namespace velto::app
