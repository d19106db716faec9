// The palette's line about the settings file: one the start could not read, in words that fit,
// with the name the old file was kept under, the whole of it in the tooltip; one damaged
// while the application runs, beside a save it made fail, each on its own line.

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "app/model/Notifications.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "app/views/palette/WarningBanner.hpp"
#include "support/AppStateHarness.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

namespace fs = std::filesystem;

TEST(PaletteSettingsLine, ADamagedFileIsSaidInWordsThatFitWithTheNameOfTheKeptCopy) {
    velto::testing::TempDir temp;
    velto::testing::ScopedEnvironment environment;
    environment.set("VELTO_WORKSPACE", (temp / "Default").string());
    testing::AppStateHarness harness;
    harness.storePreferences(R"({"velto.provider": "ollama", "velto.showDockIcon": tr)");
    auto state = harness.makeState();
    std::string kept;
    for (const auto& entry : fs::directory_iterator(harness.config.path())) {
        if (entry.path().filename() != "com.velto.app.json") kept = entry.path().filename().string();
    }
    ASSERT_TRUE(kept.starts_with("com.velto.app.damaged-")) << kept;
    ASSERT_TRUE(state->settingsFileProblem());

    NotificationCenter notifications{harness.scheduler};
    AppContext context{*state, notifications, harness.scheduler};
    QPointer<PaletteWindow> window = new PaletteWindow(context);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    palette::WarningBanner* line = window->loadErrorLine();
    ASSERT_TRUE(line->isVisible());

    for (const int width : {window->minimumWidth(), 600}) {
        window->resize(width, window->height());
        QTest::qWait(0);
        const QString shown = line->shownLines(line->width()).join(QLatin1Char(' '));
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Settings could not be read")));
        EXPECT_TRUE(shown.endsWith(QString::fromStdString(kept))) << "the kept copy's name is cut at " << width;
        EXPECT_LE(line->shownLines(line->width()).size(), 2);
        // Every line it shows has room in the window.
        EXPECT_GE(line->height(), static_cast<int>(line->shownLines(line->width()).size()) * line->fontMetrics().height());
    }
    // The whole reason, with the folder, is in the tooltip.
    const std::string tip = line->toolTip().toStdString();
    EXPECT_NE(tip.find((harness.config / "com.velto.app.json").string() + "' is damaged: parse error at line 1"),
              std::string::npos)
        << tip;
    EXPECT_NE(tip.find("It was kept as '" + kept + "' beside it"), std::string::npos) << tip;
    delete window.data();
}

// Two lines of the application's own are shown as two, not as one with an escape between
// them; a line break of the file's path stays an escape inside its line.
TEST(PaletteSettingsLine, AFileDamagedWhileRunningAndTheSaveItMadeFailAreTwoLines) {
    velto::testing::TempDir workspace;
    testing::AppStateHarness harness;
    harness.storeWorkspace(workspace.path());
    auto state = harness.makeState();
    harness.storePreferences(R"({"velto.provider": )");
    state->providerSettings().setProviderSelection(LLMProviderSelection::ollama);
    state->providerSettings().saveProviderSelection();

    NotificationCenter notifications{harness.scheduler};
    AppContext context{*state, notifications, harness.scheduler};
    // The palette reads the file as it opens.
    QPointer<PaletteWindow> window = new PaletteWindow(context);
    ASSERT_EQ(state->settingsErrorLines().size(), 2u);
    window->resize(600, window->height());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    palette::WarningBanner* line = window->loadErrorLine();
    ASSERT_TRUE(line->isVisible());
    const QStringList shown = line->shownLines(line->width());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("Settings could not be read; using those last read, saving none"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Could not save velto.provider: The settings file"))) << shown[1].toStdString();
    EXPECT_FALSE(shown.join(QString()).contains(QStringLiteral("\\n"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_GE(line->height(), 2 * line->fontMetrics().height());
    delete window.data();

    // A path's own line break is no line of the notice.
    line = new palette::WarningBanner(nullptr);
    line->resize(2000, 40);
    line->setLines({QStringLiteral("Could not open /a\nb.")});
    EXPECT_EQ(line->shownLines(line->width()), QStringList{QStringLiteral("Could not open /a\\nb.")});
    delete line;
}

}  // namespace
}  // namespace velto::app
