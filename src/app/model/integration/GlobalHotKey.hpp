#pragma once

// The one desktop-wide key combination that opens the palette from any application. The
// platform layer grabs it (X11); where the desktop allows no grab (Wayland) nothing is
// grabbed and nothing complains: the user binds `velto-app --open-palette` instead.

#include <cstdint>
#include <functional>

#include "app/model/state/HotKeyStatus.hpp"

namespace velto::app {

class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;
    // Grabs `keyCode` with `modifiers` (the stored values: a macOS virtual key code and
    // modifier mask, see AppPreferences.hpp) for the whole desktop; `pressed` runs on the UI
    // thread at each press. Returns whether the combination is now held: takenByAnotherProgram
    // when the desktop refused it because another program holds it, notHeld when it could
    // not be asked for (a key with no name, a desktop without global keys).
    virtual HotKeyStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                        std::function<void()> pressed) = 0;
    // Releases the combination that registerHotKey() took.
    virtual void unregisterHotKey() = 0;
};

// For desktops that give applications no global keys: holds nothing, says nothing.
class NoGlobalHotKey final : public GlobalHotKey {
public:
    HotKeyStatus registerHotKey(std::uint32_t, std::uint32_t, std::function<void()>) override {
        return HotKeyStatus::notHeld;
    }
    void unregisterHotKey() override {}
};

// Whether the mask holds a modifier that a hot key combines with its key: Ctrl, Alt, Shift
// or Super. Caps Lock does not count, so a mask of 0 or Caps Lock alone would make
// the bare key a desktop-wide hot key.
bool hotKeyHasModifier(std::uint32_t modifiers);

}  // namespace velto::app
