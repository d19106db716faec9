// velto-app: builds the desktop services, the one AppState and the shell around it (window
// host, commands, tray, delegate, D-Bus service), then runs the event loop. A second
// velto-app hands its command line to the running one and ends.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QIcon>
#include <QThreadPool>

#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/Background.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/Scheduler.hpp"
#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/DesktopSearchIndexer.hpp"
#include "app/model/integration/LaunchRequest.hpp"
#include "app/model/integration/LoadedPromptList.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/run/UserActivity.hpp"
#include "app/model/sharing/GitHubService.hpp"
#include "app/model/state/AppState.hpp"
#include "app/platform/AppBus.hpp"
#include "app/platform/IconThemeFolders.hpp"
#include "app/platform/IntentsAdaptor.hpp"
#include "app/platform/LibsecretStore.hpp"
#include "app/platform/LinuxServices.hpp"
#include "app/platform/SearchProvider.hpp"
#include "app/platform/TerminationSignals.hpp"
#include "app/platform/TrayPresence.hpp"
#include "app/platform/WindowTaskbar.hpp"
#include "app/platform/X11FrameExtents.hpp"
#include "app/platform/X11GlobalHotKey.hpp"
#include "app/platform/X11WindowActivation.hpp"
#include "app/views/AccessibleNames.hpp"
#include "app/views/AppIcon.hpp"
#include "app/views/DesktopConventions.hpp"
#include "app/views/WindowActivation.hpp"
#include "app/views/WindowPlacement.hpp"
#include "app/views/palette/PaletteWindow.hpp"
#include "app/views/settings/SettingsWindow.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "app/views/shell/AppDelegate.hpp"
#include "app/views/shell/AppTray.hpp"
#include "app/views/shell/WindowHost.hpp"
#include "app/views/support/SupportWindow.hpp"
#include "veltokit/foundation/Environment.hpp"

