// Shows one of the sharing views in the private test world, with GitHub answered by a
// loopback server, for screenshots (docs/screenshots/share-menu.png, gist-list.png,
// tribe-share.png):
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'sharing_showcase menu|gists|tribe
//       [--dark] & sleep 3; import -window root shot.png'
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <string>

#include "app/views/sharing/GistListSheet.hpp"
#include "app/views/sharing/ShareMenuButton.hpp"
#include "app/views/sharing/TribeShareSheet.hpp"
#include "support/DarkPalette.hpp"
#include "support/SharingWorld.hpp"

namespace {

using namespace velto::app;
using velto::testing::ScriptedReply;

// The release-notes prompt that ships, and an answer it gave.
constexpr const char* releaseNotesGoal = "Turn a raw list of changes into release notes that readers can scan in a minute.";
constexpr const char* releaseOutput =
    "# Velto 2.4.0\n\n14 March 2025\n\nFind the right prompt faster, on workspaces of any size.\n\n"
    "## New\n- Search your prompts by tag.\n";

// A window standing in for the one that hosts the view: the run sheet or Settings. Without a
// window manager nothing frames the sheet, so the host is painted a shade darker.
class HostWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().color(QPalette::Window).darker(115));
    }
};

QWidget* hostWindow(const QString& title, QSize size) {
    auto* window = new HostWindow;
    window->setWindowTitle(title);
    window->move(0, 0);
    window->resize(size);
    return window;
}

void showMenu(testing::SharingWorld& world) {
    QWidget* window = hostWindow(QStringLiteral("Release notes"), QSize(640, 420));
    auto* layout = new QVBoxLayout(window);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(new QLabel(QStringLiteral("<b>Release notes</b>")));
    toolbar->addStretch(1);
    auto* button = new ShareMenuButton(world.context, window);
    button->setPrompt(world.writePrompt({.title = "Release notes", .goal = releaseNotesGoal, .file = "release-notes.velto.md"}));
    button->setOutput(releaseOutput);
    toolbar->addWidget(button);
    layout->addLayout(toolbar);
    auto* output = new QPlainTextEdit(QString::fromUtf8(releaseOutput));
    layout->addWidget(output, 1);
    window->show();

    QTimer::singleShot(400, button, [button] {
        // The submenu opens once the menu is up.
        QTimer::singleShot(300, button, [button] {
            QMenu* menu = button->menu();
            menu->setActiveAction(button->gistMenu()->menuAction());
            QTest::keyClick(menu, Qt::Key_Right);
        });
        button->showMenu();
    });
}

void showGists(testing::SharingWorld& world, const std::string& state) {
    if (state == "error") {
        world.server.enqueue(ScriptedReply::json(404, "{}"));
    } else if (state == "empty") {
        world.server.enqueue(ScriptedReply::json(200, "[" + testing::gistJson("n0", "notes.md") + "]"));
    }
    world.server.enqueue(ScriptedReply::json(
        200, "[" +
                 testing::gistJson("a1", "release-notes.velto.md", true,
                                   std::string("Velto prompt: Release notes \u2014 ") + releaseNotesGoal, "2024-03-05T10:20:30Z") +
                 "," + testing::gistJson("n0", "notes.md") + "," +
                 testing::gistJson("b2", "decision-memo.velto.md", false, "Velto prompt: Decision memo",
                                   "2024-02-11T08:00:00Z") +
                 "," +
                 testing::gistJson("c3", "00-velto-tribe-marketing.md", false, std::nullopt, "2023-12-24T18:45:00Z") +
                 "," + testing::gistJson("d4", "name-brainstorm.velto.md", true) + "]"));
    QWidget* settings = hostWindow(QStringLiteral("Settings"), QSize(700, 560));
    settings->show();
    auto* sheet = new GistListSheet(world.context, settings);
    sheet->open();
    if (state == "deleting") {
        QTimer::singleShot(500, sheet, [&world, sheet] {
            world.server.enqueue(testing::slowJson(204, "", std::chrono::seconds(30)));
            sheet->model().requestDelete(sheet->model().gists().front());
            sheet->model().confirmDelete();
        });
    }
}

void showTribe(testing::SharingWorld& world, const std::string& state) {
    if (state != "empty") world.loadPrompts({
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
    QWidget* settings = hostWindow(QStringLiteral("Settings"), QSize(700, 600));
    settings->show();
    auto* sheet = new TribeShareSheet(world.context, settings);
    sheet->model().setSelectedTribe("Marketing");
    sheet->open();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string view = argc > 1 ? argv[1] : "menu";
    bool dark = false;
    for (int i = 2; i < argc; ++i) dark = dark || std::strcmp(argv[i], "--dark") == 0;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark) QApplication::setPalette(velto::app::testing::darkPalette());

    testing::SharingWorld world;
    // "gists-error", "gists-empty", "gists-deleting" and "tribe-empty" show the other states.
    const std::string state = view.find('-') == std::string::npos ? std::string() : view.substr(view.find('-') + 1);
    if (view.starts_with("gists")) {
        showGists(world, state);
    } else if (view.starts_with("tribe")) {
        showTribe(world, state);
    } else {
        showMenu(world);
    }
    return QApplication::exec();
}
