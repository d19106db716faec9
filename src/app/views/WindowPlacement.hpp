#pragma once

// Where a window opens: wholly on the available area of the screen that holds the mouse
// pointer (else the primary screen). DesktopConventions places every window so as it is
// first shown; the application delegate places the palette again when it brings it up.

#include <QMargins>

#include <optional>

class QScreen;
class QWidget;

namespace velto::app {

// A window a person moves and resizes, which the window manager frames: not a menu, a tool
// tip, a frameless overlay or a tray icon.
bool isFramedWindow(const QWidget* widget);

// The screen under the mouse pointer, else the primary screen; nullptr without screens.
QScreen* pointerScreen();

// Makes `window` fit that screen's available area, frame included (its minimum and its size
// give way where the area is smaller; its content scrolls then), and moves it there:
// centred on the area, or on the window it belongs to (a sheet's), and kept inside. Before
// the window manager has framed it, its frame is taken to be another framed window's of the
// application, or guessed; once the real one is known the window is placed again with it
// while it still lies where it was placed (so it goes to one place whenever it is placed),
// else fitted again where it does not lie on the area. A frame larger than any window
// manager draws is never fitted to.
void placeOnPointerScreen(QWidget* window);

// Reads the frame the window manager itself says it drew around a window, which is taken
// before Qt's: Qt's can be stale, and at 150 % its edges are rounded each on its own
// (x11FrameExtents on X11); set once at start, before any window is shown. Without one a
// frame Qt got wrong stays unknown, and the guess stands in for it.
using FrameExtentsReader = std::optional<QMargins> (*)(const QWidget* window);
void setFrameExtentsReader(FrameExtentsReader reader);

}  // namespace velto::app
