#pragma once

// Whether the application shows up in the taskbar ("Show App in Taskbar"), or lives in the
// tray alone. The windows' side of it belongs to the platform layer; the model only asks.

namespace velto::app {

class TaskbarVisibility {
public:
    virtual ~TaskbarVisibility() = default;
    // Puts the application's windows into the taskbar (`visible`) or takes them out of it,
    // and, when they go in, brings the application to the front. Returns whether the
    // desktop accepted the change; a refusal leaves everything as it was.
    virtual bool apply(bool visible) = 0;
};

}  // namespace velto::app
