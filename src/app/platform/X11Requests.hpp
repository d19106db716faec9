#pragma once

// What the X11 parts of the platform ask of the X server on Qt's connection: atoms, the
// values of a window's property, and requests to the window manager (EWMH).

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velto::app::x11 {

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's connection to the X server; none off X11.
xcb_connection_t* qtConnection();

// XCB_ATOM_NONE when the server cannot be asked. An atom is the X server's, the same on every
// connection: asked for once.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

xcb_window_t rootOf(xcb_connection_t* connection);

// The 32-bit values of `property` of type `type` on `window`, up to `most`; none when it has
// another type or format.
std::vector<std::uint32_t> values32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type, std::uint32_t most);

// A request to the window manager about `window`: a client message of `type` to the root.
void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<std::uint32_t> data);

}  // namespace velto::app::x11
