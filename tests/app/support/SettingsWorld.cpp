/*
 * Sets up a Settings test world. It writes the preferences file into a temporary config folder,
 * then builds an AppState over it, a keyring, and a GitHubService answering from scripted replies.
 * Finally it wraps the state in an AppContext. editPreferences rewrites the file as a hand edit
 * would, and preferencesText reads it back.
 */
#include "support/SettingsWorld.hpp"

#include <filesystem>
#include <utility>

namespace velto::app::testing {

SettingsWorld::SettingsWorld(Scheduler& scheduler, std::string_view preferences,
                             std::shared_ptr<FakeSecretStore> keyring,
                             std::optional<std::chrono::milliseconds> settingsFileQuietPeriod)
    : secrets(keyring ? std::move(keyring) : std::make_shared<FakeSecretStore>()),
      gitHub(std::make_shared<GitHubService>(secrets, "http://127.0.0.1:9", gitHubReplies)),
      notifications(scheduler) {
    // The file must exist before the state is built, since the state reads its preferences when it
    // starts.
    editPreferences(preferences);
    state = std::make_unique<AppState>(AppStateDependencies{.services = services.services(),
                                                            .secrets = secrets,
                                                            .preferences = AppPreferences(config.path()),
                                                            .scheduler = scheduler,
                                                            .taskbar = nullptr,
                                                            .defaultPromptsFolders = {},
                                                            .gitHub = gitHub,
                                                            .settingsFileQuietPeriod = settingsFileQuietPeriod});
    // The context refers to `*state`, so it is built only after the state exists.
    context = std::make_unique<AppContext>(AppContext{*state, notifications, scheduler});
}

void SettingsWorld::editPreferences(std::string_view preferences) const {
    // For preferences "\"velto.x\": 1", this writes {"velto.workspacePath": "<workspace>",
    // "velto.x": 1}. With empty preferences, only the workspace member is written.
    std::string json = R"({"velto.workspacePath": ")" + workspace.path().string() + "\"";
    if (!preferences.empty()) json += ", " + std::string(preferences);
    config.write("com.velto.app.json", json + "}");
}

std::string SettingsWorld::preferencesText() const {
    const auto file = config / "com.velto.app.json";
    // Returns an empty string when there is no file, rather than failing on the read.
    return std::filesystem::exists(file) ? config.read("com.velto.app.json") : std::string();
}

}  // namespace velto::app::testing
