#include "app/platform/LinuxSharePresenter.hpp"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QUrl>

namespace velto::app {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ShareActions desktopShareActions(std::shared_ptr<ClipboardWriting> clipboard, std::shared_ptr<FileOpening> opener) {
    ShareActions actions;
    actions.clipboard = std::move(clipboard);
    actions.opener = std::move(opener);
    actions.callBus = [](const QDBusMessage& call, std::function<void(bool)> done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            done(false);
            return;
        }
        // Asynchronous: a file manager started by the bus may take a while to answer.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             done(!finished->isError());
                         });
    };
    actions.startProgram = [](const QString& program, const QStringList& arguments) {
        QProcess::startDetached(program, arguments);
    };
    return actions;
}

QDBusMessage showItemsCall(const std::vector<std::string>& paths) {
    QStringList uris;
    for (const std::string& path : paths) {
        uris << QUrl::fromLocalFile(qtext(path)).toString(QUrl::FullyEncoded);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    return call;
}

std::vector<std::string> containingFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        std::string folder = QFileInfo(qtext(path)).absolutePath().toStdString();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

QStringList emailArguments(const std::vector<std::string>& paths) {
    QStringList arguments;
    for (const std::string& path : paths) arguments << QStringLiteral("--attach") << qtext(path);
    return arguments;
}

std::string pathListText(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        if (!text.empty()) text += '\n';
        text += path;
    }
    return text;
}

void showInFileManager(const std::vector<std::string>& paths, const ShareActions& actions) {
    actions.callBus(showItemsCall(paths), [paths, opener = actions.opener](bool answered) {
        if (answered) return;
        for (const std::string& folder : containingFolders(paths)) opener->openFile(folder);
    });
}

QMenu* makeShareMenu(const std::vector<std::string>& paths, const ShareActions& actions, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QObject::connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, menu,
                     [paths, actions] { showInFileManager(paths, actions); });
    QObject::connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, menu,
                     [paths, clipboard = actions.clipboard] { clipboard->copy(pathListText(paths)); });
    QObject::connect(menu->addAction(QStringLiteral("Send by E-mail")), &QAction::triggered, menu,
                     [paths, start = actions.startProgram] {
                         start(QStringLiteral("xdg-email"), emailArguments(paths));
                     });
    return menu;
}

LinuxSharePresenter::LinuxSharePresenter(ShareActions actions) : actions_(std::move(actions)) {}

void LinuxSharePresenter::share(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr) return;
    QMenu* menu = makeShareMenu(paths, actions_, window);
    // Triggered actions run before the deferred delete.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(window->mapToGlobal(QPoint(std::max(0, window->width() - 120), 60)));
}

}  // namespace velto::app
