#pragma once

// The global hot key on X11: a passive key grab on the root window, taken once plain and
// once with each of Caps Lock (Lock) and Num Lock (Mod2), so the key works whatever their
// state. Presses come through a native event filter of the Qt application. Elsewhere
// (Wayland, offscreen) makeGlobalHotKey() gives a hot key that grabs nothing, silently.

#include <QAbstractNativeEventFilter>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/integration/GlobalHotKey.hpp"

struct xcb_connection_t;

namespace velto::app {

// The X keysym of a stored (macOS) key code: the character the key types on a US layout;
// nothing for a code with no name, which can therefore not be grabbed.
std::optional<std::uint32_t> hotKeyKeysym(std::uint32_t keyCode);

namespace x11mask {
inline constexpr std::uint16_t shift = 1;     // ShiftMask
inline constexpr std::uint16_t lock = 2;      // LockMask: Caps Lock
inline constexpr std::uint16_t control = 4;   // ControlMask
inline constexpr std::uint16_t mod1 = 8;      // Alt
inline constexpr std::uint16_t mod2 = 16;     // Num Lock
inline constexpr std::uint16_t mod4 = 64;     // Super
}  // namespace x11mask

// The X modifier mask of a stored mask: Ctrl -> Control, Alt -> Mod1, Shift -> Shift,
// Super (hotkey::metaBit) -> Mod4; Caps Lock and other bits are dropped.
std::uint16_t x11Modifiers(std::uint32_t modifiers);

// The lock states each grab is repeated for: none, Caps Lock, Num Lock, both.
inline constexpr std::array<std::uint16_t, 4> lockVariants{0, x11mask::lock, x11mask::mod2,
                                                           x11mask::lock | x11mask::mod2};

class X11GlobalHotKey final : public GlobalHotKey, private QAbstractNativeEventFilter {
public:
    // Uses Qt's own connection to the X server; the Qt application must run on "xcb".
    explicit X11GlobalHotKey(xcb_connection_t* connection);
    ~X11GlobalHotKey() override;
    X11GlobalHotKey(const X11GlobalHotKey&) = delete;
    X11GlobalHotKey& operator=(const X11GlobalHotKey&) = delete;

    // All or nothing: when any of the grabs is refused, the others are released; the X
    // server refuses a grab with BadAccess when another client holds the combination.
    HotKeyStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> pressed) override;
    void unregisterHotKey() override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void ungrab(const std::vector<std::uint8_t>& keycodes, std::uint16_t modifiers);

    xcb_connection_t* connection_;
    std::vector<std::uint32_t> roots_;
    std::vector<std::uint8_t> keycodes_;
    std::uint16_t modifiers_ = 0;
    std::function<void()> pressed_;
};

// The X11 hot key when the application runs on X11 ("xcb"), else one that grabs nothing.
std::unique_ptr<GlobalHotKey> makeGlobalHotKey();

}  // namespace velto::app
