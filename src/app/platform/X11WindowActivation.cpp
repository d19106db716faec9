#include "app/platform/X11WindowActivation.hpp"

#include <QByteArray>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/platform/X11Requests.hpp"

namespace velto::app {

// Named too: a unity build puts other files' helpers of the same names beside these.
namespace {
namespace ewmh {

using x11::askWindowManager;
using x11::internAtom;
using x11::rootOf;
using x11::values32;

// The EWMH source indication of a request made on the person's behalf.
constexpr std::uint32_t fromThePerson = 2;
// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;

std::optional<std::uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const std::vector<std::uint32_t> values = values32(connection, window, property, XCB_ATOM_CARDINAL, 1);
    if (values.empty()) return std::nullopt;
    return values.front();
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
    xcb_connection_t* connection = x11::qtConnection();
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
    xcb_connection_t* connection = x11::qtConnection();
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
