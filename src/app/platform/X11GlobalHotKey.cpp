/*
 * Holds one global hot key on X11 by grabbing its key on every screen's root window and catching
 * matching presses in a native event filter. registerHotKey turns the key code into a keysym, the
 * keysym into the keyboard's key codes and the modifiers into an X mask, then grabs every
 * combination of root, key code and lock variant. Only when all grabs succeed are the key codes,
 * mask and callback kept. unregisterHotKey and a failed registration release the same combinations
 * through ungrab, and makeGlobalHotKey picks this class only on the xcb platform.
 */
#include "app/platform/X11GlobalHotKey.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

namespace {

// The modifiers a hot-key press is compared on; lock states are left out.
constexpr std::uint16_t comparedModifiers = x11mask::shift | x11mask::control | x11mask::mod1 | x11mask::mod4;

}  // namespace

std::optional<std::uint32_t> hotKeyKeysym(std::uint32_t keyCode) {
    const auto character = keyCodeCharacter(keyCode);
    // A key code with no character cannot be grabbed.
    if (!character) return std::nullopt;
    // The Latin-1 keysyms are the characters' own codes ("s" 0x73, "=" 0x3d, space 0x20).
    return static_cast<std::uint32_t>(static_cast<unsigned char>(*character));
}

std::uint16_t x11Modifiers(std::uint32_t modifiers) {
    const ShortcutModifiers keys = shortcutModifiers(modifiers);
    std::uint16_t mask = 0;
    if (keys.ctrl) mask |= x11mask::control;
    if (keys.alt) mask |= x11mask::mod1;
    if (keys.shift) mask |= x11mask::shift;
    if (keys.meta) mask |= x11mask::mod4;
    return mask;
}

X11GlobalHotKey::X11GlobalHotKey(xcb_connection_t* connection) : connection_(connection) {
    // Every screen's root, so the grabs below cover all screens.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_)); screens.rem; xcb_screen_next(&screens)) {
        roots_.push_back(screens.data->root);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotKey::~X11GlobalHotKey() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

HotKeyStatus X11GlobalHotKey::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                             std::function<void()> pressed) {
    // Released first, so a registration that fails leaves no key held at all.
    unregisterHotKey();
    const auto keysym = hotKeyKeysym(keyCode);
    if (!keysym) return HotKeyStatus::notHeld;

    std::vector<std::uint8_t> keycodes;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols) return HotKeyStatus::notHeld;
    if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, *keysym)) {
        // The keysym may sit on several keys; the returned array ends at XCB_NO_SYMBOL and is
        // freed here.
        for (xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code) keycodes.push_back(*code);
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    if (keycodes.empty()) return HotKeyStatus::notHeld;

    const std::uint16_t mask = x11Modifiers(modifiers);
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint32_t root : roots_) {
        for (std::uint8_t keycode : keycodes) {
            for (std::uint16_t lock : lockVariants) {
                // Checked requests, so each grab's error can be collected below; with two key
                // codes on one root, each lock variant adds two grabs.
                cookies.push_back(xcb_grab_key_checked(connection_, 1, root, static_cast<std::uint16_t>(mask | lock),
                                                       keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
    }
    bool held = true;
    bool taken = false;
    for (xcb_void_cookie_t cookie : cookies) {
        // Waits for each grab's reply; XCB_ACCESS means another client already grabs that
        // combination.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            held = false;
            taken = taken || error->error_code == XCB_ACCESS;
            std::free(error);
        }
    }
    if (!held) {
        // Undoes every combination, also those that succeeded, since a partial grab would catch
        // the key only with some lock states.
        ungrab(keycodes, mask);
        return taken ? HotKeyStatus::takenByAnotherProgram : HotKeyStatus::notHeld;
    }
    keycodes_ = std::move(keycodes);
    modifiers_ = mask;
    pressed_ = std::move(pressed);
    return HotKeyStatus::held;
}

void X11GlobalHotKey::unregisterHotKey() {
    if (keycodes_.empty()) return;
    ungrab(keycodes_, modifiers_);
    keycodes_.clear();
    modifiers_ = 0;
    pressed_ = nullptr;
}

void X11GlobalHotKey::ungrab(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers) {
    for (std::uint32_t root : roots_) {
        for (std::uint8_t keycode : keycodes) {
            for (std::uint16_t lock : lockVariants) {
                xcb_ungrab_key(connection_, keycode, root, static_cast<std::uint16_t>(modifiers | lock));
            }
        }
    }
    xcb_flush(connection_);
}

bool X11GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || keycodes_.empty() || !pressed_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; masking it treats those presses alike.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Only Shift, Control, Mod1 and Mod4 are compared, so lock states held at press time do not
    // stop a match.
    const bool ours = std::find(roots_.begin(), roots_.end(), key->event) != roots_.end() &&
                      std::find(keycodes_.begin(), keycodes_.end(), key->detail) != keycodes_.end() &&
                      (key->state & comparedModifiers) == modifiers_;
    if (ours) {
        // A copy: the handler may register another key, which replaces pressed_.
        const std::function<void()> pressed = pressed_;
        pressed();
    }
    // Qt still sees the press: it notes its time, which lets the palette take the focus.
    return false;
}

std::unique_ptr<GlobalHotKey> makeGlobalHotKey() {
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* connection = x11->connection()) return std::make_unique<X11GlobalHotKey>(connection);
        }
    }
    // Any other platform, or xcb without a connection, gets NoGlobalHotKey.
    return std::make_unique<NoGlobalHotKey>();
}

}  // namespace velto::app
