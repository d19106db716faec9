#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <string>
#include <vector>

#include "app/model/state/AppState.hpp"
#include "app/views/shell/AppCommands.hpp"
#include "app/views/shell/TrayIcon.hpp"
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
    AppCommands commands{context, windows, [this] { ++quits; }};
    NotificationLog log{shell.notifications,
                        {notification::requestOpenPaletteWindow, notification::requestNewPrompt,
                         notification::requestRunSelectedPrompt, notification::requestCopySelectedPrompt,
                         notification::requestEditSelectedPrompt, notification::requestOpenSupportWindow}};
};

TEST_F(MenuFixture, TrayMenuItemsInOrderWithTheirShortcutsAndEnabledStates) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    const std::vector<std::string> expected{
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
    EXPECT_EQ(describe(menu.actions()), expected);
    EXPECT_TRUE(menu.actions()[10]->isCheckable());
    EXPECT_FALSE(menu.actions()[10]->isChecked());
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
    shell.state->setPrompts({samplePrompt("a")});
    EXPECT_EQ(menu.actions()[9]->text(), QStringLiteral("1 prompts loaded"));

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
    EXPECT_EQ(describe({menu.actions()[0]}), std::vector<std::string>{"Open Palette (Ctrl+Alt+Shift+P)||on"});
    EXPECT_EQ(commands.action(AppCommand::openPalette)->shortcut().toString(), QStringLiteral("Ctrl+Alt+Shift+P"));
    EXPECT_FALSE(opensWith(ctrlAltShift | Qt::Key_S));
    EXPECT_TRUE(opensWith(ctrlAltShift | Qt::Key_P));

    // Other modifiers stored by hand are followed too; a mask without any modifier is not
    // registered, and the bare key must not open the palette in a window either.
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 49, "velto.openPaletteModifiers": 6400})");
    shell.notifications.post(notification::updateGlobalHotKey);
    emit menu.aboutToShow();
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Open Palette (Ctrl+Alt+Meta+Space)"));
    EXPECT_EQ(commands.action(AppCommand::openPalette)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Meta+Space")));
    shell.writePreferences(R"({"velto.openPaletteKeyCode": 3, "velto.openPaletteModifiers": 0})");
    shell.notifications.post(notification::updateGlobalHotKey);
    EXPECT_TRUE(commands.action(AppCommand::openPalette)->shortcut().isEmpty());
    EXPECT_FALSE(opensWith(QKeyCombination(Qt::Key_F)));
}

TEST_F(MenuFixture, TrayItemsDoWhatTheySay) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    const auto item = [&menu](const QString& text) -> QAction* {
        for (QAction* action : menu.actions()) {
            if (action->text().startsWith(text)) return action;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    };

    item("Open Palette")->trigger();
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
        item(c.item)->trigger();
        EXPECT_EQ(log.seen, std::vector<std::string>{"velto.requestOpenPaletteWindow"}) << c.item;
        shell.scheduler.advance(99ms);
        EXPECT_EQ(log.seen.size(), 1u) << c.item;
        shell.scheduler.advance(1ms);
        EXPECT_EQ(log.seen, (std::vector<std::string>{"velto.requestOpenPaletteWindow", c.request})) << c.item;
    }

    item("Set Workspace...")->trigger();
    EXPECT_EQ(shell.services.workspaceSelector->asked, 1);

    // The first load, queued at start, ran on the clock above: let it end first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.state->isLoading(); }));
    const int loadsBefore = *shell.loads;
    item("Reload Prompts")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *shell.loads == loadsBefore + 1 && !shell.state->isLoading(); }));

    item("Settings...")->trigger();
    EXPECT_EQ(shell.services.settingsOpener->opened, 1);

    // The tray's Support... opens the window itself and posts nothing.
    log.seen.clear();
    item("Support...")->trigger();
    EXPECT_EQ(windows.opened, std::vector<std::string>{"support"});
    EXPECT_TRUE(log.seen.empty());

    item("Quit Velto")->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuFixture, TheTaskbarToggleSavesWhatTheDesktopAcceptsAndFallsBackOtherwise) {
    QMenu menu;
    populateAppMenu(&menu, commands);
    QAction* toggle = menu.actions()[10];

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

TEST_F(MenuFixture, WindowCommandsCarryTheirTitlesShortcutsAndRequests) {
    const std::vector<std::string> expected{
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
    EXPECT_EQ(describe(commands.windowActions()), expected);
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

TEST_F(MenuFixture, TheTrayAnswersItsThreeRequestsFromTheStart) {
    AppTray tray(commands, windows);
    // The icon is made only for a desktop that has a tray; this one has none.
    EXPECT_FALSE(tray.showIfAvailable(QIcon()));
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

    const int loadsBefore = *shell.loads;
    shell.notifications.post(notification::requestReloadPrompts);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *shell.loads == loadsBefore + 1 && !shell.state->isLoading(); }));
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
    EXPECT_EQ(opened.menu()->actions().size(), 16);

    // Made late, the items still do their work and follow the state.
    const auto item = [&opened](const QString& text) -> QAction* {
        for (QAction* action : opened.menu()->actions()) {
            if (action->text().startsWith(text)) return action;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    };
    item("Support...")->trigger();
    EXPECT_EQ(windows.opened, std::vector<std::string>{"support"});
    shell.state->setSelectedPrompt(samplePrompt("a"));
    EXPECT_TRUE(item("Run Selected Prompt")->isEnabled());
    shell.state->setPrompts({samplePrompt("a"), samplePrompt("b")});
    EXPECT_EQ(item("2 prompts")->text(), QStringLiteral("2 prompts loaded"));

    AppTray filled(commands, windows);
    filled.fillMenu();
    filled.fillMenu();
    filled.menu()->popup(QPoint(0, 0));
    EXPECT_EQ(filled.menu()->actions().size(), 16);
    filled.menu()->close();
}

}  // namespace
}  // namespace velto::app
