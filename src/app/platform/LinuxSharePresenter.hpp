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
    // Starts an opener program with these arguments (no shell) and does not wait for it;
    // `opened` hears of it as FileOpening's callers do (launchOpener).
    std::function<void(const QString& program, const QStringList& arguments, FileOpening::Opened opened)>
        startProgram;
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
// What "Send by E-mail" says when no mail program took the files: "Could not open an e-mail
// with <path>, <path> attached."
std::string emailFailureText(const std::vector<std::string>& paths);

// Asks the file manager to show the files; when no file manager answers, opens the folders
// that hold them instead, and tells `failed` of each folder the opener did not open
// ("Could not open <folder>.").
void showInFileManager(const std::vector<std::string>& paths, const ShareActions& actions,
                       SharePresenting::Failed failed);

// The share menu for these files, not yet shown; it deletes itself once closed. An item that
// fails, also seconds after the menu has gone, tells `failed`.
QMenu* makeShareMenu(const std::vector<std::string>& paths, const ShareActions& actions,
                     SharePresenting::Failed failed, QWidget* parent);

class LinuxSharePresenter final : public SharePresenting {
public:
    explicit LinuxSharePresenter(ShareActions actions);
    // Pops the share menu up near the top right corner of the active window; with no files
    // or no active window, nothing is shown.
    void share(const std::vector<std::string>& paths, Failed failed) override;

private:
    ShareActions actions_;
};

}  // namespace velto::app
