#pragma once

// What the desktop asks of the running application: the D-Bus methods of
// com.velto.app.Intents, the .desktop actions and a second `velto-app` all end here. New
// Prompt and Reload Prompts are the palette's commands, carried out through the command
// table as the menus carry them out; the other intents post the requests the menus post, so
// the windows answer them the same way.

#include <functional>
#include <string>
#include <string_view>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"

namespace velto::app {

class DesktopIntents {
public:
    // The application delegate's continuation: returns whether it took the activity.
    using ContinueActivity = std::function<bool(std::string_view type, const UserInfo& userInfo)>;

    DesktopIntents(AppContext& context, ContinueActivity continueActivity);

    // Posts "velto.requestOpenPaletteWindow".
    void openPalette();
    // Posts "velto.requestOpenPaletteWindow" with {"searchText": text}: the palette opens
    // with the text in its search field and the first match selected.
    void openPaletteSearching(const std::string& text);
    // The New Prompt command: posts "velto.requestOpenPaletteWindow", then
    // "velto.requestNewPrompt" 0.1 s later.
    void newPrompt();
    // The Reload Prompts command: reloads the prompts; opens no window.
    void reloadPrompts();
    // Continues a run activity of `promptId`: the palette opens, then that prompt's run sheet.
    void openPrompt(const std::string& promptId);
    // Continues a chosen desktop-search result, whose identifier is a prompt's id, the same way.
    void openSearchResult(const std::string& identifier);

private:
    AppContext& context_;
    ContinueActivity continueActivity_;
};

}  // namespace velto::app
