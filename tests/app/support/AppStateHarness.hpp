#pragma once

// An AppState for tests: preferences in a temporary folder, an in-memory keyring, recording
// services, a taskbar and a desktop search that record what they were asked, and a clock
// advanced by hand. Nothing queued runs until the test calls `scheduler.runDue()`.

#include <QFuture>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/state/AppState.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"

namespace velto::app::testing {

struct RecordingDesktopSearch final : DesktopSearchIndexing {
    void reindex(const std::vector<PromptDocument>& prompts) override { lists.push_back(prompts); }
    std::vector<std::vector<PromptDocument>> lists;
};

// Runs the event loop until `future` has finished; fails the test when that takes more
// than ten seconds.
void await(const QFuture<void>& future);

// Runs the event loop until every keyring call the state asked for so far has been answered
// and its answer has reached the state.
void awaitKeyring(const AppState& state);

// A valid Promptfile: a fixed id ending in `number`, the title, mode Strategy, and
// `extraFrontMatter` as it stands ("tags: [a, b]\n").
std::string promptfileText(int number, std::string_view title, std::string_view extraFrontMatter = {});

class AppStateHarness {
public:
    AppStateHarness();

    // Replaces the preferences file with this JSON text.
    void storePreferences(std::string_view json) const;
    AppPreferences preferences() const { return AppPreferences(config.path()); }
    // A preferences file that names `path` as the workspace.
    void storeWorkspace(const std::filesystem::path& path) const;

    // A new state over everything above; `loader` replaces the real load (tests that hold
    // a load back).
    std::unique_ptr<AppState> makeState(WorkspaceLoader loader = {});

    velto::testing::TempDir config;
    ManualScheduler scheduler;
    FakeServices services;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<FakeTaskbar> taskbar = std::make_shared<FakeTaskbar>();
    std::shared_ptr<RecordingDesktopSearch> desktopSearch = std::make_shared<RecordingDesktopSearch>();
    // Where the default prompts are looked for; none unless a test adds a folder.
    std::vector<std::filesystem::path> defaultPromptsFolders;
    // Replaces the copy of the default prompts into a new workspace when set.
    WorkspaceSeeder seeder;
    // How long the start's keyring reads wait; none by default, as in every test but one.
    std::chrono::milliseconds keyringReadDelay{0};
    // When set, the state watches the settings file with this quiet period.
    std::optional<std::chrono::milliseconds> settingsFileQuietPeriod;
};

}  // namespace velto::app::testing
