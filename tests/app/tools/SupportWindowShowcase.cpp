// Shows the support window in the private test world at one step, with that step's work
// done, for screenshots (docs/screenshots/support-*.png):
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'support_window_showcase escalation
//       [--dark] [--size 500x600] [--scroll-end] [--home DIR] & sleep 3; import -window root shot.png'
// With --home the workspace is DIR/Documents/Velto and the command-line tool sits in
// DIR/.local/bin, as after an install into ~/.local (see ShowcaseHome.hpp).
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/model/Scheduler.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "support/DarkPalette.hpp"
#include "support/SupportWindowWorld.hpp"
#include "ShowcaseHome.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string step = argc > 1 ? argv[1] : "quickFix";
    bool dark = false;
    bool scrollToEnd = false;
    int width = 600;
    int height = 700;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dark") == 0) dark = true;
        if (std::strcmp(argv[i], "--scroll-end") == 0) scrollToEnd = true;
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    using namespace velto::app;
    EventLoopScheduler scheduler;
    testing::SupportWindowWorld world(scheduler);
    const auto home = showcase::homeArgument(argc, argv);
    // Where a save fails: a workspace on a drive that is not plugged in.
    std::string missingFolder = (world.harness.dir / "missing").string();
    if (home) {
        world.harness.environment.set("HOME", home->string());
        world.harness.options.bundledCLIPath = (*home / ".local/bin/velto").string();
        world.harness.options.cliLinkTargetPath = (*home / "bin/velto").string();
        world.state.setWorkspace(showcase::defaultWorkspace(*home).string());
        missingFolder = "/media/" + home->filename().string() + "/Backup/Velto";
    }
    SupportWindow window(world.context, world.harness.options);
    window.move(0, 0);
    window.resize(width, height);
    window.show();

    SupportModel& model = window.model();
    if (step == "quickFix") {
        model.runQuickFix();
    } else if (step == "diagnostics") {
        model.setFlowStep(SupportFlowStep::diagnostics);
        model.setCategory(SupportCategory::data);
        model.setSurface(SupportSurface::cli);
        model.generateSupportPack();
    } else if (step == "escalation") {
        model.setFlowStep(SupportFlowStep::escalation);
        model.setCategory(SupportCategory::sharing);
        model.setIssueSummary("Export & import broken");
        model.setCaseSeverity(CaseSeverity::high);
        model.setCaseErrorText("Failed to load prompts: Invalid front matter in release-notes.velto.md");
        model.setCaseSteps("1. Open the palette\n2. Choose Share\n3. Pick a tribe");
        model.generateCasefilePreview();
        // A save into a folder that is not there: the status shows as a warning.
        model.setCaseWorkspacePath(missingFolder);
        model.saveCasefile();
    }
    if (scrollToEnd) {
        QTimer::singleShot(1000, &window, [&window] {
            QScrollBar* bar = window.findChild<QScrollArea*>()->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
    }
    return QApplication::exec();
}
