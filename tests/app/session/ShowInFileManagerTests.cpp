// "Show in File Manager" over the session's private bus: the file manager's ShowItems when
// one is there, the folders opened otherwise. The opener is a fake, so nothing starts.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include "app/platform/LinuxSharePresenter.hpp"
#include "support/FakeServices.hpp"

namespace velto::app {
namespace {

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
    showInFileManager({"/srv/My Prompts/a.prompt.md", "/srv/My Prompts/b.md", "/srv/Über/c.md"}, observed.actions());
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
        showInFileManager({"/srv/Über/a b.md"}, observed.actions());
        ASSERT_TRUE(QTest::qWaitFor([&] { return observed.answered.has_value(); }, 10000));
        EXPECT_TRUE(*observed.answered);
        EXPECT_EQ(manager.shown, QList<QStringList>{{"file:///srv/%C3%9Cber/a%20b.md"}});
        EXPECT_TRUE(observed.opener->files.empty());

        connection.unregisterService(fileManager);
        connection.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace velto::app

#include "ShowInFileManagerTests.moc"
