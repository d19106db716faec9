#pragma once

// Velto's icon for the tray and the windows: Icons/velto-icon.svg in the installed data
// folder (<prefix>/share/velto) or in ../Resources beside a build folder's executable, else
// the source tree's, else the icon theme's "com.velto.app", else the theme's filled circle
// ("media-record"), else an empty icon.

#include <QIcon>

#include <filesystem>
#include <vector>

namespace velto::app {

// Where the icon file may lie, in the order tried.
std::vector<std::filesystem::path> appIconCandidates();

// The first of `candidates` that reads as an image, else the theme's icons as above.
QIcon loadAppIcon(const std::vector<std::filesystem::path>& candidates);

// The application's icon, made once on first use.
const QIcon& appIcon();

}  // namespace velto::app
