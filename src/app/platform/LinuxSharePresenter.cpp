/*
 * Builds and pops up a share menu for a list of file paths, with the entries Show in File Manager,
 * Copy Path and Send by E-mail. desktopShareActions gathers four things into ShareActions: the
 * clipboard, the opener, an asynchronous session-bus call and a program starter. makeShareMenu
 * binds copies of the paths and those actions into each menu entry. Showing files first asks the
 * bus for FileManager1 ShowItems, and if that fails it opens each containing folder instead.
 * E-mail runs xdg-email, and failures reach the caller only as text through failed, and only when
 * failed is set.
 */
#include "app/platform/LinuxSharePresenter.hpp"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include "app/platform/LinuxServices.hpp"

namespace velto::app {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ShareActions desktopShareActions(std::shared_ptr<ClipboardWriting> clipboard, std::shared_ptr<FileOpening> opener) {
    ShareActions actions;
    actions.clipboard = std::move(clipboard);
    actions.opener = std::move(opener);
    // Calls done(false) at once when there is no session bus connection; otherwise it calls done
    // once, when the reply or the error arrives.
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
    // Uses launchOpener's default grace and last-failure times.
    actions.startProgram = [](const QString& program, const QStringList& arguments, FileOpening::Opened opened) {
        launchOpener(program, arguments, std::move(opened));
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
    // The encoded file URIs, then an empty string as the second argument.
    call << uris << QString();
    return call;
}

// The parent folder of each path, each folder kept once in first-seen order: /a/x, /a/y and /b/z
// give /a and /b.
std::vector<std::string> containingFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        std::string folder = QFileInfo(qtext(path)).absolutePath().toStdString();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

// One --attach pair per file, so two paths give four arguments.
QStringList emailArguments(const std::vector<std::string>& paths) {
    QStringList arguments;
    for (const std::string& path : paths) arguments << QStringLiteral("--attach") << qtext(path);
    return arguments;
}

// Joined with newlines and no trailing one: /a and /b give "/a\n/b".
std::string pathListText(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        if (!text.empty()) text += '\n';
        text += path;
    }
    return text;
}

std::string emailFailureText(const std::vector<std::string>& paths) {
    std::string names;
    for (const std::string& path : paths) {
        if (!names.empty()) names += ", ";
        names += path;
    }
    return "Could not open an e-mail with " + names + " attached.";
}

void showInFileManager(const std::vector<std::string>& paths, const ShareActions& actions,
                       SharePresenting::Failed failed) {
    // The fallback runs only when the bus call failed or there was no bus; then every containing
    // folder is opened separately.
    actions.callBus(showItemsCall(paths), [paths, opener = actions.opener, failed](bool answered) {
        if (answered) return;
        for (const std::string& folder : containingFolders(paths)) {
            // Heard at the grace and again should the opener fail later: only a failure is said.
            opener->openFile(folder, [failed, folder](bool opened) {
                if (!opened && failed) failed(couldNotOpenText(folder));
            });
        }
    });
}

QMenu* makeShareMenu(const std::vector<std::string>& paths, const ShareActions& actions,
                     SharePresenting::Failed failed, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // Each action captures its own copies of the paths and actions, so they stay valid after share
    // returns.
    QObject::connect(menu->addAction(QStringLiteral("Show in File Manager")), &QAction::triggered, menu,
                     [paths, actions, failed] { showInFileManager(paths, actions, failed); });
    QObject::connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, menu,
                     [paths, clipboard = actions.clipboard] { clipboard->copy(pathListText(paths)); });
    QObject::connect(menu->addAction(QStringLiteral("Send by E-mail")), &QAction::triggered, menu,
                     [paths, start = actions.startProgram, failed] {
                         start(QStringLiteral("xdg-email"), emailArguments(paths), [paths, failed](bool opened) {
                             if (!opened && failed) failed(emailFailureText(paths));
                         });
                     });
    return menu;
}

LinuxSharePresenter::LinuxSharePresenter(ShareActions actions) : actions_(std::move(actions)) {}

void LinuxSharePresenter::share(const std::vector<std::string>& paths, Failed failed) {
    // With no paths or no active window nothing is shown and failed is never called.
    if (paths.empty()) return;
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr) return;
    QMenu* menu = makeShareMenu(paths, actions_, std::move(failed), window);
    // Triggered actions run before the deferred delete.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Placed 120 px in from the window's right edge and 60 down, clamped at the left edge: a
    // window 100 px wide gives x = 0.
    menu->popup(window->mapToGlobal(QPoint(std::max(0, window->width() - 120), 60)));
}

}  // namespace velto::app
