#pragma once

// Linux has no system share picker: sharing files offers a small menu instead, with
// "Show in File Manager", "Copy Path" and "Send by E-mail".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDBusMessage>
#include <QStringList>

#include "app/model/AppServices.hpp"

class QMenu;
class QWidget;

namespace velto::app {

// What the menu's items do, each part replaceable in tests.
struct ShareActions {
    std::shared_ptr<ClipboardWriting> clipboard;
    std::shared_ptr<FileOpening> opener;
    // Sends a D-Bus call without waiting; `done` learns whether it was answered without an error.
    std::function<void(const QDBusMessage& call, std::function<void(bool answered)> done)> callBus;
    // Starts a program with these arguments (no shell) and does not wait for it.
    std::function<void(const QString& program, const QStringList& arguments)> startProgram;
};

// The session bus and detached processes, around the given clipboard and opener.
ShareActions desktopShareActions(std::shared_ptr<ClipboardWriting> clipboard, std::shared_ptr<FileOpening> opener);

// The file manager's ShowItems call for these files, as file:// URIs.
QDBusMessage showItemsCall(const std::vector<std::string>& paths);
// The folders holding these files, each once, in first-seen order.
std::vector<std::string> containingFolders(const std::vector<std::string>& paths);
// xdg-email's arguments for a draft with these files attached.
QStringList emailArguments(const std::vector<std::string>& paths);
// What "Copy Path" puts on the clipboard: the paths, one per line.
std::string pathListText(const std::vector<std::string>& paths);

// Asks the file manager to show the files; when no file manager answers, opens the folders
// that hold them instead.
void showInFileManager(const std::vector<std::string>& paths, const ShareActions& actions);

// The share menu for these files, not yet shown; it deletes itself once closed.
QMenu* makeShareMenu(const std::vector<std::string>& paths, const ShareActions& actions, QWidget* parent);

class LinuxSharePresenter final : public SharePresenting {
public:
    explicit LinuxSharePresenter(ShareActions actions);
    // Pops the share menu up near the top right corner of the active window; with no files
    // or no active window, nothing is shown.
    void share(const std::vector<std::string>& paths) override;

private:
    ShareActions actions_;
};

}  // namespace velto::app
