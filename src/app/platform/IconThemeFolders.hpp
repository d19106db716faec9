#pragma once

// The icon theme folders Qt's icon loader may read. It opens a theme's index.theme and
// icon-theme.cache as they are, and waits on a FIFO there, or reads a link to /dev/zero
// without end: a folder that holds such a file for any theme is left out, with a line on
// standard error that says why.

#include <QStringList>

namespace velto::app {

// `searchPaths` less every folder in which a theme's index.theme or icon-theme.cache is
// there but is no regular file (a FIFO, a device, a socket, a folder), in their order.
QStringList readableIconThemeFolders(const QStringList& searchPaths);

}  // namespace velto::app
