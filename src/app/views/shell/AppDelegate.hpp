#pragma once

// The application-wide behaviour that belongs to no window: the launch steps, the global hot
// key, bringing the palette up on the screen under the mouse pointer, and turning a
// continued activity (a run activity, a desktop-search result) into a request to run that
// prompt. It talks to the windows only through the notifications and the window host.

#include <QObject>

#include <functional>
#include <string>
#include <string_view>

#include "app/model/AppContext.hpp"
#include "app/model/Notifications.hpp"

class QWidget;

namespace velto::app {

class GlobalHotKey;
class WindowHosting;

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    AppDelegate(AppContext& context, WindowHosting& windows, GlobalHotKey& hotKey, QObject* parent = nullptr);

    // Launch, in order: observe "velto.requestOpenPaletteWindow" (with a text "searchText":
    // handed on to the palette as "velto.requestPaletteSearch" once it shows) and
    // "velto.updateGlobalHotKey" (answered in a later turn of the event loop, for as long as
    // the delegate lives), apply the stored "Show App in Taskbar" setting, register the hot
    // key.
    void finishLaunching();
    // Quit: releases the hot key when one is held. Safe to call more than once.
    void willTerminate();

    // Continues an activity: a run activity ("com.velto.runPrompt" with a text "promptId")
    // or a desktop-search result (a text identifier) opens that prompt's run sheet through
    // openRunPrompt() and returns true; anything else returns false and does nothing.
    bool continueActivity(std::string_view type, const UserInfo& userInfo);

    // Posts "velto.openPaletteWindow" (the tray's answer opens, raises and activates the
    // window) and, 0.05 s later, centres the palette on the screen under the mouse pointer,
    // else the primary screen, inside its available area, and activates it.
    void openPaletteWindow();
    // Releases the hot key, then registers it again from the preferences read now. Each
    // registration tells the state whether the key is held (AppState::hotKeyStatus); a key
    // another program holds is also said once on standard error.
    void updateGlobalHotKey();
    // In a later turn: opens the palette, then, once it is placed (0.05 s later), hands it
    // "velto.requestRunPrompt" with {"promptId": id}, so that the run sheet opens over the
    // palette where it now is. A palette still being built gets the request once it shows.
    void openRunPrompt(const std::string& promptId);

    // The window "palette", else the first top-level window titled "Velto"; else nullptr.
    static QWidget* findPaletteWindow();

private:
    void registerGlobalHotKey();
    // openPaletteWindow(), then `placed` right after the palette is placed.
    void openPaletteWindowThen(std::function<void()> placed);
    void positionPaletteWindow(const std::function<void()>& placed);

    AppContext& context_;
    WindowHosting& windows_;
    GlobalHotKey& hotKey_;
    bool hotKeyRegistered_ = false;
};

}  // namespace velto::app
