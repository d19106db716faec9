#include "app/platform/LinuxServices.hpp"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include "app/platform/LinuxSharePresenter.hpp"

namespace velto::app {

void LinuxWorkspaceSelector::selectDirectory(const std::optional<std::string>& startFolder, Chosen chosen) {
    // Opened with open(), never exec(): the window it is asked over may be closed meanwhile
    // (the window manager's Close), and would delete a dialog of its own event loop under it.
    QWidget* owner = QApplication::activeWindow();
    auto* dialog = new QFileDialog(owner, QStringLiteral("Select Velto Workspace Folder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (startFolder) dialog->setDirectory(QString::fromStdString(*startFolder));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QList<QUrl> urls = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        if (chosen) chosen(urls.isEmpty() ? std::nullopt : workspaceFolderPath(urls.first()));
    });
    if (owner) {
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

std::optional<std::string> workspaceFolderPath(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return QDir::cleanPath(path).toStdString();
}

void LinuxClipboardWriter::copy(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

LinuxFileOpener::LinuxFileOpener(QString program, std::chrono::milliseconds grace,
                                 std::chrono::milliseconds lastFailure)
    : program_(std::move(program)), grace_(grace), lastFailure_(lastFailure) {}

bool LinuxFileOpener::open(const std::string& url, Opened opened) {
    const QUrl target(QString::fromStdString(url));
    if (!target.isValid() || target.scheme().isEmpty()) return false;
    launch(target.toString(QUrl::FullyEncoded), std::move(opened));
    return true;
}

void LinuxFileOpener::openFile(const std::string& path, Opened opened) {
    if (path.empty()) {
        launch({}, std::move(opened));
        return;
    }
    launch(QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded), std::move(opened));
}

void LinuxFileOpener::launch(const QString& argument, Opened opened) {
    launchOpener(program_, argument.isEmpty() ? QStringList() : QStringList{argument}, std::move(opened), grace_,
                 lastFailure_);
}

void launchOpener(const QString& program, const QStringList& arguments, FileOpening::Opened opened,
                  std::chrono::milliseconds grace, std::chrono::milliseconds lastFailure) {
    using Opened = FileOpening::Opened;
    // What is still to be told. Answers come from the event loop, never inside the call that
    // asked: once when the opener ends; or "opened" at the grace while it runs, and then
    // "not opened" should it still end with a failure before the last failure time
    // (xdg-open may take seconds to fail).
    struct Pending {
        Opened opened;
        bool toldOpened = false;
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(opened)});
    const auto tell = [pending](bool ok, bool ended) {
        if (!pending->opened) return;
        if (ok && pending->toldOpened) {
            if (ended) pending->opened = nullptr;
            return;
        }
        Opened answer = ended || !ok ? std::exchange(pending->opened, nullptr) : pending->opened;
        pending->toldOpened = ok;
        QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer), ok] { answer(ok); });
    };
    if (arguments.isEmpty()) {
        tell(false, true);
        return;
    }
    // Never owned by anything that could destroy it while it runs: destroying a running
    // QProcess kills it, and in a desktop without its own opener xdg-open runs the browser
    // in the foreground. It deletes itself once it has ended.
    auto* process = new QProcess();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A session of its own, as a detached start gives: what it opens outlives Velto and
    // never hears a terminal's Ctrl+C meant for Velto.
    process->setChildProcessModifier([] { ::setsid(); });
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0, true);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tell(false, true);
        process->deleteLater();
    });
    // Still running after the grace: it has started an application in the foreground, or
    // is still looking for one; it is watched on until it ends.
    QTimer::singleShot(grace, process, [tell] { tell(true, false); });
    // xdg-open that finds nothing has given up by then, even on a busy machine where going
    // through its fallbacks takes seconds: an end after it is the application's.
    QTimer::singleShot(std::max(lastFailure, grace), process, [pending] {
        if (pending->toldOpened) pending->opened = nullptr;
    });
    process->start();
}

AppServices makeLinuxServices(std::function<void()> openSettings) {
    auto clipboard = std::make_shared<LinuxClipboardWriter>();
    auto opener = std::make_shared<LinuxFileOpener>();
    return AppServices{
        std::make_shared<LinuxWorkspaceSelector>(),
        clipboard,
        opener,
        std::make_shared<LinuxSharePresenter>(desktopShareActions(clipboard, opener)),
        std::make_shared<LinuxSettingsOpener>(std::move(openSettings)),
    };
}

}  // namespace velto::app
