#pragma once

// Whether the palette's hot key works: Velto holds it, another program holds it (the desktop
// refused it to Velto), or nothing is held (none asked for, a key without a modifier, or a
// desktop that gives applications no global keys).

namespace velto::app {

enum class HotKeyStatus { notHeld, held, takenByAnotherProgram };

}  // namespace velto::app
