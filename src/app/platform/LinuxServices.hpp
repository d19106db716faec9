#pragma once

// The Linux implementations of the desktop abilities in AppServices. They run on the UI
// thread and hold no state of their own; only the opener reports a failure.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/model/AppServices.hpp"

class QUrl;

namespace velto::app {

class LinuxWorkspaceSelector final : public WorkspaceSelecting {
public:
    // A folder dialog, "Select Velto Workspace Folder", accepted with "Select": modal to the
    // active window and closed with it, else to the application.
    void selectDirectory(const std::optional<std::string>& startFolder, Chosen chosen) override;
};

// The folder a dialog returned, as a plain path: decoded, without a trailing slash; nothing
// for an empty or non-local address.
std::optional<std::string> workspaceFolderPath(const QUrl& url);

// Plain text on the clipboard. X11 and Wayland keep no copy: the running application serves
// the text until something else takes the clipboard (or a clipboard manager keeps it).
class LinuxClipboardWriter final : public ClipboardWriting {
public:
    void copy(const std::string& text) override;
};

// xdg-open, waited for without blocking: its exit status tells whether anything opened.
class LinuxFileOpener final : public FileOpening {
public:
    // `program` is run with the address or path as its one argument. One still running after
    // `grace` counts as opened: without a desktop opener of its own, xdg-open runs the
    // application it chose in the foreground and ends only with it. It is neither killed
    // nor forgotten: should it then end with a failure before `lastFailure` (counted from
    // its start), `opened` hears false after all. Later, what ends is the application it
    // started (an editor in a terminal that was closed), not the opening: nothing is heard.
    explicit LinuxFileOpener(QString program = QStringLiteral("xdg-open"),
                             std::chrono::milliseconds grace = std::chrono::seconds(3),
                             std::chrono::milliseconds lastFailure = std::chrono::seconds(20));
    // Only an address with a scheme: a bare text would reach xdg-open as a local path.
    bool open(const std::string& url, Opened opened = {}) override;
    // An empty path opens nothing: `opened` hears false.
    void openFile(const std::string& path, Opened opened = {}) override;

private:
    void launch(const QString& argument, Opened opened);

    QString program_;
    std::chrono::milliseconds grace_;
    std::chrono::milliseconds lastFailure_;
};

// Runs an opener (xdg-open, xdg-email) with these arguments, as LinuxFileOpener runs
// xdg-open: `opened` hears whether it opened what it was given, once it has ended, or true
// at `grace` while it still runs and false as well should it then fail before `lastFailure`.
// No arguments run nothing: `opened` hears false.
void launchOpener(const QString& program, const QStringList& arguments, FileOpening::Opened opened,
                  std::chrono::milliseconds grace = std::chrono::seconds(3),
                  std::chrono::milliseconds lastFailure = std::chrono::seconds(20));

// Calls what the application gives it to bring up the Settings window.
class LinuxSettingsOpener final : public SettingsOpening {
public:
    explicit LinuxSettingsOpener(std::function<void()> show) : show_(std::move(show)) {}
    void openSettings() override {
        if (show_) show_();
    }

private:
    std::function<void()> show_;
};

// One of each, the share menu using the same clipboard and opener.
AppServices makeLinuxServices(std::function<void()> openSettings);

}  // namespace velto::app
