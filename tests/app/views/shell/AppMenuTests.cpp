#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/LaunchRequest.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/model/palette/PaletteModel.hpp"
#include "app/model/state/AppState.hpp"
#include "app/platform/IntentsAdaptor.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "app/views/shell/AppTray.hpp"
#include "support/ShellFakes.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindowHost;
using testing::NotificationLog;
using testing::ShellState;

// "text|shortcut|enabled" per item, "-" per separator.
std::vector<std::string> describe(const QList<QAction*>& actions) {
    std::vector<std::string> items;
    for (const QAction* action : actions) {
        if (action->isSeparator()) {
            items.push_back("-");
            continue;
        }
        items.push_back(action->text().toStdString() + "|" +
                        action->shortcut().toString(QKeySequence::NativeText).toStdString() + "|" +
                        (action->isEnabled() ? "on" : "off"));
    }
    return items;
}

// The first item whose text passes `matches`; a failure when there is none.
QAction* findItem(const QList<QAction*>& actions, const std::function<bool(const QString&)>& matches,
                  const std::string& what) {
    for (QAction* action : actions) {
        if (!action->isSeparator() && matches(action->text())) return action;
    }
    ADD_FAILURE() << "no item " << what;
    return nullptr;
}

// The item titled `title`, or whose title starts with it ("Open Palette" for "Open Palette
// (Ctrl+Alt+Shift+S)").
QAction* item(const QList<QAction*>& actions, const QString& title) {
    return findItem(actions, [&title](const QString& text) { return text.startsWith(title); }, title.toStdString());
}

QAction* promptCountItem(const QList<QAction*>& actions) {
    return findItem(actions, [](const QString& text) { return text.endsWith(QStringLiteral(" prompts loaded")); },
                    "\"<n> prompts loaded\"");
}

PromptDocument samplePrompt(std::string id) {
    PromptDocument prompt;
    prompt.id = std::move(id);
    prompt.title = "Sample";
    return prompt;
}

struct MenuFixture : ::testing::Test {
    ShellState shell;
    AppContext context = shell.context();
    FakeWindowHost windows;
    int quits = 0;
    AppCommands commands{context, [this] { ++quits; }};
    NotificationLog log{shell.notifications,
                        {notification::requestOpenPaletteWindow, "velto.requestNewPrompt",
                         "velto.requestRunSelectedPrompt", "velto.requestCopySelectedPrompt",
                         "velto.requestEditSelectedPrompt", notification::requestOpenSupportWindow}};
};

// The whole order of both menus, stated once here: the other tests find items by title.
TEST_F(MenuFixture, BothMenusHoldTheirItemsInOrderWithTheirShortcutsAndEnabledStates) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    const std::vector<std::string> tray{
        "Open Palette (Ctrl+Alt+Shift+S)||on",
        "New Prompt||on",
        "Run Selected Prompt||off",
        "Copy Selected Prompt||off",
        "Edit Selected Prompt||off",
        "-",
        "Set Workspace...||on",
        "Reload Prompts||on",
        "-",
        "0 prompts loaded||off",
        "Show App in Taskbar||on",
        "-",
        "Settings...|Ctrl+,|on",
        "Support...||on",
        "-",
        "Quit Velto|Ctrl+Q|on",
    };
    EXPECT_EQ(describe(menu.actions()), tray);

    const std::vector<std::string> windows{
        "Open Palette|Ctrl+Alt+Shift+S|on",
        "New Prompt|Ctrl+Alt+Shift+N|on",
        "Set Workspace...||on",
        "Reload Prompts|Ctrl+Alt+Shift+R|on",
        "Settings...|Ctrl+,|on",
        "Quit Velto|Ctrl+Q|on",
        "Support...|Ctrl+?|on",
        "Run Selected Prompt||off",
        "Edit Selected Prompt||off",
        "Copy Selected Prompt||off",
    };
    EXPECT_EQ(describe(commands.windowActions()), windows);
}

