#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "app/platform/LinuxServices.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;

TEST(WorkspaceFolderPath, IsThePlainDecodedPathWithoutTrailingSlash) {
    struct Case {
        QUrl url;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {QUrl("file:///home/ana/My%20Prompts/"), "/home/ana/My Prompts"},
        {QUrl("file:///home/ana/%C3%9Cbung%20%E6%97%A5%E6%9C%AC"), "/home/ana/Übung 日本"},
        {QUrl::fromLocalFile(QString::fromUtf8("/home/ana/Prompts für alle//")), "/home/ana/Prompts für alle"},
        {QUrl("file:///"), "/"},
        {QUrl("https://example.com/folder"), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workspaceFolderPath(c.url), c.path) << c.url.toString().toStdString();
    }
}

// Answers the folder dialog that selectDirectory() has opened.
void answerFolderDialog(std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no folder dialog";
            return;
        }
        answer(*dialog);
    });
}

// What the selector hears back once the dialog is answered: returned at once, without an
// event loop of its own, and heard once, from the event loop.
std::optional<std::string> selectedFolder(const std::optional<std::string>& startFolder) {
    std::vector<std::optional<std::string>> heard;
    LinuxWorkspaceSelector().selectDirectory(startFolder, [&heard](std::optional<std::string> folder) {
        heard.push_back(std::move(folder));
    });
    EXPECT_TRUE(heard.empty()) << "heard before the dialog was answered";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); })) << "never heard";
    QTest::qWait(20);
    EXPECT_LE(heard.size(), 1u);
    return heard.empty() ? std::nullopt : heard.front();
}

TEST(WorkspaceSelector, AsksForAFolderAndGivesItsPlainPath) {
    velto::testing::TempDir root;
    const auto folder = root.path() / "Mes prompts ü";
    std::filesystem::create_directories(folder);

    answerFolderDialog([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select Velto Workspace Folder");
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        dialog.setDirectory(QString::fromStdString(folder.string() + "/"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(selectedFolder(std::nullopt), folder.string());
}

TEST(WorkspaceSelector, OpensAtTheFolderItIsGiven) {
    velto::testing::TempDir root;
    const auto folder = root.path() / "Current Prompts";
    std::filesystem::create_directories(folder);
    std::string shown;
    answerFolderDialog([&](QFileDialog& dialog) {
        shown = dialog.directory().absolutePath().toStdString();
        dialog.reject();
    });
    EXPECT_EQ(selectedFolder(folder.string()), std::nullopt);
    EXPECT_EQ(shown, folder.string());
}

TEST(WorkspaceSelector, CancelGivesNothing) {
    answerFolderDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(selectedFolder(std::nullopt), std::nullopt);
}

// The window it was asked over is closed, and deleted, while the dialog is open: the dialog
// goes with it and nothing is heard.
TEST(WorkspaceSelector, TheWindowClosedUnderTheDialogTakesItAlong) {
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QPointer<QWidget> watched(window);
    int heard = 0;
    LinuxWorkspaceSelector().selectDirectory(std::nullopt, [&heard](std::optional<std::string>) { ++heard; });
    QPointer<QFileDialog> dialog = window->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull() && dialog.isNull(); }));
    QTest::qWait(20);
    EXPECT_EQ(heard, 0);
}

TEST(ClipboardWriter, ReplacesEverythingTheClipboardHeld) {
    QClipboard* clipboard = QApplication::clipboard();
    auto* before = new QMimeData();
    before->setHtml("<b>old</b>");
    before->setText("old");
    clipboard->setMimeData(before);

    LinuxClipboardWriter writer;
    writer.copy("first");
    writer.copy("zweite Zeile ✓\nline two");
    EXPECT_EQ(clipboard->text(), QString::fromUtf8("zweite Zeile ✓\nline two"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
}

// An opener that writes its arguments to a log, one a line, and ends with `status`.
std::filesystem::path openerScript(const velto::testing::TempDir& root, const std::string& name, int status) {
    const auto script = root.path() / name;
    root.write(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (root.path() / "log").string() + "\"\nexit " +
                         std::to_string(status) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// A line of shell that leaves the script's pid in `pid` whole: the file appears only once
// it holds the number, so a reader that sees it never reads it empty.
std::string writesItsPid(const velto::testing::TempDir& root) {
    const std::string pid = (root.path() / "pid").string();
    return "echo $$ > \"" + pid + ".part\" && mv \"" + pid + ".part\" \"" + pid + "\"\n";
}

// What the opener answered; the answer never comes inside the call that asked.
struct Answer {
    std::optional<bool> opened;
    FileOpening::Opened callback() {
        return [this](bool ok) { opened = ok; };
    }
    bool wait() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return opened.has_value(); }, 10000));
        return opened.value_or(false);
    }
};

// xdg-open's exit status is what tells: 0 opened, anything else (4: no application takes
// it) did not, and so does an opener that cannot be started.
TEST(FileOpener, TellsWhetherTheOpenerOpenedWhatItWasGiven) {
    velto::testing::TempDir root;
    struct Case {
        const char* name;
        std::filesystem::path program;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"exit 0", openerScript(root, "opens", 0), true},
        {"exit 4", openerScript(root, "fails", 4), false},
        {"no such program", root.path() / "missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinuxFileOpener opener(QString::fromStdString(c.program.string()));
        Answer address;
        EXPECT_TRUE(opener.open("https://velto.example/support", address.callback()));
        EXPECT_FALSE(address.opened.has_value());
        EXPECT_EQ(address.wait(), c.opened);
        Answer file;
        opener.openFile("/home/ana/My Prompts/über.prompt.md", file.callback());
        EXPECT_FALSE(file.opened.has_value());
        EXPECT_EQ(file.wait(), c.opened);
    }
    // The address as given; the file as a file address.
    EXPECT_EQ(root.read("log"),
              "https://velto.example/support\nfile:///home/ana/My%20Prompts/%C3%BCber.prompt.md\n"
              "https://velto.example/support\nfile:///home/ana/My%20Prompts/%C3%BCber.prompt.md\n");
}

TEST(FileOpener, RunsNothingForWhatHasNoSchemeOrNoPath) {
    velto::testing::TempDir root;
    LinuxFileOpener opener(QString::fromStdString(openerScript(root, "opens", 0).string()));
    Answer bare;
    // A bare text would reach xdg-open as a path relative to the working folder.
    EXPECT_FALSE(opener.open("support", bare.callback()));
    EXPECT_FALSE(opener.open("", bare.callback()));
    Answer empty;
    opener.openFile("", empty.callback());
    EXPECT_FALSE(empty.wait());
    EXPECT_FALSE(bare.opened.has_value());
    // Without a callback, as the share menu asks.
    EXPECT_TRUE(opener.open("mailto:help@velto.example?subject=Velto%20Support"));
    // Until the opener has written its whole line, and a moment more for anything after it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(root.path() / "log") && root.read("log").ends_with('\n'); }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(root.read("log"), "mailto:help@velto.example?subject=Velto%20Support\n");
}

// Without a desktop opener of its own, xdg-open runs the browser in the foreground and ends
// with it: one still running after the grace has opened something.
TEST(FileOpener, AnOpenerStillRunningAfterTheGraceCountsAsOpened) {
    velto::testing::TempDir root;
    root.write("browser", "#!/bin/sh\n" + writesItsPid(root) + "exec sleep 30\n");
    std::filesystem::permissions(root.path() / "browser", std::filesystem::perms::owner_all);
    LinuxFileOpener opener(QString::fromStdString((root.path() / "browser").string()), 50ms);
    Answer answer;
    opener.open("https://velto.example/", answer.callback());
    EXPECT_TRUE(answer.wait());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(root.path() / "pid"); }, 10000));
    QTest::qWait(50);
    const std::string pid = std::to_string(std::stoi(root.read("pid")));
    ::kill(std::stoi(pid), SIGTERM);
    // The opener's process deletes itself once the browser has ended and been reaped: let it,
    // so that nothing of it is left when the tests end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists("/proc/" + pid); }, 10000));
    QTest::qWait(100);
}

