// Ctrl+E in the palette with the desktop's real opener (xdg-open, inside run-in-session)
// whose text handler fails only after a while, as xdg-open itself does when it has to look
// through every fallback before it gives up: the failure comes after the opener's grace and
// still shows on the palette's line.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "app/platform/LinuxServices.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "app/views/palette/WarningBanner.hpp"
#include "support/AppStateHarness.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::testing::ScopedEnvironment;
using velto::testing::TempDir;

TEST(LateOpenerSession, AnEditorThatFailsAfterTheGraceIsSaidOnThePalettesLine) {
    TempDir root;
    // The text handler xdg-open finds: it fails after a second, well past the grace.
    const fs::path editor = root.write("editor", "#!/bin/sh\necho \"$@\" >> \"" + (root / "log").string() +
                                                     "\"\nsleep 1\nexit 1\n");
    fs::permissions(editor, fs::perms::owner_all);
    root.write("data/applications/velto-test-editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Test editor\nExec=" + editor.string() +
                   " %f\nMimeType=text/markdown;text/plain;\n");
    root.write("config/mimeapps.list", "[Default Applications]\ntext/markdown=velto-test-editor.desktop\n"
                                       "text/plain=velto-test-editor.desktop\n");
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (root / "data").string());
    environment.set("XDG_CONFIG_HOME", (root / "config").string());
    const fs::path file = root.write("workspace/launch.velto.md", testing::promptfileText(1, "Launch names"));

    TempDir config;
    config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + (root / "workspace").string() + R"("})");
    testing::ManualScheduler scheduler;
    NotificationCenter notifications{scheduler};
    AppServices services;
    services.fileOpener = std::make_shared<LinuxFileOpener>(QStringLiteral("xdg-open"), 300ms);
    AppState state(AppStateDependencies{.services = services,
                                        .secrets = std::make_shared<testing::FakeSecretStore>(),
                                        .preferences = AppPreferences(config.path()),
                                        .scheduler = scheduler,
                                        .taskbar = nullptr,
                                        .defaultPromptsFolders = {}});
    testing::await(state.loadPrompts());
    ASSERT_EQ(state.prompts().size(), 1u);
    AppContext context(state, notifications, scheduler);
    const auto window = std::make_unique<PaletteWindow>(context);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* line = window->loadErrorLine();

    QTest::keyClick(window->searchField(), Qt::Key_E, Qt::ControlModifier);
    // The handler makes its log before it writes its line in it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(root / "log") && root.read("log").ends_with('\n'); }, 30000))
        << "the handler never ran";
    EXPECT_EQ(root.read("log"), file.string() + "\n");
    EXPECT_FALSE(line->isVisible()) << "said while the handler still runs";
    EXPECT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 60000)) << "xdg-open's failure was never heard";
    EXPECT_EQ(line->text().toStdString(), "Could not open " + file.string() + ".");
}

}  // namespace
}  // namespace velto::app
