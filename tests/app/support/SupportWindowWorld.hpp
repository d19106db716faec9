#pragma once

// What a support window is built with, in the private world of SupportHarness: an
// application state on a workspace holding one Promptfile (no keyring, no taskbar, no
// default prompts, loads that find nothing), the notification center and the scheduler.

#include <filesystem>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "support/SupportHarness.hpp"

class QGroupBox;
class QPushButton;
class QWidget;

namespace velto::app::testing {

class SupportWindowWorld {
public:
    // `scheduler` runs the state's queued work and the notifications' later turns; it must
    // outlive the world.
    explicit SupportWindowWorld(Scheduler& scheduler);

    SupportHarness harness;
    std::filesystem::path workspace;
    NotificationCenter notifications;
    AppState state;
    AppContext context;
};

// The first push button with this title in `window`, in the order the window made them;
// null when there is none.
QPushButton* buttonTitled(const QWidget& window, const char* title);
// The section (group box) with this title in `window`; null when there is none.
QGroupBox* sectionTitled(const QWidget& window, const char* title);

}  // namespace velto::app::testing
