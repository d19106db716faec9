#pragma once

// What the desktop asks of the running application: the D-Bus methods of
// com.velto.app.Intents, the .desktop actions and a second `velto-app` all end here. Each
// intent posts the same requests the menus post, so the windows answer them the same way.

#include <functional>
#include <string>
#include <string_view>

#include "app/model/Notifications.hpp"
#include "app/model/Scheduler.hpp"

namespace velto::app {

class DesktopIntents {
public:
    // The application delegate's continuation: returns whether it took the activity.
    using ContinueActivity = std::function<bool(std::string_view type, const UserInfo& userInfo)>;

    DesktopIntents(NotificationCenter& notifications, Scheduler& scheduler, ContinueActivity continueActivity);

    // Posts "velto.requestOpenPaletteWindow".
    void openPalette();
    // Posts "velto.requestOpenPaletteWindow" with {"searchText": text}: the palette opens
    // with the text in its search field and the first match selected.
    void openPaletteSearching(const std::string& text);
    // Posts "velto.requestOpenPaletteWindow", then "velto.requestNewPrompt" 0.1 s later.
    void newPrompt();
    // Posts "velto.requestReloadPrompts"; opens no window.
    void reloadPrompts();
    // Continues a run activity of `promptId`: the palette opens, then that prompt's run sheet.
    void openPrompt(const std::string& promptId);
    // Continues a chosen desktop-search result, whose identifier is a prompt's id, the same way.
    void openSearchResult(const std::string& identifier);

private:
    NotificationCenter& notifications_;
    Scheduler& scheduler_;
    ContinueActivity continueActivity_;
};

}  // namespace velto::app