namespace {

using namespace velto::app;

struct DesktopPlatform {
    AppServices services;
    // Every keyring call of the process, in one order, off the UI thread.
    std::shared_ptr<KeyringQueue> secrets;
};

// Past the start's first window. The tray menu's items are made then, unless it opened
// sooner, and the keyring is first asked then: its library and its answers, loaded and
// handled beside the start, slow the first window down.
constexpr std::chrono::milliseconds pastTheFirstWindow{500};

// At quit: how long a load still running may take to land, and how long the workers then
// have to end once their requests are stopped (a stopped request ends within a second).
constexpr std::chrono::seconds loadLandingTime{5};
constexpr std::chrono::seconds workersEndingTime{3};

// How long the settings file stays unchanged before it is read again: an editor's save in
// several steps is read once, whole.
constexpr std::chrono::milliseconds settingsFileQuietPeriod{200};

// The one place the desktop services are made.
DesktopPlatform makeDesktopPlatform(std::function<void()> openSettings) {
    return DesktopPlatform{makeLinuxServices(std::move(openSettings)), std::make_shared<KeyringQueue>(std::make_shared<LibsecretStore>())};
}

// Reads every icon theme's index on a worker. Qt's icon loader is not thread-safe: the
// theme's name, its fallback and its folders are settled here first (each asks the platform
// theme, which may ask GTK), and the UI thread looks up no icon until the returned future
// is ready.
std::shared_future<void> readIconThemesAhead() {
    QIcon::themeName();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    // Qt asks the platform for the fallback each time; set, it is read as it stands.
    QIcon::setFallbackThemeName(QIcon::fallbackThemeName());
    return startOnWorker([searchPaths] {
        // Qt reads a theme's files as they are: a folder that holds a FIFO or a device in
        // their place is left out. The UI thread looks up no icon meanwhile.
        const QStringList readable = readableIconThemeFolders(searchPaths);
        if (readable != searchPaths) QIcon::setThemeSearchPaths(readable);
        // A name that no theme has walks the whole chain of themes, reading each index.
        QIcon::hasThemeIcon(QStringLiteral("velto-no-such-icon"));
    });
}

// Waits until `done` says so. A termination signal meanwhile ends Velto at once, with the
// bus name given back: what is waited for may never come (a theme's file on a drive that
// stopped answering), and the event loop that would hear the signal has not started.
void awaitOrEnd(const std::function<bool(std::chrono::milliseconds)>& done, AppBus& bus, bool ownsName) {
    while (!done(std::chrono::milliseconds(100))) {
        if (!terminationSignalled()) continue;
        if (ownsName) bus.releaseName();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

// The second instance's whole job.
int handOver(AppBus& bus, const LaunchRequest& request) {
    if (auto error = forwardToRunningInstance(bus.connection(), request)) {
        std::cerr << "velto-app: the running Velto did not take the request: " << *error << "\n";
        return 1;
    }
    return 0;
}

void reportEntryPointsOff(const QString& why) {
    std::cerr << "velto-app: no D-Bus session service (" << why.toStdString()
              << "): --open-palette, --new-prompt, --reload-prompts, --open-prompt and the desktop's "
                 "actions cannot reach this Velto.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The process holds API keys and a GitHub token: no core file, and no other process of
    // the user may attach to it or read its memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    // Help needs no display.
    if (asksForHelp(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cout << launchHelpText();
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setDesktopFileName(QStringLiteral("com.velto.app"));
    // A tray application keeps running with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    // The wheel, Ctrl+W and Escape behave alike in every window.
    DesktopConventions conventions;
    application.installEventFilter(&conventions);
    // A screen reader hears each control by its label.
    useAccessibleInterfaces();
    setFrameExtentsReader(&x11FrameExtents);
    // A window asked for comes to the desktop in use with the keyboard.
    setWindowActivation({.bringToCurrentDesktop = &x11BringToCurrentDesktop, .activate = &x11ActivateWindow});

    // Qt has taken its own options out by now.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
    const LaunchArguments launch = parseLaunchArguments(arguments);
    if (launch.error) {
        std::cerr << "velto-app: " << *launch.error << "\nRun 'velto-app --help' for the options.\n";
        return 64;
    }

    AppBus bus;
    if (bus.isConnected() && bus.isNameOwnedElsewhere()) return handOver(bus, launch.request);

    // Reading the desktop's fonts takes a good part of the start, and so do reading the icon
    // themes' indexes and drawing Velto's icon at the sizes a window hands the desktop:
    // workers do these while the rest is made, and the palette finds them ready.
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    const std::shared_future<void> iconThemes = readIconThemesAhead();
    drawAppIconAhead();

    EventLoopScheduler scheduler;
    NotificationCenter notifications(scheduler);
    auto taskbar = std::make_shared<WindowTaskbar>();
    WindowHost* windowHost = nullptr;
    DesktopPlatform platform = makeDesktopPlatform([&windowHost] {
        if (windowHost) windowHost->openWindow(windowid::settings);
    });
    // Every load, and Settings' reindex, hand the prompts to the desktop search.
    auto searchStore = std::make_shared<FileSearchableItemStore>(defaultDesktopSearchFolder());
    AppState state(AppStateDependencies{.services = platform.services,
                                        .secrets = platform.secrets,
                                        .preferences = AppPreferences(),
                                        .scheduler = scheduler,
                                        .taskbar = taskbar,
                                        .desktopSearch = std::make_shared<DesktopSearchIndexer>(searchStore),
                                        .gitHub = std::make_shared<GitHubService>(platform.secrets),
                                        .keyringReadDelay = pastTheFirstWindow,
                                        .workspaceQuietPeriod = workspaceQuietPeriod,
                                        .settingsFileQuietPeriod = settingsFileQuietPeriod});
    UserActivityCenter activities;
    AppContext context{state, notifications, scheduler, &activities};

    WindowHost windows(context);
    windowHost = &windows;
    AppCommands commands(context, [] { QApplication::quit(); });
    // Every window follows the taskbar setting and answers the application's shortcuts.
    windows.setWindowPreparer([taskbar, &commands](QWidget* window) {
        taskbar->adopt(window);
        window->addActions(commands.windowActions());
    });
    // Without a tray, the palette's toolbar holds the tray menu's items.
    bool trayShown = false;
    const auto fillAppMenu = [&commands](QMenu* menu) { populateAppMenu(menu, commands); };
    windows.setFactory(windowid::palette, [&fillAppMenu, &trayShown](AppContext& c) {
        auto* palette = new PaletteWindow(c);
        if (!trayShown) palette->setApplicationMenu(fillAppMenu);
        return palette;
    });
    windows.setFactory(windowid::support, [](AppContext& c) { return new SupportWindow(c); });
    windows.setFactory(windowid::settings, [](AppContext& c) { return new SettingsWindow(c); });
    AppTray tray(commands, windows);

    const std::unique_ptr<GlobalHotKey> hotKey = makeGlobalHotKey();
    AppDelegate delegate(context, windows, *hotKey);
    DesktopIntents intents(context, [&delegate](std::string_view type, const UserInfo& info) {
        return delegate.continueActivity(type, info);
    });
    // The prompt intents find prompts in the list the palette shows; a run reads the
    // preferences file and the keyring itself at each call.
    LoadedPromptList loadedPrompts(state);
    PromptIntents promptIntents(
        RunPromptIntentEnvironment{.preferences = AppPreferences(), .secrets = platform.secrets},
        loadedPrompts.source(), platform.services.clipboardWriter);
    QObject intentsObject;
    new IntentsAdaptor(&intentsObject, intents, promptIntents, bus.connection());
    QObject searchProviderObject;
    new SearchProviderAdaptor(&searchProviderObject, *searchStore, intents, bus.connection());

    // Every object is in place before the name is ours: the bus may then deliver the call
    // that started this process.
    bool ownsName = false;
    if (bus.isConnected()) {
        bus.registerObject(QString::fromLatin1(dbusname::objectPath), &intentsObject);
        bus.registerObject(QString::fromLatin1(dbusname::searchProviderPath), &searchProviderObject);
        switch (bus.claimName()) {
            case AppBus::Claim::claimed: ownsName = true; break;
            case AppBus::Claim::heldElsewhere:
                // The start's workers use the application object: they end before it does.
                awaitOrEnd([](std::chrono::milliseconds wait) {
                    return QThreadPool::globalInstance()->waitForDone(static_cast<int>(wait.count()));
                }, bus, false);
                return handOver(bus, launch.request);
            case AppBus::Claim::failed: reportEntryPointsOff(bus.lastError()); break;
        }
    } else {
        reportEntryPointsOff(bus.lastError());
    }

    delegate.finishLaunching();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });
    // Icons are looked up from here on.
    awaitOrEnd([&iconThemes](std::chrono::milliseconds wait) {
        return iconThemes.wait_for(wait) == std::future_status::ready;
    }, bus, ownsName);
    // Drawn on a worker meanwhile; every window is made after this and carries it.
    QApplication::setWindowIcon(appIcon());
    // Without a tray nothing else would show that Velto runs. The bus starts Velto for a call
    // (the desktop's search as a person types, a script): that call decides what shows.
    trayShown = tray.showInTray(appIcon());
    // A tray that goes later (a panel restarting) takes the menu along: the palette then holds
    // it, and gives it up when a tray comes back.
    TrayPresence trayPresence(trayShown);
    QObject::connect(&trayPresence, &TrayPresence::changed, &windows, [&](bool present) {
        trayShown = present;
        if (auto* palette = qobject_cast<PaletteWindow*>(windows.window(windowid::palette))) {
            palette->setApplicationMenu(present ? std::function<void(QMenu*)>() : fillAppMenu);
        }
    });
    const bool startedForACall = velto::env::value("DBUS_STARTER_BUS_TYPE").has_value();
    // A palette shown at start is built in the event loop's first turn, while the first load
    // (queued before it) reads the list on a worker, and shown in the next: a load done by
    // then lands before the first frame, which shows the list at once. The command line's
    // request is carried out after it.
    const bool opensPalette = !trayShown && !startedForACall;
    const bool needsPalette = opensPalette || launch.request.action == LaunchAction::openPalette;
    scheduler.schedule(std::chrono::milliseconds(0), [&windows, &scheduler, &delegate, &intents, needsPalette,
                                                      opensPalette, request = launch.request] {
        if (needsPalette) windows.prepareWindow(windowid::palette);
        scheduler.schedule(std::chrono::milliseconds(0), [&delegate, &intents, opensPalette, request] {
            if (opensPalette) delegate.openPaletteWindow();
            performLaunchRequest(intents, request);
        });
    });
    // The tray's host may list the menu before anyone opens it; opening it fills it too.
    if (trayShown) scheduler.schedule(pastTheFirstWindow, [&tray] { tray.fillMenu(); });
    const int status = QApplication::exec();
    // Quit Velto, a termination signal and the session's end all come here. A Velto started
    // now finds the name free: it goes before anything is waited for.
    if (ownsName) bus.releaseName();
    // A keyring call waiting on an unlock prompt nobody answers must not keep Velto running.
    platform.secrets->close();
    // A load still running hands its result to the state: let it land before the state goes.
    const QDeadlineTimer loadDeadline(loadLandingTime);
    while (state.isLoading() && !loadDeadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Requests still waiting on a server are stopped (their answers have nowhere to go) and
    // the workers end now, as Qt's own pool's do with the application: what a thread holds in
    // the libraries (TLS state of a request) is freed when it ends, before their exit handlers
    // run. A worker that does not end in time (a read that hangs) must not keep Velto running,
    // nor see the objects it may use torn down: the process then ends without tearing down.
    // The workspace's watch thread, which may be inside a look at a drive that hangs, has the
    // same time.
    const QDeadlineTimer workersDeadline(workersEndingTime);
    if (!finishBackgroundWork(workersDeadline) || !state.finishWorkspaceMonitor(workersDeadline)) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
