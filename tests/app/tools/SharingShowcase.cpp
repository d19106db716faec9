// Shows one of the sharing views where a person meets it, for screenshots
// (docs/screenshots/share-menu.png, gist-list.png, tribe-share.png): the share menu of the
// run sheet (the release-notes prompt that ships, after a run), or the gist list or tribe
// share sheet opened from the Sharing tab of the Settings window, with GitHub answered by a
// loopback server. Run it under a window manager (tests/app/tools/screenshots does):
//   sharing_showcase menu|gists|tribe [--dark] [--home DIR]
// "gists-error", "gists-empty", "gists-deleting" and "tribe-empty" show the other states.
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/model/SheetContexts.hpp"
#include "app/views/run/RunSheet.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/ShareMenuButton.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "support/DarkPalette.hpp"
#include "support/SharingWorld.hpp"
#include "support/SheetFixture.hpp"
#include "veltokit/VeltoKit.hpp"
#include "ShowcaseHome.hpp"

namespace {

using namespace velto;
using namespace velto::app;
using velto::testing::ScriptedReply;

constexpr const char* releaseNotesGoal = "Turn a raw list of changes into release notes that readers can scan in a minute.";
constexpr const char* releaseOutput =
    "# Velto 2.4.0\n\n14 March 2025\n\nFind the right prompt faster, on workspaces of any size.\n\n"
    "## New\n- Search your prompts by tag.\n\n"
    "## Improved\n- Large workspaces are indexed three times faster.\n\n"
    "## Fixed\n- A Promptfile with an empty title no longer crashes Velto.\n";

int fail(const char* what) {
    std::cerr << "sharing_showcase: " << what << "\n";
    return 1;
}

// The run sheet of the release-notes prompt that ships, after a run, with its share menu
// open at the gist submenu.
int showMenu(app::testing::SheetFixture& fixture, AppContext& context, int argc, char** argv) {
    // Connected to GitHub, so that the gist submenu offers its gists.
    fixture.state->sharing().setGithubToken("ghp_sharing");
    fixture.state->sharing().setIsGitHubConnected(true);
    fixture.provider->setFallback([](const std::vector<LLMMessage>&, const LLMRequestOptions&) {
        return LLMResponse{releaseOutput, "fake-model", std::nullopt};
    });
    PromptDocument prompt = VeltoKit::parse(VELTO_SOURCE_PROMPTS "/release-notes.velto.md");
    if (const auto home = showcase::homeArgument(argc, argv)) {
        prompt.filePath = (showcase::defaultWorkspace(*home) / "release-notes.velto.md").string();
    }
    RunSheetContext modelContext = runSheetContext(context);
    modelContext.providerFactory = [&fixture](const ProviderSettings&) { return fixture.fakeModel(); };
    auto* run = new RunSheet(context, std::move(prompt), std::move(modelContext));
    run->open();
    if (!QTest::qWaitForWindowExposed(run)) return fail("the run sheet did not show");
    run->model().setInput("product", "Velto");
    run->model().setInput("version", "2.4.0");
    run->model().setInput("release_date", "14 March 2025");
    run->model().setInput("changes",
                          "feat: search prompts by tag\nfix: crash when a Promptfile has an empty title\n"
                          "perf: index rebuild 3x faster on large workspaces\nchore: bump libyaml");
    run->model().runPrompt();
    if (!QTest::qWaitFor([run] { return !run->model().isRunning(); }, 10000)) return fail("the run did not end");

    auto* button = run->findChild<ShareMenuButton*>(QStringLiteral("shareMenu"));
    if (!button) return fail("the run sheet has no share menu");
    QTimer::singleShot(400, button, [button] {
        // The submenu opens once the menu is up.
        QTimer::singleShot(300, button, [button] {
            QMenu* menu = button->menu();
            menu->setActiveAction(button->gistMenu()->menuAction());
            QTest::keyClick(menu, Qt::Key_Right);
        });
        button->showMenu();
    });
    return 0;
}

void queueGists(app::testing::SharingWorld& world, const std::string& state) {
    if (state == "error") {
        world.server.enqueue(ScriptedReply::json(404, "{}"));
    } else if (state == "empty") {
        world.server.enqueue(ScriptedReply::json(200, "[" + app::testing::gistJson("n0", "notes.md") + "]"));
    }
    world.server.enqueue(ScriptedReply::json(
        200, "[" +
                 app::testing::gistJson("a1", "release-notes.velto.md", true,
                                   std::string("Velto prompt: Release notes \u2014 ") + releaseNotesGoal, "2024-03-05T10:20:30Z") +
                 "," + app::testing::gistJson("n0", "notes.md") + "," +
                 app::testing::gistJson("b2", "decision-memo.velto.md", false, "Velto prompt: Decision memo",
                                   "2024-02-11T08:00:00Z") +
                 "," +
                 app::testing::gistJson("c3", "00-velto-tribe-marketing.md", false, std::nullopt, "2023-12-24T18:45:00Z") +
                 "," + app::testing::gistJson("d4", "name-brainstorm.velto.md", true) + "]"));
}

void loadTribes(app::testing::SharingWorld& world) {
    world.loadPrompts({
        {.title = "Launch announcement",
         .goal = "Announce a product or feature in the voice of a channel, led by the customer's benefit.",
         .tribe = "Marketing", .file = "launch-announcement.velto.md"},
        {.title = "Name brainstorm",
         .goal = "Generate a shortlist of names for a product, feature, project or team, with the reasoning behind each.",
         .tribe = "Marketing", .file = "name-brainstorm.velto.md"},
        {.title = "Redact personal data",
         .goal = "Replace personal data in a text with typed markers before it is shared, logged or sent elsewhere.",
         .tribe = "Marketing", .confidentiality = "medium", .file = "redact-personal-data.velto.md"},
        {.title = "Customer support reply", .tribe = "Support", .file = "support-reply.velto.md"},
    });
}

// The Settings window at its Sharing tab, connected to GitHub, with the gist list or the
// tribe share sheet opened by its button.
int showFromSettings(app::testing::SharingWorld& world, const std::string& view, const std::string& state) {
    // The world's clock is advanced by hand; here it follows the event loop.
    auto* clock = new QTimer(&world.state);
    QObject::connect(clock, &QTimer::timeout, [&world] { world.scheduler.advance(std::chrono::milliseconds(20)); });
    clock->start(20);
    world.state.sharing().setGithubUsername("octo-velto");
    const bool gists = view == "gists";
    if (gists) queueGists(world, state);
    world.state.setSettingsTabSelection(SettingsTab::sharing);

    auto* window = new SettingsWindow(world.context);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return fail("Settings did not show");
    // The prompts come after the state's first load of the (empty) workspace, which would
    // drop them; with tribes among them the Share Tribe button is live.
    QTest::qWait(300);
    loadTribes(world);
    auto* button = window->findChild<QAbstractButton*>(gists ? QStringLiteral("viewMyGists") : QStringLiteral("shareTribe"));
    if (!button || !button->isEnabled()) return fail("the Sharing tab's button is missing or off");
    button->click();
    if (gists && state == "deleting") {
        auto* sheet = qobject_cast<GistListSheet*>(window->sharingSheet());
        if (!sheet) return fail("the sheet did not open");
        QTimer::singleShot(500, sheet, [&world, sheet] {
            world.server.enqueue(app::testing::slowJson(204, "", std::chrono::seconds(30)));
            sheet->model().requestDelete(sheet->model().gists().front());
            sheet->model().confirmDelete();
        });
    } else if (!gists) {
        auto* sheet = qobject_cast<TribeShareSheet*>(window->sharingSheet());
        if (!sheet) return fail("the sheet did not open");
        sheet->model().setSelectedTribe("Marketing");
        // Tribes gone while the sheet is open: a reload of a workspace without them.
        if (state == "empty") world.state.setPrompts({});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string view = argc > 1 ? argv[1] : "menu";
    bool dark = false;
    for (int i = 2; i < argc; ++i) dark = dark || std::strcmp(argv[i], "--dark") == 0;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    const auto dash = view.find('-');
    const std::string base = view.substr(0, dash);
    const std::string state = dash == std::string::npos ? std::string() : view.substr(dash + 1);
    if (base != "menu" && base != "gists" && base != "tribe") return 2;
    // Only one of the two worlds is made: each sets up its own application state.
    std::optional<app::testing::SheetFixture> fixture;
    std::optional<AppContext> sheetContext;
    std::optional<app::testing::SharingWorld> world;
    int status = 0;
    if (base == "menu") {
        fixture.emplace();
        sheetContext.emplace(fixture->context());
        status = showMenu(*fixture, *sheetContext, argc, argv);
    } else {
        world.emplace();
        status = showFromSettings(*world, base, state);
    }
    if (status == 0) status = QApplication::exec();
    // The windows go before the worlds they show.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
    for (const QPointer<QWidget>& window : windows) {
        if (window && !window->parentWidget()) delete window.data();
    }
    return status;
}
