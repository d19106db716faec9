#pragma once

// What every window and sheet is built with: the one application state and the request
// plumbing between windows. The application owns all of it for the life of the process.

namespace velto::app {

class AppState;
class NotificationCenter;
class Scheduler;

struct AppContext {
    AppState& state;
    NotificationCenter& notifications;
    Scheduler& scheduler;
};

}  // namespace velto::app
