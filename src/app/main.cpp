// velto-app: builds the desktop services, the one AppState and the shell around it (window
// host, commands, tray, delegate, D-Bus service), then runs the event loop. A second
// velto-app hands its command line to the running one and ends.

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/model/AppContext.hpp"
#include "app/model/AppState.hpp"
#include "app/model/DesktopIntents.hpp"
#include "app/model/LaunchRequest.hpp"
#include "app/model/Notifications.hpp"
#include "app/model/Scheduler.hpp"
#include "app/platform/DBusService.hpp"
#include "app/platform/TerminationSignals.hpp"
#include "app/platform/WindowTaskbar.hpp"
#include "app/platform/X11GlobalHotKey.hpp"
#include "app/views/AppCommands.hpp"
#include "app/views/AppDelegate.hpp"
#include "app/views/AppIcon.hpp"
#include "app/views/PlaceholderWindows.hpp"
#include "app/views/TrayIcon.hpp"
#include "app/views/WindowHost.hpp"

namespace {

using namespace velto::app;

// Stand-ins for the Linux desktop services and the keyring until those land; the keys live
// in memory only, never in a file.
struct StandInWorkspaceSelector final : WorkspaceSelecting {
    std::optional<std::string> selectDirectory() override {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select Velto Workspace Folder"));
        if (folder.isEmpty()) return std::nullopt;
        return folder.toStdString();
    }
};
struct StandInClipboard final : ClipboardWriting {
    void copy(const std::string& text) override { QApplication::clipboard()->setText(QString::fromStdString(text)); }
};
struct StandInFileOpener final : FileOpening {
    void open(const std::string& url) override { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }
    void openFile(const std::string& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
};
struct StandInSharePresenter final : SharePresenting {
    void share(const std::vector<std::string>&) override {}
    void shareAirDrop(const std::string&) override {}
};
struct StandInSettingsOpener final : SettingsOpening {
    explicit StandInSettingsOpener(std::function<void()> show) : show(std::move(show)) {}
    void openSettings() override { show(); }
    std::function<void()> show;
};
struct StandInSecretStore final : SecretStore {
    std::optional<std::string> read(std::string_view, std::string_view) override { return std::nullopt; }
    void save(std::string_view, std::string_view, std::string_view) override {}
    void remove(std::string_view, std::string_view) override {}
};

struct DesktopPlatform {
    AppServices services;
    std::shared_ptr<SecretStore> secrets;
};

// The one place the desktop services are made.
DesktopPlatform makeDesktopPlatform(std::function<void()> openSettings) {
    return DesktopPlatform{
        AppServices{std::make_shared<StandInWorkspaceSelector>(), std::make_shared<StandInClipboard>(),
                    std::make_shared<StandInFileOpener>(), std::make_shared<StandInSharePresenter>(),
                    std::make_shared<StandInSettingsOpener>(std::move(openSettings))},
        std::make_shared<StandInSecretStore>(),
    };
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

    EventLoopScheduler scheduler;
    NotificationCenter notifications(scheduler);
    auto taskbar = std::make_shared<WindowTaskbar>();
    WindowHost* windowHost = nullptr;
    DesktopPlatform platform = makeDesktopPlatform([&windowHost] {
        if (windowHost) windowHost->openWindow(windowid::settings);
    });
    AppState state(AppStateDependencies{.services = platform.services,
                                        .secrets = platform.secrets,
                                        .preferences = AppPreferences(),
                                        .scheduler = scheduler,
                                        .taskbar = taskbar});
    AppContext context{state, notifications, scheduler};

    QApplication::setWindowIcon(appIcon());
    WindowHost windows(context);
    windowHost = &windows;
    windows.setWindowPreparer([taskbar](QWidget* window) { taskbar->adopt(window); });
    AppCommands commands(context, windows, [] { QApplication::quit(); });
    // The palette, support and Settings windows replace these factories when they land.
    windows.setFactory(windowid::palette, [&commands](AppContext& c) { return makePlaceholderPalette(c, commands); });
    windows.setFactory(windowid::support, [&commands](AppContext& c) { return makePlaceholderSupport(c, commands); });
    windows.setFactory(windowid::settings, [&commands](AppContext& c) { return makePlaceholderSettings(c, commands); });
    AppTray tray(commands, windows, appIcon());

    const std::unique_ptr<GlobalHotKey> hotKey = makeGlobalHotKey();
    AppDelegate delegate(context, windows, *hotKey);
    DesktopIntents intents(notifications, scheduler, [&delegate](std::string_view type, const UserInfo& info) {
        return delegate.continueActivity(type, info);
    });
    QObject intentsObject;
    new IntentsAdaptor(&intentsObject, intents);

    // Every object is in place before the name is ours: the bus may then deliver the call
    // that started this process.
    if (bus.isConnected()) {
        bus.registerObject(QString::fromLatin1(dbusname::objectPath), &intentsObject);
        switch (bus.claimName()) {
            case AppBus::Claim::claimed: break;
            case AppBus::Claim::heldElsewhere: return handOver(bus, launch.request);
            case AppBus::Claim::failed: reportEntryPointsOff(bus.lastError()); break;
        }
    } else {
        reportEntryPointsOff(bus.lastError());
    }

    delegate.finishLaunching();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.willTerminate(); });
    // Without a tray nothing else would show that Velto runs.
    if (!tray.showIfAvailable()) delegate.openPaletteWindow();
    performLaunchRequest(intents, launch.request);
    const int status = QApplication::exec();
    // A load still running hands its result to the state: let it land before the state goes.
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    while (state.isLoading() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return status;
}