// An opener still running at the grace counts as opened but is watched on: xdg-open may take
// seconds to find that no application takes the file. One that then fails or dies is heard
// as not opened after all; one that then ends well is heard once. One that fails only after
// the time a failure can still be about opening is the application it started (an editor in
// a terminal, closed): that end is not heard.
TEST(FileOpener, AnOpenerThatFailsAfterTheGraceIsHeardAsNotOpenedAfterAll) {
    struct Case {
        const char* name;
        const char* end;
        bool afterLastFailure;
        std::vector<bool> heard;
    };
    const std::vector<Case> cases = {
        {"exit 1", "exit 1", false, {true, false}},
        {"killed", "kill -KILL $$", false, {true, false}},
        {"exit 0", "exit 0", false, {true}},
        {"exit 1 after the last failure", "exit 1", true, {true}},
        {"killed after the last failure", "kill -KILL $$", true, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velto::testing::TempDir root;
        // It ends when the test says so, once the grace has passed.
        // It gives up waiting after a while: left running, it would hold the test's output open.
        root.write("opener", "#!/bin/sh\n" + writesItsPid(root) + "n=0\nwhile [ ! -e \"" +
                                 (root.path() / "go").string() +
                                 "\" ] && [ $n -lt 1000 ]; do sleep 0.02; n=$((n+1)); done\n" + c.end + "\n");
        std::filesystem::permissions(root.path() / "opener", std::filesystem::perms::owner_all);
        // Long enough not to pass before a busy machine has ended the opener, unless waited for.
        const auto lastFailure = c.afterLastFailure ? 200ms : 30s;
        LinuxFileOpener opener(QString::fromStdString((root.path() / "opener").string()), 50ms, lastFailure);
        QElapsedTimer started;
        started.start();
        std::vector<bool> heard;
        opener.openFile("/home/ana/notes.velto.md", [&](bool opened) { heard.push_back(opened); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 10000));
        EXPECT_EQ(heard, std::vector<bool>{true});
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(root.path() / "pid"); }, 10000));
        const std::string pid = std::to_string(std::stoi(root.read("pid")));
        if (c.afterLastFailure) QTest::qWait(static_cast<int>(std::max<qint64>(0, 300 - started.elapsed())));
        root.write("go", "");
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard == c.heard; }, 10000));
        // Ended and reaped: nothing more is heard.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists("/proc/" + pid); }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(SettingsOpener, CallsWhatTheApplicationGave) {
    int opened = 0;
    const AppServices services = makeLinuxServices([&] { ++opened; });
    ASSERT_TRUE(services.workspaceSelector && services.clipboardWriter && services.fileOpener &&
                services.sharePresenter && services.settingsOpener);
    services.settingsOpener->openSettings();
    EXPECT_EQ(opened, 1);
    // Before the Settings window exists, nothing happens.
    LinuxSettingsOpener({}).openSettings();
}

}  // namespace
}  // namespace velto::app

