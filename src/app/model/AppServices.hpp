#pragma once

// The desktop abilities the model and the views need, behind small interfaces: the
// application builds the Linux implementations (platform/), tests build fakes. Only the
// opener and the ways to share report a failure; nothing else does.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::app {

class WorkspaceSelecting {
public:
    using Chosen = std::function<void(std::optional<std::string> folder)>;

    virtual ~WorkspaceSelecting() = default;
    // Asks for one folder, starting at `startFolder` when given, and returns at once, with no
    // event loop of its own: `chosen` hears the folder's plain path (no trailing slash), or
    // nothing when cancelled, from the event loop. It is never heard when the question goes
    // with the window it was asked over.
    virtual void selectDirectory(const std::optional<std::string>& startFolder, Chosen chosen) = 0;
};

class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    // Replaces the clipboard's contents with `text` as plain text.
    virtual void copy(const std::string& text) = 0;
};

class FileOpening {
public:
    // Whether the opener opened what it was given: false when it could not be started or
    // ended with a failure (xdg-open's exit status 4 when no application takes it). Heard
    // on the UI thread, after the call has returned, once the opener has ended; an opener
    // still running after a grace time is heard as true then, and as false as well should
    // it still end with a failure while that can be about opening. So it may be heard
    // twice, true and then false: a caller says the failure when it comes.
    using Opened = std::function<void(bool opened)>;

    virtual ~FileOpening() = default;
    // Opens an address (a web page, a mail link, a file URL) with its default application;
    // false, and no `opened`, when it cannot be handed over at all (no scheme).
    virtual bool open(const std::string& url, Opened opened = {}) = 0;
    // Opens a local file or folder with its default application.
    virtual void openFile(const std::string& path, Opened opened = {}) = 0;
};

class SharePresenting {
public:
    // What a way to share the files says when it did not do its part ("Could not open
    // <folder>."). Heard on the UI thread, after share() has returned, at once or seconds
    // later (an opener that fails late), once for each thing it could not open; never
    // when it did.
    using Failed = std::function<void(std::string failure)>;

    virtual ~SharePresenting() = default;
    // Offers ways to share the files at these paths; an empty list shows nothing. The way
    // chosen tells `failed` when it fails.
    virtual void share(const std::vector<std::string>& paths, Failed failed) = 0;
};

class SettingsOpening {
public:
    virtual ~SettingsOpening() = default;
    // Shows the Settings window, or brings it to the front.
    virtual void openSettings() = 0;
};

// What a surface says when the opener did not open `target` (a path or an address).
inline std::string couldNotOpenText(std::string_view target) {
    return "Could not open " + std::string(target) + ".";
}

struct AppServices {
    std::shared_ptr<WorkspaceSelecting> workspaceSelector;
    std::shared_ptr<ClipboardWriting> clipboardWriter;
    std::shared_ptr<FileOpening> fileOpener;
    std::shared_ptr<SharePresenting> sharePresenter;
    std::shared_ptr<SettingsOpening> settingsOpener;
};

}  // namespace velto::app
