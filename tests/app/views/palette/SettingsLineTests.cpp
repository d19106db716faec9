// The palette's line about a settings file the start could not read: in words that fit, with
// the name the old file was kept under; the whole of it in the tooltip.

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

}  // namespace
}  // namespace velto::app
