#include "app/platform/X11WindowActivation.hpp"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::app {

// Named too: a unity build puts other files' helpers of the same names beside these.
namespace {
namespace ewmh {

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// The EWMH source indication of a request made on the person's behalf.
constexpr std::uint32_t fromThePerson = 2;
// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;

xcb_connection_t* qtConnection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// An atom is the X server's, the same on every connection: asked for once.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto found = known.find(name); found != known.end()) return found->second;
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), &std::free);
    if (!reply) return XCB_ATOM_NONE;
    known.emplace(name, reply->atom);
    return reply->atom;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The 32-bit values of `property` on `window`, up to `most`.
std::vector<std::uint32_t> values32(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type, std::uint32_t most) {
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<std::uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const std::vector<std::uint32_t> values = values32(connection, window, property, XCB_ATOM_CARDINAL, 1);
    if (values.empty()) return std::nullopt;
    return values.front();
}

// A request to the window manager about `window` (EWMH: a client message to the root).
void askWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                      std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, rootOf(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Whether the window manager manages `window` now (ICCCM WM_STATE, normal or iconic): one
// hidden on another desktop is unmapped but managed; one just shown is not managed yet.
bool managed(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t wmState = internAtom(connection, "WM_STATE");
    if (wmState == XCB_ATOM_NONE) return false;
    const std::vector<std::uint32_t> state = values32(connection, window, wmState, wmState, 2);
    constexpr std::uint32_t withdrawn = 0;
    return !state.empty() && state.front() != withdrawn;
}

// Whether the window manager says it offers `feature` (_NET_SUPPORTED).
bool windowManagerOffers(xcb_connection_t* connection, xcb_atom_t feature) {
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || feature == XCB_ATOM_NONE) return false;
    const std::vector<std::uint32_t> features = values32(connection, rootOf(connection), supported, XCB_ATOM_ATOM, 4096);
    return std::find(features.begin(), features.end(), feature) != features.end();
}

// The X server's time now: the time of a change to a property of a window of its own, on a
// connection of its own (Qt's events are Qt's to read). A request asks with the time the
// person's request reached Velto or later, which no input of theirs elsewhere came after; a
// launcher's or script's request carries no time of its own over D-Bus. XCB_CURRENT_TIME
// when the server cannot be asked.
class ServerClock {
public:
    ServerClock() {
        const QByteArray display = qgetenv("DISPLAY");
        connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, rootOf(connection_), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        property_ = internAtom(connection_, "_VELTO_TIME");
    }
    ~ServerClock() { xcb_disconnect(connection_); }
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    xcb_timestamp_t now() {
        if (xcb_connection_has_error(connection_) != 0 || property_ == XCB_ATOM_NONE) return XCB_CURRENT_TIME;
        // Appending nothing changes nothing, and is still announced with its time.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == window_ && notify->atom == property_) return notify->time;
        }
        return XCB_CURRENT_TIME;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
};

xcb_timestamp_t serverTimeNow() {
    static ServerClock clock;
    return clock.now();
}

}  // namespace ewmh
}  // namespace

void x11BringToCurrentDesktop(const QWidget* window) {
    xcb_connection_t* connection = ewmh::qtConnection();
    if (!connection || !window || !window->internalWinId()) return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const xcb_atom_t currentDesktop = ewmh::internAtom(connection, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t windowDesktop = ewmh::internAtom(connection, "_NET_WM_DESKTOP");
    if (currentDesktop == XCB_ATOM_NONE || windowDesktop == XCB_ATOM_NONE) return;
    const auto current = ewmh::cardinal(connection, ewmh::rootOf(connection), currentDesktop);
    // The window manager writes the window's desktop once it manages it.
    const auto where = ewmh::cardinal(connection, id, windowDesktop);
    if (!current || !where || *where == *current || *where == ewmh::everyDesktop) return;
    ewmh::askWindowManager(connection, id, windowDesktop, {*current, ewmh::fromThePerson});
}

bool x11ActivateWindow(const QWidget* window) {
    xcb_connection_t* connection = ewmh::qtConnection();
    if (!connection || !window || !window->internalWinId()) return false;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    // A window the window manager has not taken yet is activated by Qt as it is mapped.
    if (!ewmh::managed(connection, id)) return false;
    const xcb_atom_t activeWindow = ewmh::internAtom(connection, "_NET_ACTIVE_WINDOW");
    if (!ewmh::windowManagerOffers(connection, activeWindow)) return false;
    // A window that has the keyboard by the window manager's own word needs no request.
    const std::vector<std::uint32_t> active =
        ewmh::values32(connection, ewmh::rootOf(connection), activeWindow, XCB_ATOM_WINDOW, 1);
    if (!active.empty() && active.front() == id) return true;
    ewmh::askWindowManager(connection, id, activeWindow,
                           {ewmh::fromThePerson, ewmh::serverTimeNow(), XCB_NONE});
    return true;
}

}  // namespace velto::app
