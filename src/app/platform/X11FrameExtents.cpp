/*
 * Reads _NET_FRAME_EXTENTS straight from the X server over Qt's own xcb connection and converts it
 * to logical pixels; no native window, no X11 connection, no such atom, or a property that is not
 * four 32-bit values gives nothing.
 */
#include "app/platform/X11FrameExtents.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velto::app {

std::optional<QMargins> x11FrameExtents(const QWidget* window) {
    if (!window || !window->windowHandle() || !window->internalWinId()) return std::nullopt;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;

    constexpr const char* name = "_NET_FRAME_EXTENTS";
    // With only_if_exists set, an atom nobody has interned comes back as XCB_ATOM_NONE and ends
    // the lookup.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    // Sixteen bytes are the four 32-bit cardinals; anything else means the frame is not set.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom, in device pixels; a margin is rounded out so the window keeps
    // clear of the frame's last pixel.
    const qreal ratio = window->windowHandle()->devicePixelRatio();
    const auto logical = [ratio](std::uint32_t device) { return static_cast<int>(std::ceil(device / ratio)); };
    // The property runs left, right, top, bottom, but QMargins takes left, top, right, bottom. At
    // ratio 1.5 a 5-pixel border becomes ceil(3.33) = 4.
    return QMargins(logical(values[0]), logical(values[2]), logical(values[1]), logical(values[3]));
}

}  // namespace velto::app
