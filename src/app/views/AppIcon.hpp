#pragma once

// Velto's icon for the tray and the windows: Icons/velto-icon.svg in the installed data
// folder (<prefix>/share/velto) or in ../Resources beside a build folder's executable, else
// the source tree's, else the icon theme's "com.velto.app", else the theme's filled circle
// ("media-record"), else an empty icon.

#include <QByteArray>
#include <QIcon>
#include <QImage>

#include <filesystem>
#include <map>
#include <vector>

namespace velto::app {

// Where the icon file may lie, in the order tried.
std::vector<std::filesystem::path> appIconCandidates();

// The icon's SVG and the sizes a window hands the desktop, drawn. Making one touches no
// pixmap, so it may be made off the UI thread.
struct AppIconDrawing {
    QByteArray svg;  // empty when no candidate reads as an SVG image
    std::map<int, QImage> drawn;
};

// The first of `candidates` that reads as an SVG image, drawn at the window sizes.
AppIconDrawing drawAppIcon(const std::vector<std::filesystem::path>& candidates);

// The icon from a drawing, else the theme's icons as above. Other sizes are drawn when
// first asked for.
QIcon appIconFrom(AppIconDrawing drawing);

// appIconFrom(drawAppIcon(candidates)).
QIcon loadAppIcon(const std::vector<std::filesystem::path>& candidates);

// Starts drawing the icon on a worker, so that appIcon() finds it ready.
void drawAppIconAhead();

// The application's icon, made once on first use.
const QIcon& appIcon();

}  // namespace velto::app
