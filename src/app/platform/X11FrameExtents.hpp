#pragma once

// The frame an X11 window manager says it drew around a window (_NET_FRAME_EXTENTS), read
// from the X server each time: Qt keeps the first frame it works out, and one worked out
// while the window manager is still framing the window can stay wrong.

#include <QMargins>

#include <optional>

class QWidget;

namespace velto::app {

// In `window`'s own (logical) pixels; nothing off X11, before the window has a native window,
// or while the window manager has not framed it.
std::optional<QMargins> x11FrameExtents(const QWidget* window);

}  // namespace velto::app