TEST_F(MenuFixture, BothFormsFollowTheStateLive) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    const auto enabled = [](const QList<QAction*>& actions, const QString& text) {
        for (const QAction* action : actions) {
            if (action->text() == text) return action->isEnabled();
        }
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    const QStringList selected{"Run Selected Prompt", "Copy Selected Prompt", "Edit Selected Prompt"};

    shell.state->setSelectedPrompt(samplePrompt("a"));
    for (const QString& text : selected) {
        EXPECT_TRUE(enabled(menu.actions(), text)) << text.toStdString();
        EXPECT_TRUE(enabled(commands.windowActions(), text)) << text.toStdString();
    }
    shell.state->setSelectedPrompt(std::nullopt);
    for (const QString& text : selected) {
        EXPECT_FALSE(enabled(menu.actions(), text)) << text.toStdString();
        EXPECT_FALSE(enabled(commands.windowActions(), text)) << text.toStdString();
    }

    // No singular: one prompt is "1 prompts loaded".
    QAction* count = promptCountItem(menu.actions());
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("0 prompts loaded"));
    EXPECT_FALSE(count->isEnabled());
    shell.state->setPrompts({samplePrompt("a")});
    EXPECT_EQ(count->text(), QStringLiteral("1 prompts loaded"));

    // A menu cleared and filled again follows the state with its new items only.
    menu.clear();
    populateAppMenu(&menu, commands);
    shell.state->setSelectedPrompt(samplePrompt("b"));
    EXPECT_TRUE(enabled(menu.actions(), "Run Selected Prompt"));
}

// A hot key chosen in Settings: the menus show it, once, and in Velto's own windows the new
// key opens the palette and the old one no longer does.
TEST_F(MenuFixture, ANewHotKeyIsTheOneShownAndTheOnlyOneThatOpensThePalette) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    QWidget window;
    window.addActions(commands.windowActions());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto opensWith = [&](QKeyCombination keys) {
        log.seen.clear();
        QTest::keyClick(&window, keys.key(), keys.keyboardModifiers());
        return log.count("velto.requestOpenPaletteWindow") == 1;
    };
    const Qt::KeyboardModifiers ctrlAltShift = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    EXPECT_TRUE(opensWith(ctrlAltShift | Qt::Key_S));

    // Settings writes the key code, then posts the update.
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 35})");
    shell.notifications.post(notification::updateGlobalHotKey);
    emit menu.aboutToShow();
    QAction* openPalette = item(menu.actions(), "Open Palette");
    ASSERT_NE(openPalette, nullptr);
    EXPECT_EQ(describe({openPalette}), std::vector<std::string>{"Open Palette (Ctrl+Alt+Shift+P)||on"});
    EXPECT_EQ(commands.action(AppCommand::openPalette)->shortcut().toString(), QStringLiteral("Ctrl+Alt+Shift+P"));
    EXPECT_FALSE(opensWith(ctrlAltShift | Qt::Key_S));
    EXPECT_TRUE(opensWith(ctrlAltShift | Qt::Key_P));

    // Other modifiers stored by hand are followed too; a mask without any modifier is not
    // registered, and the bare key must not open the palette in a window either.
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 49, "velto.openPaletteModifiers": 6400})");
    shell.notifications.post(notification::updateGlobalHotKey);
    emit menu.aboutToShow();
    EXPECT_EQ(openPalette->text(), QStringLiteral("Open Palette (Ctrl+Alt+Meta+Space)"));
    EXPECT_EQ(commands.action(AppCommand::openPalette)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Meta+Space")));
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 3, "velto.openPaletteModifiers": 0})");
    shell.notifications.post(notification::updateGlobalHotKey);
    EXPECT_TRUE(commands.action(AppCommand::openPalette)->shortcut().isEmpty());
    EXPECT_FALSE(opensWith(QKeyCombination(Qt::Key_F)));
}

