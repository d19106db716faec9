/*
 * Tells whether a stored modifier mask holds a real hot-key modifier.
 */
#include "app/model/integration/GlobalHotKey.hpp"

#include "app/model/state/AppPreferences.hpp"

namespace velto::app {

bool hotKeyHasModifier(std::uint32_t modifiers) { return shortcutModifiers(modifiers).any(); }

}  // namespace velto::app
