#pragma once

// What every window and sheet is built with: the one application state, the provider
// settings and the GitHub and sharing state it owns, and the request plumbing between
// windows. The application owns all of it for the life of the process.

namespace velto::app {

class AppState;
class GitHubSharingState;
class NotificationCenter;
class ProviderSettingsState;
class Scheduler;
class UserActivityCenter;

struct AppContext {
    // The provider settings and the sharing state are the ones `state` owns.
    AppContext(AppState& state, NotificationCenter& notifications, Scheduler& scheduler,
               UserActivityCenter* activities = nullptr);

    AppState& state;
    ProviderSettingsState& providerSettings;
    GitHubSharingState& sharing;
    NotificationCenter& notifications;
    Scheduler& scheduler;
    // The desktop's current activity (a successful run makes its activity current); the
    // application always sets it, tests that don't run prompts may leave it out.
    UserActivityCenter* activities = nullptr;
};

}  // namespace velto::app