TEST_F(MenuFixture, TrayItemsDoWhatTheySay) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    const auto trigger = [&menu](const QString& title) {
        QAction* action = item(menu.actions(), title);
        ASSERT_NE(action, nullptr);
        action->trigger();
    };

    trigger("Open Palette");
    EXPECT_EQ(log.seen, std::vector<std::string>{"velto.requestOpenPaletteWindow"});

    shell.state->setSelectedPrompt(samplePrompt("a"));
    // The palette opens at once; its request follows 0.1 s later.
    struct Case {
        const char* item;
        const char* request;
    } twoSteps[] = {{"New Prompt", "velto.requestNewPrompt"},
                    {"Run Selected Prompt", "velto.requestRunSelectedPrompt"},
                    {"Copy Selected Prompt", "velto.requestCopySelectedPrompt"},
                    {"Edit Selected Prompt", "velto.requestEditSelectedPrompt"}};
    for (const Case& c : twoSteps) {
        log.seen.clear();
        trigger(c.item);
        EXPECT_EQ(log.seen, std::vector<std::string>{"velto.requestOpenPaletteWindow"}) << c.item;
        shell.scheduler.advance(99ms);
        EXPECT_EQ(log.seen.size(), 1u) << c.item;
        shell.scheduler.advance(1ms);
        EXPECT_EQ(log.seen, (std::vector<std::string>{"velto.requestOpenPaletteWindow", c.request})) << c.item;
    }

    trigger("Set Workspace...");
    EXPECT_EQ(shell.services.workspaceSelector->asked, 1);

    // The first load, queued at start, ran on the clock above: let it end first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.state->isLoading(); }));
    const int loadsBefore = *shell.loads;
    trigger("Reload Prompts");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *shell.loads == loadsBefore + 1 && !shell.state->isLoading(); }));

    trigger("Settings...");
    EXPECT_EQ(shell.services.settingsOpener->opened, 1);

    // The tray's Support... asks as the window commands' does, and the tray's answer, there
    // from the start, opens the window.
    AppTray tray(commands, windows);
    log.seen.clear();
    trigger("Support...");
    EXPECT_EQ(log.seen, std::vector<std::string>{"velto.requestOpenSupportWindow"});
    EXPECT_EQ(windows.opened, std::vector<std::string>{"support"});

    trigger("Quit Velto");
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuFixture, TheTaskbarToggleSavesWhatTheDesktopAcceptsAndFallsBackOtherwise) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    QAction* toggle = item(menu.actions(), "Show App in Taskbar");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());

    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(shell.state->showDockIcon());
    EXPECT_EQ(shell.taskbar->requests, std::vector<bool>{true});
    EXPECT_TRUE(shell.state->preferences().boolean(prefkey::showDockIcon));

    shell.taskbar->accept = false;
    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(shell.state->showDockIcon());
    EXPECT_TRUE(shell.state->preferences().boolean(prefkey::showDockIcon));
}

TEST_F(MenuFixture, WindowCommandsWorkInTheWindowAndSayWhatTheyDo) {
    for (const QAction* action : commands.windowActions()) {
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_FALSE(action->text().contains(QChar(0x2026)));
    }

    // The commands' Support... asks; the tray's answer opens the window.
    commands.action(PaletteCommand::support)->trigger();
    EXPECT_EQ(log.seen, std::vector<std::string>{"velto.requestOpenSupportWindow"});
    EXPECT_TRUE(windows.opened.empty());

    commands.action(PaletteCommand::newPrompt)->trigger();
    shell.scheduler.advance(100ms);
    EXPECT_EQ(log.count("velto.requestNewPrompt"), 1u);
}

TEST_F(MenuFixture, TheTrayAnswersItsTwoRequestsFromTheStart) {
    AppTray tray(commands, windows);
    // Off X11 the icon is made only for a desktop that has a tray; this one has none.
    EXPECT_FALSE(tray.showInTray(QIcon()));
    EXPECT_EQ(tray.icon(), nullptr);
    tray.showIcon(QIcon());
    ASSERT_NE(tray.icon(), nullptr);
    EXPECT_EQ(tray.icon()->toolTip(), QStringLiteral("Velto"));
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu());
    QSystemTrayIcon* const made = tray.icon();
    tray.showIcon(QIcon());
    EXPECT_EQ(tray.icon(), made);

    shell.notifications.post(notification::openPaletteWindow);
    shell.notifications.post(notification::requestOpenSupportWindow);
    EXPECT_EQ(windows.opened, (std::vector<std::string>{"palette", "support"}));
}

