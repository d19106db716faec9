// Shows the palette in one of its states and captures it with ImageMagick's `import`, for
// looking at the window as a person sees it (run under xvfb-run):
//   app_palette_preview --state list|no-results|error|badges [--dark] [--minimum] [--type TEXT]
//                       [--home DIR] --output FILE.png
// Every state loads a copy of the default prompts (into DIR/Documents/Velto with --home, see
// ShowcaseHome.hpp); badges adds prompts with badges and more tags than a row shows. Text
// given with --type is typed into the search field, which offers its suggestions in a row
// inside the window. The picture holds the window with its frame, if a window manager
// draws one. Exit status 0 when the picture was written, 1 otherwise, 2 on a wrong command line.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/FakeServices.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempDir.hpp"
#include "support/DarkPalette.hpp"
#include "ShowcaseHome.hpp"

namespace fs = std::filesystem;
using namespace velto::app;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string state = "list";
    std::string output;
    bool dark = false;
    bool minimum = false;  // the smallest size the window takes
    QString typed;         // typed into the search field, suggestions and all
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--state" && i + 1 < argc) {
            state = argv[++i];
        } else if (argument == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (argument == "--dark") {
            dark = true;
        } else if (argument == "--type" && i + 1 < argc) {
            typed = QString::fromUtf8(argv[++i]);
        } else if (argument == "--home" && i + 1 < argc) {
            ++i;  // read by showcase::homeArgument
        } else if (argument == "--minimum") {
            minimum = true;
        } else {
            std::cerr << "unknown argument " << argument << "\n";
            return 2;
        }
    }
    if (output.empty() || (state != "list" && state != "no-results" && state != "error" && state != "badges")) return 2;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    velto::testing::TempDir config;
    velto::testing::TempDir temporaryWorkspace;
    const auto home = showcase::homeArgument(argc, argv);
    const fs::path workspace = home ? showcase::defaultWorkspace(*home) : temporaryWorkspace.path();
    fs::copy(VELTO_SOURCE_PROMPTS, workspace, fs::copy_options::recursive | fs::copy_options::skip_existing);
    config.write("com.velto.app.json", R"({"velto.workspacePath": ")" + workspace.string() + R"("})");
    testing::ManualScheduler scheduler;
    NotificationCenter notifications(scheduler);
    testing::FakeServices services;
    AppStateDependencies dependencies{.services = services.services(),
                                      .secrets = std::make_shared<testing::FakeSecretStore>(),
                                      .preferences = AppPreferences(config.path()),
                                      .scheduler = scheduler,
                                      .taskbar = nullptr};
    if (state == "error") {
        dependencies.loadWorkspace = [](const std::string& path) {
            PromptLoad load;
            load.error = "The file \"" + path + "/broken.velto.md\" couldn’t be parsed: front matter is missing.";
            return load;
        };
    }
    if (state == "badges") {
        velto::testing::writeFile(workspace / "starter.velto.md", "---\nid: \"00000000-0000-4000-8000-000000000001\"\npromptfile: 1\n"
                                            "pulse_mode: \"Shipping\"\npulse_vibe: \"calm\"\ntitle: \"A starter prompt\"\n"
                                            "tags: [\" Default \", \"writing\", \"email\", \"sales\", \"outreach\"]\n---\nHello\n");
        velto::testing::writeFile(workspace / "teaser.velto.md", "---\nid: \"00000000-0000-4000-8000-000000000002\"\npromptfile: 1\n"
                                           "pulse_mode: \"Creative\"\npulse_vibe: \"Big teaser energy\"\n"
                                           "title: \"A first look\"\ninputs:\n  topic:\n    type: string\n---\n{{topic}}\n");
    }
    AppState appState(std::move(dependencies));
    QFuture<void> load = appState.loadPrompts();
    if (!QTest::qWaitFor([&] { return load.isFinished(); }, 20000)) return 1;

    AppContext context{appState, notifications, scheduler};
    auto* window = new PaletteWindow(context);
    window->move(40, 40);
    if (minimum) window->resize(window->minimumSize());
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    if (state == "no-results") QTest::keyClicks(window->searchField(), "zzz");
    if (state == "list") window->model().moveSelection(+1);
    if (!typed.isEmpty()) QTest::keyClicks(window->searchField(), typed);
    window->model().setHoveredPromptId(window->model().shownCount() > 3 ? std::optional(window->model().shownId(3))
                                                                        : std::nullopt);
    QTest::qWait(300);

    const bool written = showcase::captureFramed(*window, output);
    delete window;
    return written ? 0 : 1;
}
