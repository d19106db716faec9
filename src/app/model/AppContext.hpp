#pragma once

// What every window and sheet is built with: the one application state and the request
// plumbing between windows. The application owns all of it for the life of the process.

namespace velto::app {

class AppState;
class NotificationCenter;
class Scheduler;
class UserActivityCenter;

struct AppContext {
    AppState& state;
    NotificationCenter& notifications;
    Scheduler& scheduler;
    // The desktop's current activity (a successful run makes its activity current); the
    // application always sets it, tests that don't run prompts may leave it out.
    UserActivityCenter* activities = nullptr;
};

}  // namespace velto::app
