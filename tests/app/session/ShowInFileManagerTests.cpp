// "Show in File Manager" over the session's private bus: the file manager's ShowItems when
// one is there, the folders opened otherwise. The opener is a fake, so nothing starts.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/LinuxServices.hpp"
#include "app/platform/LinuxSharePresenter.hpp"
#include "support/FakeServices.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeClipboard;
using testing::FakeFileOpener;

const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");

// Stands in for a file manager on the bus, on a connection of its own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }

public:
    QList<QStringList> shown;
};

struct Observed {
    std::shared_ptr<FakeFileOpener> opener = std::make_shared<FakeFileOpener>();
    std::optional<bool> answered;

    // The desktop's actions, with the bus's answer recorded on its way.
    ShareActions actions() {
        ShareActions actions = desktopShareActions(std::make_shared<FakeClipboard>(), opener);
        actions.callBus = [this, call = actions.callBus](const QDBusMessage& message, std::function<void(bool)> done) {
            call(message, [this, done](bool ok) {
                answered = ok;
                done(ok);
            });
        };
        return actions;
    }
};

TEST(ShowInFileManager, OpensTheFoldersWhenNoFileManagerIsOnTheBus) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    ASSERT_FALSE(bus->isServiceRegistered(fileManager).value());
    // The bus must not be able to start a real one either.
    ASSERT_FALSE(bus->activatableServiceNames().value().contains(fileManager));

    Observed observed;
    showInFileManager({"/srv/My Prompts/a.prompt.md", "/srv/My Prompts/b.md", "/srv/Über/c.md"}, observed.actions(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return observed.answered.has_value(); }, 10000));
    EXPECT_FALSE(*observed.answered);
    EXPECT_EQ(observed.opener->files, (std::vector<std::string>{"/srv/My Prompts", "/srv/Über"}));
}

TEST(ShowInFileManager, AsksTheFileManagerOnTheBus) {
    const QString name = QStringLiteral("velto-fake-file-manager");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        FakeFileManager manager;
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(fileManager));

        Observed observed;
        showInFileManager({"/srv/Über/a b.md"}, observed.actions(), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return observed.answered.has_value(); }, 10000));
        EXPECT_TRUE(*observed.answered);
        EXPECT_EQ(manager.shown, QList<QStringList>{{"file:///srv/%C3%9Cber/a%20b.md"}});
        EXPECT_TRUE(observed.opener->files.empty());

        connection.unregisterService(fileManager);
        connection.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus(name);
}

void trigger(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action->trigger();
    }
    ADD_FAILURE() << "no item " << title.toStdString();
}

// No file manager on the bus, an xdg-open whose folder handler fails only after the opener's
// grace (xdg-open's status 4 once it has gone through its fallbacks), and an xdg-email that
// finds no mail program (status 3): each item of the share menu says what it could not open,
// seconds later as at once, and nothing else.
TEST(ShowInFileManager, ItemsWhoseOpenerFailsSayWhatTheyCouldNotOpen) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(fileManager).value());
    velto::testing::TempDir bin;
    const std::filesystem::path log = bin / "log";
    bin.write("xdg-open", "#!/bin/sh\necho \"xdg-open $*\" >> '" + log.string() + "'\nsleep 1\nexit 4\n");
    bin.write("xdg-email", "#!/bin/sh\necho \"xdg-email $*\" >> '" + log.string() + "'\nexit 3\n");
    for (const char* name : {"xdg-open", "xdg-email"}) std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    velto::testing::ScopedEnvironment environment;
    environment.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    const ShareActions actions = desktopShareActions(std::make_shared<FakeClipboard>(),
                                                     std::make_shared<LinuxFileOpener>(QStringLiteral("xdg-open"), 300ms));
    std::vector<std::string> said;
    const std::string file = "/srv/My Prompts/launch.velto.md";
    const std::unique_ptr<QMenu> menu(
        makeShareMenu({file}, actions, [&said](std::string failure) { said.push_back(std::move(failure)); }, nullptr));

    trigger(*menu, "Show in File Manager");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.empty(); }, 30000)) << "the failure was never said";
    EXPECT_EQ(said, std::vector<std::string>{"Could not open /srv/My Prompts."});
    said.clear();
    trigger(*menu, "Send by E-mail");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.empty(); }, 30000)) << "the failure was never said";
    EXPECT_EQ(said, std::vector<std::string>{"Could not open an e-mail with " + file + " attached."});
    QTest::qWait(100);
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(bin.read("log"), "xdg-open file:///srv/My%20Prompts\nxdg-email --attach " + file + "\n");
}

}  // namespace
}  // namespace velto::app

#include "ShowInFileManagerTests.moc"