// Reload Prompts is one command however it is asked for: the D-Bus method, the command line's
// --reload-prompts (which the desktop action runs; a second velto-app hands it on as the D-Bus
// method, AppBus.EachLaunchRequestReachesItsMethod), the tray menu, the window shortcut and
// the palette each load the prompts once, through the command table, with no tray to answer.
TEST_F(MenuFixture, EveryWayOfAskingForAReloadLoadsOnceWithoutTheTray) {
    DesktopIntents intents(context, {});
    PromptIntents promptIntents(
        RunPromptIntentEnvironment{.preferences = AppPreferences(shell.config.path()),
                                   .secrets = std::make_shared<testing::FakeSecretStore>()},
        PromptListSource{}, nullptr);
    QObject intentsObject;
    auto* bus = new IntentsAdaptor(&intentsObject, intents, promptIntents, QDBusConnection(QStringLiteral("none")));
    QMenu menu;
    populateAppMenu(&menu, commands);
    PaletteModel palette(context);

    const struct {
        const char* way;
        std::function<void()> ask;
    } ways[] = {
        {"the D-Bus method", [bus] { bus->ReloadPrompts(QDBusMessage()); }},
        {"--reload-prompts",
         [&intents] { performLaunchRequest(intents, parseLaunchArguments({"--reload-prompts"}).request); }},
        {"the tray menu", [&menu] { item(menu.actions(), "Reload Prompts")->trigger(); }},
        {"the window shortcut", [this] { commands.action(PaletteCommand::reload)->trigger(); }},
        {"the palette", [&palette] { palette.perform(PaletteCommand::reload); }},
    };
    for (const auto& way : ways) {
        const int loadsBefore = *shell.loads;
        way.ask();
        EXPECT_TRUE(QTest::qWaitFor([&] { return *shell.loads > loadsBefore && !shell.state->isLoading(); }, 10000))
            << way.way;
        QTest::qWait(20);
        EXPECT_EQ(*shell.loads, loadsBefore + 1) << way.way;
    }
    EXPECT_TRUE(windows.opened.empty());
}

// The start makes no menu items; the first opening of the tray menu, or the fill the
// application asks for once it has started, makes them all, once.
TEST_F(MenuFixture, TheTrayMenuIsFilledWhenFirstNeededAndOnlyOnce) {
    QMenu reference;
    populateAppMenu(&reference, commands);
    const std::vector<std::string> expected = describe(reference.actions());

    AppTray opened(commands, windows);
    EXPECT_TRUE(opened.menu()->actions().isEmpty());
    for (int time = 0; time < 2; ++time) {
        opened.menu()->popup(QPoint(0, 0));
        EXPECT_EQ(describe(opened.menu()->actions()), expected) << "opening " << time + 1;
        opened.menu()->close();
    }
    opened.fillMenu();
    EXPECT_EQ(describe(opened.menu()->actions()), expected);

    // Made late, the items still do their work and follow the state.
    const QList<QAction*> items = opened.menu()->actions();
    QAction* support = item(items, "Support...");
    QAction* run = item(items, "Run Selected Prompt");
    QAction* count = promptCountItem(items);
    ASSERT_TRUE(support && run && count);
    support->trigger();
    EXPECT_EQ(windows.opened, std::vector<std::string>{"support"});
    shell.state->setSelectedPrompt(samplePrompt("a"));
    EXPECT_TRUE(run->isEnabled());
    shell.state->setPrompts({samplePrompt("a"), samplePrompt("b")});
    EXPECT_EQ(count->text(), QStringLiteral("2 prompts loaded"));

    AppTray filled(commands, windows);
    filled.fillMenu();
    filled.fillMenu();
    filled.menu()->popup(QPoint(0, 0));
    QMenu now;
    populateAppMenu(&now, commands);
    EXPECT_EQ(describe(filled.menu()->actions()), describe(now.actions()));
    filled.menu()->close();
}

}  // namespace
}  // namespace velto::app
