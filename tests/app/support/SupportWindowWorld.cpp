/*
 * Builds the state a support window needs on top of a SupportHarness, and finds a window's buttons
 * and sections by their titles. The harness is made first and creates the workspace; the
 * preferences naming that workspace are stored before the AppState is built from them.
 */
#include "support/SupportWindowWorld.hpp"

#include <QGroupBox>
#include <QPushButton>

#include <memory>

#include "support/FakeSecretStore.hpp"

namespace velto::app::testing {

namespace {

AppStateDependencies dependencies(const SupportHarness& harness, const std::filesystem::path& workspace,
                                  Scheduler& scheduler) {
    const std::filesystem::path preferences = harness.dir / "preferences";
    // Stored before the AppPreferences in the dependencies is made, so the state finds this
    // workspace on its first read.
    AppPreferences(preferences).store().set(prefkey::workspacePath, workspace.string());
    return AppStateDependencies{.services = harness.fakes.services(),
                                .secrets = std::make_shared<FakeSecretStore>(),
                                .preferences = AppPreferences(preferences),
                                .scheduler = scheduler,
                                .taskbar = nullptr,
                                .defaultPromptsFolders = {},
                                .loadWorkspace = [](const std::string&) { return PromptLoad{}; }};
}

}  // namespace

// Members are built in declaration order: harness, then the workspace it makes, then
// notifications, state and context. Each initializer uses only members that already exist.
SupportWindowWorld::SupportWindowWorld(Scheduler& scheduler)
    : workspace(harness.makeWorkspace()),
      notifications(scheduler),
      state(dependencies(harness, workspace, scheduler)),
      context{state, notifications, scheduler} {}

QPushButton* buttonTitled(const QWidget& window, const char* title) {
    // Compares the whole text, so a button whose text holds a mnemonic "&" must be looked up with
    // it.
    for (QPushButton* each : window.findChildren<QPushButton*>()) {
        if (each->text() == QString::fromUtf8(title)) return each;
    }
    return nullptr;
}

QGroupBox* sectionTitled(const QWidget& window, const char* title) {
    // Returns the first match when several sections share a title.
    for (QGroupBox* each : window.findChildren<QGroupBox*>()) {
        if (each->title() == QString::fromUtf8(title)) return each;
    }
    return nullptr;
}

}  // namespace velto::app::testing
