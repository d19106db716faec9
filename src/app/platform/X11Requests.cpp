/*
 * Wraps the XCB requests the X11 platform code makes on Qt's own connection: finding that
 * connection, interning atoms through a cache, reading a window's 32-bit property values and
 * sending EWMH client messages to the root window. Each reply is held by a ReplyPointer, so it is
 * freed with std::free on every return path. Callers get the connection from qtConnection() first,
 * since the other functions use it without checking for null.
 */
#include "app/platform/X11Requests.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace velto::app::x11 {

xcb_connection_t* qtConnection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // Keyed by name alone, because an atom belongs to the server rather than to a connection;
    // std::less<> lets find() take the const char* without building a string. A failed lookup is
    // not stored, so a later call asks the server again.
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto found = known.find(name); found != known.end()) return found->second;
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), &std::free);
    if (!reply) return XCB_ATOM_NONE;
    known.emplace(name, reply->atom);
    return reply->atom;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    // The root of the first screen in the server's setup data.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

std::vector<std::uint32_t> values32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type, std::uint32_t most) {
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr),
        &std::free);
    // `most` counts 32-bit units, so most = 1 reads at most 4 bytes. The value length is in bytes
    // here, and dividing it by 4 gives the number of values.
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<std::uint32_t> data) {
    // Zero-initialised, so any data words the caller leaves out go as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    // EWMH has clients send such requests to the root with these two masks, which reach the window
    // manager; propagate is off.
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // No reply is awaited, so the request is flushed at once rather than left in XCB's buffer.
    xcb_flush(connection);
}

}  // namespace velto::app::x11
