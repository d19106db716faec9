/*
 * Tests the Linux share menu and its presenter by handing them share actions that record each
 * request instead of reaching D-Bus, the clipboard or a real program. RecordedActions builds those
 * actions. Each test builds a menu with makeShareMenu, fires an item by its title through trigger,
 * then checks the recorded bus message, clipboard copies, opened folders or started program.
 * Failures come back through the callback given to makeShareMenu, and a faked program reports back
 * through a queued call, so the failure tests have to run the event loop before checking. The
 * presenter tests need an active window and find the menu as the active popup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/platform/LinuxSharePresenter.hpp"
#include "support/FakeServices.hpp"

namespace velto::app {
namespace {

using testing::FakeClipboard;
using testing::FakeFileOpener;

// Share actions that record what they were asked instead of reaching the bus or a program.
struct RecordedActions {
    // Held by shared pointer so the ShareActions copies and the test read the same recorded state.
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFileOpener> opener = std::make_shared<FakeFileOpener>();
    // Every D-Bus message the menu sent, in the order it sent them.
    std::vector<QDBusMessage> calls;
    // What callBus reports back. At its default of false, Show in File Manager falls back to
    // opening folders, which the fallback test relies on.
    bool fileManagerAnswers = false;
    // Each started program with its argument list, in start order.
    std::vector<std::pair<QString, QStringList>> started;
    // What each started program is heard to have done, from the event loop.
    bool programOpens = true;

    // The lambdas capture this, so the RecordedActions must outlive every menu built from these
    // actions; each test declares it before the menu.
    ShareActions actions() {
        ShareActions actions;
        actions.clipboard = clipboard;
        actions.opener = opener;
        actions.callBus = [this](const QDBusMessage& call, std::function<void(bool)> done) {
            calls.push_back(call);
            // done runs inside callBus, so the menu learns the bus answer before trigger returns.
            done(fileManagerAnswers);
        };
        actions.startProgram = [this](const QString& program, const QStringList& arguments,
                                      FileOpening::Opened opened) {
            started.emplace_back(program, arguments);
            // A start with no callback has nothing to report.
            if (!opened) return;
            // Queued on the application object, so opened runs only once the event loop turns and
            // never inside trigger. programOpens is captured at start time, so changing it
            // afterwards does not change this answer.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [opened, ok = programOpens] { opened(ok); }, Qt::QueuedConnection);
        };
        return actions;
    }
};

// Paths with a space, a non-ASCII letter, and shell characters after a leading dash. The first two
// share a folder, so three files map to two folders.
const std::vector<std::string> files = {"/home/ana/My Prompts/über.prompt.md", "/home/ana/My Prompts/b.md",
                                        "/tmp/-x;rm -rf ~.md"};

// Fires the first action whose text matches exactly. A missing title records a non-fatal failure,
// and the test goes on.
void trigger(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action->trigger();
    }
    ADD_FAILURE() << "no item " << title.toStdString();
}

TEST(ShareMenu, OffersTheThreeWaysToShare) {
    RecordedActions recorded;
    // No failure callback and no parent widget.
    const std::unique_ptr<QMenu> menu(makeShareMenu(files, recorded.actions(), {}, nullptr));
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Show in File Manager", "Copy Path", "Send by E-mail"}));
}

TEST(ShareMenu, ShowInFileManagerAsksTheFileManagerForFileUris) {
    RecordedActions recorded;
    recorded.fileManagerAnswers = true;
    const std::unique_ptr<QMenu> menu(makeShareMenu(files, recorded.actions(), {}, nullptr));
    trigger(*menu, "Show in File Manager");

    ASSERT_EQ(recorded.calls.size(), 1u);
    const QDBusMessage& call = recorded.calls.front();
    EXPECT_EQ(call.service(), "org.freedesktop.FileManager1");
    EXPECT_EQ(call.path(), "/org/freedesktop/FileManager1");
    EXPECT_EQ(call.interface(), "org.freedesktop.FileManager1");
    EXPECT_EQ(call.member(), "ShowItems");
    ASSERT_EQ(call.arguments().size(), 2);
    // Each path becomes a file URI. For example, the space becomes %20 and ü becomes its UTF-8
    // bytes %C3%BC, while ';' and '~' stay as written.
    EXPECT_EQ(call.arguments().at(0).toStringList(),
              (QStringList{"file:///home/ana/My%20Prompts/%C3%BCber.prompt.md", "file:///home/ana/My%20Prompts/b.md",
                           "file:///tmp/-x;rm%20-rf%20~.md"}));
    // The second ShowItems argument is an empty string.
    EXPECT_EQ(call.arguments().at(1).toString(), QString());
    // When the bus answers, no folder is opened as well.
    EXPECT_TRUE(recorded.opener->files.empty());
}

TEST(ShareMenu, ShowInFileManagerOpensTheFoldersWhenNoFileManagerAnswers) {
    RecordedActions recorded;
    const std::unique_ptr<QMenu> menu(makeShareMenu(files, recorded.actions(), {}, nullptr));
    trigger(*menu, "Show in File Manager");
    // One entry per folder, in first-seen order: the two files under the shared folder yield a
    // single entry.
    EXPECT_EQ(recorded.opener->files, (std::vector<std::string>{"/home/ana/My Prompts", "/tmp"}));
}

TEST(ShareMenu, CopyPathCopiesEachPathOnALine) {
    RecordedActions recorded;
    // A single file is copied as its bare path with no trailing newline; three files are joined by
    // "\n".
    const std::unique_ptr<QMenu> one(makeShareMenu({files[0]}, recorded.actions(), {}, nullptr));
    trigger(*one, "Copy Path");
    const std::unique_ptr<QMenu> all(makeShareMenu(files, recorded.actions(), {}, nullptr));
    trigger(*all, "Copy Path");
    EXPECT_EQ(recorded.clipboard->copies,
              (std::vector<std::string>{files[0], files[0] + "\n" + files[1] + "\n" + files[2]}));
}

TEST(ShareMenu, SendByEmailHandsEachFileToXdgEmailAsItsOwnArgument) {
    RecordedActions recorded;
    const std::unique_ptr<QMenu> menu(makeShareMenu(files, recorded.actions(), {}, nullptr));
    trigger(*menu, "Send by E-mail");
    ASSERT_EQ(recorded.started.size(), 1u);
    EXPECT_EQ(recorded.started[0].first, "xdg-email");
    // Each path follows its own --attach, unquoted, so spaces and shell characters stay inside one
    // argument.
    EXPECT_EQ(recorded.started[0].second,
              (QStringList{"--attach", "/home/ana/My Prompts/über.prompt.md", "--attach", "/home/ana/My Prompts/b.md",
                           "--attach", "/tmp/-x;rm -rf ~.md"}));
}

// An item whose opener fails, at once or after its grace, says what it could not open: each
// folder the opener did not open, the files no mail program took; an item that opened says
// nothing.
TEST(ShareMenu, ItemsThatFailSayWhatTheyCouldNotOpen) {
    // The same failure case runs twice: once with the opener failing at once and once with it
    // failing late.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "failed after the grace" : "failed at once");
        RecordedActions recorded;
        // Every folder open fails, and the mail program reports that it opened nothing.
        recorded.opener->succeeds = false;
        recorded.opener->failsLate = late;
        recorded.programOpens = false;
        std::vector<std::string> said;
        const std::unique_ptr<QMenu> menu(makeShareMenu(
            files, recorded.actions(), [&said](std::string failure) { said.push_back(std::move(failure)); }, nullptr));
        trigger(*menu, "Show in File Manager");
        trigger(*menu, "Send by E-mail");
        // Nothing is reported during trigger, even when the opener fails at once.
        EXPECT_TRUE(said.empty()) << "said inside the call";
        // Three reports are expected, one per folder plus one for the mail, within 5000 ms.
        ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 3; }, 5000)) << said.size();
        // In the order the openers answered.
        std::sort(said.begin(), said.end());
        // After sorting, the reports are compared in byte order; the mail report lists all three
        // paths separated by ", ".
        EXPECT_EQ(said, (std::vector<std::string>{"Could not open /home/ana/My Prompts.", "Could not open /tmp.",
                                                  "Could not open an e-mail with " + files[0] + ", " + files[1] +
                                                      ", " + files[2] + " attached."}));
    }

    // With the default fakes every opener succeeds, and the bus does not answer.
    RecordedActions recorded;
    std::vector<std::string> said;
    const std::unique_ptr<QMenu> menu(makeShareMenu(
        {files[0]}, recorded.actions(), [&said](std::string failure) { said.push_back(std::move(failure)); }, nullptr));
    trigger(*menu, "Show in File Manager");
    trigger(*menu, "Send by E-mail");
    // Gives any queued answer 50 ms to arrive before the test checks that nothing was said.
    QTest::qWait(50);
    // Without a bus answer, the single file's folder was opened once.
    EXPECT_EQ(recorded.opener->files.size(), 1u);
    EXPECT_TRUE(said.empty());
}

TEST(SharePresenter, ShowsNothingWithoutFilesOrWithoutAnActiveWindow) {
    RecordedActions recorded;
    LinuxSharePresenter presenter(recorded.actions());
    // Precondition: no window is active yet, so share must show nothing.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    presenter.share(files, {});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Now a window is active but the file list is empty, so nothing is shown either.
    presenter.share({}, {});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Nothing was sent, started or copied by either call.
    EXPECT_TRUE(recorded.calls.empty() && recorded.started.empty() && recorded.clipboard->copies.empty());
}

TEST(SharePresenter, PopsTheMenuUpNearTheTopRightOfTheActiveWindow) {
    RecordedActions recorded;
    LinuxSharePresenter presenter(recorded.actions());
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    presenter.share({files[0]}, {});
    // A QPointer, so the final check can see the menu deleted.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 3);
    // The menu sits at (480, 60) in window coordinates, which for this 600x400 window is 120 px in
    // from the right edge and 60 px down.
    EXPECT_EQ(menu->pos(), window.mapToGlobal(QPoint(480, 60)));

    trigger(*menu, "Copy Path");
    EXPECT_EQ(recorded.clipboard->copies, std::vector<std::string>{files[0]});
    // Once hidden, the menu is deleted on its own; the check waits up to 2000 ms for that.
    menu->hide();
    // Gone once closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 2000));
}

}  // namespace
}  // namespace velto::app
