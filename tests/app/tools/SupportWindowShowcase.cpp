// Shows the support window in the private test world at one step, with that step's work
// done, for screenshots (docs/screenshots/support-*.png):
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'support_window_showcase escalation
//       [--dark] [--size 500x600] [--scroll-end] & sleep 3; import -window root shot.png'
#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/model/Scheduler.hpp"
#include "app/views/SupportWindow.hpp"
#include "support/SupportWindowWorld.hpp"

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xee, 0xee, 0xee);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return palette;
}

}  // namespace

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
    if (dark) QApplication::setPalette(darkPalette());

    using namespace velto::app;
    EventLoopScheduler scheduler;
    testing::SupportWindowWorld world(scheduler);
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
        model.setCaseErrorText("Failed to load prompts: Invalid front matter in notes.velto.md");
        model.setCaseSteps("1. Open the palette\n2. Choose Share\n3. Pick a tribe");
        model.generateCasefilePreview();
        // A save into a folder that is not there: the status shows as a warning.
        model.setCaseWorkspacePath((world.harness.dir / "missing").string());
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
