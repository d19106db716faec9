#pragma once

// The Linux implementations of the desktop abilities in AppServices. They run on the UI
// thread, hold no state of their own and never report an error.

#include <functional>
#include <optional>
#include <string>

#include "app/model/AppServices.hpp"

class QUrl;

namespace velto::app {

class LinuxWorkspaceSelector final : public WorkspaceSelecting {
public:
    // A modal folder dialog: "Select Velto Workspace Folder", accepted with "Select".
    std::optional<std::string> selectDirectory(const std::optional<std::string>& startFolder) override;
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

// xdg-open, through QDesktopServices.
class LinuxFileOpener final : public FileOpening {
public:
    // Only an address with a scheme: a bare text would reach xdg-open as a local path.
    bool open(const std::string& url) override;
    void openFile(const std::string& path) override;
};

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
