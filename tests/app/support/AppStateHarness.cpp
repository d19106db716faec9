/*
 * Helpers for tests that drive AppState. await and awaitKeyring turn asynchronous work into
 * blocking steps by spinning the event loop, promptfileText builds Promptfile text with a numbered
 * id, and AppStateHarness hands its own fields to makeState as the dependencies of a new AppState.
 */
#include "support/AppStateHarness.hpp"

#include <QCoreApplication>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velto::app::testing {

void await(const QFuture<void>& future) {
    // qWaitFor keeps running the event loop until the future finishes or 10000 ms pass, so queued
    // work can still reach the future.
    const bool finished = QTest::qWaitFor([&] { return future.isFinished(); }, 10000);
    EXPECT_TRUE(finished) << "the operation did not finish within ten seconds";
    // The future's continuations and the signals they emit have run; so have posted events.
    QCoreApplication::processEvents();
}

void awaitKeyring(const AppState& state) {
    // Without a keyring there is nothing queued to wait for.
    if (!state.keyring()) return;
    // The answers come back in the order of the calls: this one's comes last.
    auto answered = std::make_shared<QPromise<void>>();
    answered->start();
    state.keyring()->enqueue({}, [answered](SecretStore&) {
        // finish() is posted to the application object, so it only runs from the event loop that
        // await spins.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answered] { answered->finish(); }, Qt::QueuedConnection);
    });
    await(answered->future());
}

std::string promptfileText(int number, std::string_view title, std::string_view extraFrontMatter) {
    const std::string digits = std::to_string(number);
    // The number is zero-padded to 12 digits, so 7 gives id 00000000-0000-4000-8000-000000000007.
    return "---\nid: 00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits + "\ntitle: \"" +
           std::string(title) + "\"\npulse_mode: Strategy\npulse_vibe: focused\n" + std::string(extraFrontMatter) +
           "---\nBody of " + std::string(title) + ".\n";
}

AppStateHarness::AppStateHarness() = default;

void AppStateHarness::storePreferences(std::string_view json) const { config.write("com.velto.app.json", json); }

void AppStateHarness::storeWorkspace(const std::filesystem::path& path) const {
    preferences().store().set(prefkey::workspacePath, path.string());
}

std::unique_ptr<AppState> AppStateHarness::makeState(WorkspaceLoader loader) {
    AppStateDependencies dependencies{.services = services.services(),
                                      .secrets = secrets,
                                      .preferences = preferences(),
                                      .scheduler = scheduler,
                                      .taskbar = taskbar,
                                      .desktopSearch = desktopSearch,
                                      .defaultPromptsFolders = defaultPromptsFolders,
                                      .keyringReadDelay = keyringReadDelay,
                                      .settingsFileQuietPeriod = settingsFileQuietPeriod};
    // An empty loader or seeder leaves the value set by AppStateDependencies itself in place.
    if (loader) dependencies.loadWorkspace = std::move(loader);
    if (seeder) dependencies.seedWorkspace = seeder;
    return std::make_unique<AppState>(std::move(dependencies));
}

}  // namespace velto::app::testing
