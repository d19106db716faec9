// Shows the Settings window in a private world at one tab, for screenshots
// (docs/screenshots/settings-*.png):
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'settings_showcase sharing [--dark]
//       [--connected] [--keyring-refuses] [--install-failed] [--hot-key-taken] [--expanded]
//       [--scroll-end] [--home DIR] & sleep 3;
//       import -window root shot.png'
// or, on any platform (offscreen too), a picture of the window alone:
//   settings_showcase aboutAdvanced --expanded --grab shot.png
// Tabs: ai, workspace, sharing, aboutAdvanced. The workspace holds the default prompts, in
// DIR/Documents/Velto with --home (see ShowcaseHome.hpp).
#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/model/Scheduler.hpp"
#include "app/views/settings/DisclosureGroup.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "support/SettingsWorld.hpp"
#include "support/DarkPalette.hpp"
#include "ShowcaseHome.hpp"

namespace {

bool flag(int argc, char** argv, const char* name) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string tab = argc > 1 ? argv[1] : "ai";
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (flag(argc, argv, "--dark")) QApplication::setPalette(velto::app::testing::darkPalette());

    using namespace velto::app;
    EventLoopScheduler scheduler;
    testing::SettingsWorld world(scheduler, R"("velto.openaiModel": "my-finetune", "velto.provider": "auto")");
    AppState& state = *world.state;
    const auto home = showcase::homeArgument(argc, argv);
    const std::filesystem::path workspace = home ? showcase::defaultWorkspace(*home) : world.workspace.path();
    std::filesystem::copy(VELTO_SOURCE_PROMPTS, workspace,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    state.setWorkspace(workspace.string());  // loads the prompts, which the About tab counts
    state.providerSettings().setOpenAIKey("sk-live-0123456789");
    state.setDefaultPromptInstallStatus(flag(argc, argv, "--install-failed")
                                            ? "Install failed: bundled default prompts not found."
                                            : "Installed 13, skipped 0, overwritten 0.");
    if (flag(argc, argv, "--keyring-refuses")) {
        world.secrets->failWith = 2;
        world.secrets->failDetail = "The collection is locked";
        state.providerSettings().setAnthropicKey("sk-ant-1");
        state.providerSettings().saveAnthropicKey();
        state.sharing().setGithubToken("ghp_0123");
        state.sharing().saveGitHubToken();
    }
    if (flag(argc, argv, "--connected")) {
        state.sharing().setIsGitHubConnected(true);
        state.sharing().setGithubUsername("octo-velto");
    }
    if (flag(argc, argv, "--hot-key-taken")) state.setHotKeyStatus(HotKeyStatus::takenByAnotherProgram);
    if (const auto chosen = settingsTab(tab)) state.setSettingsTabSelection(*chosen);

    SettingsWindow window(*world.context);
    window.move(0, 0);
    window.show();
    if (flag(argc, argv, "--expanded")) {
        for (auto* group : window.findChildren<DisclosureGroup*>()) group->setExpanded(true);
    }
    if (flag(argc, argv, "--scroll-end")) {
        QTimer::singleShot(1000, &window, [&window] {
            for (auto* scroll : window.findChildren<QScrollArea*>()) {
                if (scroll->isVisible()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            }
        });
    }
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--grab") != 0) continue;
        const QString path = QString::fromLocal8Bit(argv[i + 1]);
        QTimer::singleShot(1500, &window, [&window, path] {
            window.grab().save(path);
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
