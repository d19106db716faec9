#include "app/views/shell/AppDelegate.hpp"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <iostream>

#include "app/model/integration/GlobalHotKey.hpp"
#include "app/model/run/ActivityContinuation.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/WindowPlacement.hpp"
#include "app/views/shell/WindowHost.hpp"

namespace velto::app {

namespace {

// The wait between opening the palette and placing it: the window exists and has its size.
constexpr std::chrono::milliseconds placementDelay{50};

}  // namespace

AppDelegate::AppDelegate(AppContext& context, WindowHosting& windows, GlobalHotKey& hotKey, QObject* parent)
    : QObject(parent), context_(context), windows_(windows), hotKey_(hotKey) {}

void AppDelegate::finishLaunching() {
    using Delivery = NotificationCenter::Delivery;
    context_.notifications.observe(
        notification::requestOpenPaletteWindow, this,
        [this](const UserInfo& info) {
            openPaletteWindow();
            if (auto text = userInfoText(info, notification::searchTextKey)) {
                windows_.postToWindow(windowid::palette, notification::requestPaletteSearch,
                                      UserInfo{{std::string(notification::searchTextKey), std::move(*text)}});
            }
        },
        Delivery::laterTurn);
    context_.notifications.observe(
        notification::updateGlobalHotKey, this, [this](const UserInfo&) { updateGlobalHotKey(); },
        Delivery::laterTurn);
    context_.state.applyDockIconVisibility(context_.state.preferences().boolean(prefkey::showDockIcon));
    registerGlobalHotKey();
}

void AppDelegate::willTerminate() {
    if (!hotKeyRegistered_) return;
    hotKeyRegistered_ = false;
    hotKey_.unregisterHotKey();
}

bool AppDelegate::continueActivity(std::string_view type, const UserInfo& userInfo) {
    auto promptId = promptIdToContinue(type, userInfo);
    if (!promptId) return false;
    openRunPrompt(*promptId);
    return true;
}

void AppDelegate::openPaletteWindow() { openPaletteWindowThen({}); }

void AppDelegate::openPaletteWindowThen(std::function<void()> placed) {
    context_.notifications.post(notification::openPaletteWindow);
    QPointer<AppDelegate> self(this);
    context_.scheduler.schedule(placementDelay, [self, placed = std::move(placed)] {
        if (self) self->positionPaletteWindow(placed);
    });
}

void AppDelegate::updateGlobalHotKey() {
    willTerminate();
    registerGlobalHotKey();
}

void AppDelegate::openRunPrompt(const std::string& promptId) {
    QPointer<AppDelegate> self(this);
    context_.scheduler.schedule(std::chrono::milliseconds(0), [self, promptId] {
        if (!self) return;
        // The sheet is placed over the palette as it opens: asked for before the palette is
        // placed, it would open where the palette was, and stay there as the palette moves.
        self->openPaletteWindowThen([self, promptId] {
            if (!self) return;
            self->windows_.postToWindow(windowid::palette, notification::requestRunPrompt,
                                        UserInfo{{std::string(continuation::promptIdKey), promptId}});
        });
    });
}

QWidget* AppDelegate::findPaletteWindow() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QString id = QString::fromUtf8(windowid::palette.data(), static_cast<qsizetype>(windowid::palette.size()));
    for (QWidget* window : windows) {
        if (window->objectName() == id) return window;
    }
    for (QWidget* window : windows) {
        if (window->windowTitle() == QStringLiteral("Velto")) return window;
    }
    return nullptr;
}

void AppDelegate::registerGlobalHotKey() {
    const AppPreferences& preferences = context_.state.preferences();
    const std::uint32_t modifiers = preferences.openPaletteModifiers();
    const std::uint32_t keyCode = preferences.openPaletteKeyCode();
    if (!hotKeyHasModifier(modifiers)) {
        // The bare key would fire wherever a person types it. The stored value stays as it is.
        std::cerr << "velto-app: the hot key is not registered: \"" << prefkey::openPaletteModifiers << "\" is "
                  << modifiers << ", which names none of Ctrl, Alt, Shift and Super, so "
                  << keyCodeToString(keyCode) << " alone would open the palette wherever it is typed.\n";
        context_.state.setHotKeyStatus(HotKeyStatus::notHeld);
        return;
    }
    QPointer<AppDelegate> self(this);
    Scheduler& scheduler = context_.scheduler;
    // A press answers in a later turn, never inside the platform's event handling.
    const HotKeyStatus status = hotKey_.registerHotKey(keyCode, modifiers, [self, &scheduler] {
        scheduler.schedule(std::chrono::milliseconds(0), [self] {
            if (self) self->openPaletteWindow();
        });
    });
    hotKeyRegistered_ = status == HotKeyStatus::held;
    context_.state.setHotKeyStatus(status);
    if (status == HotKeyStatus::takenByAnotherProgram) {
        // On X11 the first program to grab a key keeps it: without this the key would just
        // do nothing.
        std::cerr << "velto-app: the hot key " << preferences.openPaletteShortcutDisplayString()
                  << " is taken by another program and does not open the palette; choose another key in "
                     "Settings, About & Advanced.\n";
    }
}

void AppDelegate::positionPaletteWindow(const std::function<void()>& placed) {
    QWidget* window = findPaletteWindow();
    if (window) placeOnPointerScreen(window);
    if (placed) placed();
    // Also to a sheet just opened over it, which then has the keyboard.
    if (window) raiseAndActivate(window);
}

}  // namespace velto::app
