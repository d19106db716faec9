#pragma once

// A test's own connection to an X server, for what the server and the window manager say of
// windows: what it asks waits on no application's connection.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::app::testing {

// An xcb reply or event, freed with the pointer.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

class XConnection {
public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool connected() const;
    xcb_connection_t* get() const noexcept { return connection_; }
    xcb_window_t root() const;

    // The atom named `name`; XCB_ATOM_NONE when the server gives none.
    xcb_atom_t atom(const char* name);
    // The 32-bit values of `property` on `window` (of `type`, or any); empty when it has none.
    std::vector<std::uint32_t> values(xcb_window_t window, const char* property,
                                      xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);

private:
    xcb_connection_t* connection_;
};

// The first shown window whose title matches the regular expression `pattern`, as xdotool
// finds it; nothing when none is shown.
std::optional<xcb_window_t> firstShownWindow(const std::string& pattern);

}  // namespace velto::app::testing
