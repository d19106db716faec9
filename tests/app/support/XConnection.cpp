#include "support/XConnection.hpp"

#include <cstring>

#include "support/DesktopSession.hpp"

namespace velto::app::testing {

XConnection::XConnection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}

XConnection::~XConnection() { xcb_disconnect(connection_); }

bool XConnection::connected() const { return xcb_connection_has_error(connection_) == 0; }

xcb_window_t XConnection::root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

xcb_atom_t XConnection::atom(const char* name) {
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> XConnection::values(xcb_window_t window, const char* property, xcb_atom_t type) {
    // At most 1,024 values: more than any window list or hint of a test's screen holds.
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, atom(property), type, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<xcb_window_t> firstShownWindow(const std::string& pattern) {
    const std::vector<std::string> ids = shownWindows(pattern);
    if (ids.empty()) return std::nullopt;
    return static_cast<xcb_window_t>(std::stoul(ids.front()));
}

}  // namespace velto::app::testing
