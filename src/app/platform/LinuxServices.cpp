#include "app/platform/LinuxServices.hpp"

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "app/platform/LinuxSharePresenter.hpp"

namespace velto::app {

std::optional<std::string> LinuxWorkspaceSelector::selectDirectory(const std::optional<std::string>& startFolder) {
    QFileDialog dialog(QApplication::activeWindow(), QStringLiteral("Select Velto Workspace Folder"));
    if (startFolder) dialog.setDirectory(QString::fromStdString(*startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty()) return std::nullopt;
    return workspaceFolderPath(chosen.first());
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

bool LinuxFileOpener::open(const std::string& url) {
    const QUrl target(QString::fromStdString(url));
    if (!target.isValid() || target.scheme().isEmpty()) return false;
    return QDesktopServices::openUrl(target);
}

void LinuxFileOpener::openFile(const std::string& path) {
    if (path.empty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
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
