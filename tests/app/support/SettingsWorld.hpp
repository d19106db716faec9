#pragma once

// A Settings window's world: an AppState over preferences and a workspace in temporary
// folders, an in-memory keyring, recording desktop services, a GitHub client that answers
// from a script, and the request plumbing every window is built with.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/state/AppState.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/TempDir.hpp"

namespace velto::app::testing {

class SettingsWorld {
public:
    // `preferences`: more members of the preferences file's JSON object ("\"velto.x\": 1"),
    // beside the workspace folder, which is always stored. `keyring`, when given, is the
    // keyring the state reads at its start. With `settingsFileQuietPeriod` the state watches
    // the preferences file.
    explicit SettingsWorld(Scheduler& scheduler, std::string_view preferences = {},
                           std::shared_ptr<FakeSecretStore> keyring = nullptr,
                           std::optional<std::chrono::milliseconds> settingsFileQuietPeriod = std::nullopt);

    // Replaces the preferences file as a hand edit does: `preferences` as above.
    void editPreferences(std::string_view preferences) const;

    // The preferences file as it is now ("" when there is none).
    std::string preferencesText() const;

    velto::testing::TempDir config;
    velto::testing::TempDir workspace;
    FakeServices services;
    std::shared_ptr<FakeSecretStore> secrets;
    std::shared_ptr<velto::testing::FakeHttpClient> gitHubReplies = std::make_shared<velto::testing::FakeHttpClient>();
    std::shared_ptr<GitHubService> gitHub;
    NotificationCenter notifications;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppContext> context;
};

}  // namespace velto::app::testing
