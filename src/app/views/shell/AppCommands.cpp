#include "app/views/shell/AppCommands.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalBlocker>

#include <string>

#include "app/model/Notifications.hpp"
#include "app/model/integration/GlobalHotKey.hpp"
#include "app/model/Routing.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/shell/WindowHost.hpp"

namespace velto::app {

namespace {

const ShortcutModifiers ctrl{.ctrl = true};

void setShortcut(QAction* action, std::string_view text, Qt::ShortcutContext context) {
    if (text.empty()) return;
    action->setShortcut(QKeySequence::fromString(qtext(text), QKeySequence::PortableText));
    action->setShortcutContext(context);
}

// The palette's hot key, also as the Open Palette command's shortcut in Velto's windows;
// empty when the stored combination has no modifier or no key, which is not registered.
std::string hotKeyShortcut(const AppPreferences& preferences) {
    if (!hotKeyHasModifier(preferences.openPaletteModifiers())) return {};
    if (keyCodeToString(preferences.openPaletteKeyCode()) == "?") return {};
    return preferences.openPaletteShortcutDisplayString();
}

// Keeps the action enabled by the command table's rule, for as long as the action exists.
void followState(QAction* action, AppState& state, PaletteCommand command) {
    const auto follow = [action, &state, command] { action->setEnabled(appCommandEnabled(state, command)); };
    follow();
    switch (paletteCommand(command).need) {
        case PaletteCommandNeed::nothing: break;
        case PaletteCommandNeed::prompt:
            QObject::connect(&state, &AppState::selectedPromptChanged, action, follow);
            break;
        case PaletteCommandNeed::workspace:
            QObject::connect(&state, &AppState::workspacePathChanged, action, follow);
            break;
    }
}

}  // namespace

std::string_view commandTitle(AppCommand command) {
    switch (command) {
        case AppCommand::openPalette: return "Open Palette";
        case AppCommand::setWorkspace: return "Set Workspace...";
        case AppCommand::quitVelto: return "Quit Velto";
    }
    return {};
}

QString promptsLoadedText(std::size_t count) {
    return QString::number(static_cast<qulonglong>(count)) + QStringLiteral(" prompts loaded");
}

AppCommands::AppCommands(AppContext& context, WindowHosting& windows, std::function<void()> quit, QObject* parent)
    : QObject(parent), context_(context), windows_(windows), quit_(std::move(quit)) {
    const struct {
        AppCommand command;
        std::string shortcut;
        void (AppCommands::*run)();
    } ownCommands[] = {
        {AppCommand::openPalette, hotKeyShortcut(context_.state.preferences()), &AppCommands::openPalette},
        {AppCommand::setWorkspace, {}, &AppCommands::setWorkspace},
        {AppCommand::quitVelto, shortcutText(ctrl, "Q"), &AppCommands::quit},
    };
    for (const auto& entry : ownCommands) {
        QAction* action = makeAction(qtext(commandTitle(entry.command)), entry.shortcut);
        connect(action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        actions_[entry.command] = action;
    }
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if (info.menuTitle.empty()) continue;
        QAction* action = makeAction(qtext(info.menuTitle), info.windowKey.text());
        connect(action, &QAction::triggered, this, [this, command = info.id] { perform(command); });
        paletteActions_[info.id] = action;
    }
    using enum PaletteCommand;
    windowActions_ = {action(AppCommand::openPalette), action(newPrompt), action(AppCommand::setWorkspace),
                      action(reload), action(settings), action(AppCommand::quitVelto), action(support),
                      action(run), action(edit), action(copy)};

    AppState& state = context_.state;
    // A hot key chosen in Settings replaces the old one here too: the old key must no longer
    // open the palette while a Velto window has the focus.
    context_.notifications.observe(notification::updateGlobalHotKey, this, [this, &state](const UserInfo&) {
        QAction* open = action(AppCommand::openPalette);
        open->setShortcut(QKeySequence::fromString(qtext(hotKeyShortcut(state.preferences())), QKeySequence::PortableText));
    });
    for (const auto& [command, action] : paletteActions_) followState(action, state, command);
}

QAction* AppCommands::makeAction(const QString& title, std::string_view shortcut) {
    auto* action = new QAction(title, this);
    setShortcut(action, shortcut, Qt::WindowShortcut);
    return action;
}

QAction* AppCommands::action(AppCommand command) const { return actions_.at(command); }

QAction* AppCommands::action(PaletteCommand command) const { return paletteActions_.at(command); }

void AppCommands::openPalette() { context_.notifications.post(notification::requestOpenPaletteWindow); }

void AppCommands::setWorkspace() { context_.state.selectWorkspace(); }

void AppCommands::perform(PaletteCommand command) {
    switch (command) {
        case PaletteCommand::reload: context_.state.loadPrompts(); return;
        case PaletteCommand::settings:
            if (const auto& opener = context_.state.services().settingsOpener) opener->openSettings();
            return;
        case PaletteCommand::support: context_.notifications.post(notification::requestOpenSupportWindow); return;
        default: break;
    }
    // The others are the palette's: it opens, then carries the command out at its request.
    const std::string_view request = paletteCommand(command).request;
    if (!request.empty()) dispatchPaletteAction(context_.notifications, context_.scheduler, request);
}

void AppCommands::openSupportWindow() { windows_.openWindow(windowid::support); }

void AppCommands::quit() {
    if (quit_) quit_();
}

bool appCommandEnabled(const AppState& state, PaletteCommand command) {
    return paletteCommandEnabled(command, state.selectedPrompt().has_value(), state.workspacePath().has_value());
}

void populateAppMenu(QMenu* menu, AppCommands& commands) {
    AppState& state = commands.context().state;
    const auto add = [&](const QString& text, std::string_view shortcut, std::function<void()> run) {
        QAction* action = menu->addAction(text);
        // Shown beside the item; only the open menu answers it.
        setShortcut(action, shortcut, Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, &commands, std::move(run));
        return action;
    };
    const auto title = [](AppCommand command) { return qtext(commandTitle(command)); };
    const auto addPaletteCommand = [&](PaletteCommand command) {
        const PaletteCommandInfo& info = paletteCommand(command);
        // The tray's Support... opens the window itself, as the tray answers the request
        // the commands' Support... posts.
        QAction* action = add(qtext(info.menuTitle), info.trayShowsWindowKey ? info.windowKey.text() : std::string(),
                              [&commands, command] {
                                  if (command == PaletteCommand::support) {
                                      commands.openSupportWindow();
                                  } else {
                                      commands.perform(command);
                                  }
                              });
        // Each item follows the state for as long as it exists (a menu may be cleared and
        // filled again).
        followState(action, state, command);
    };

    // The hot key is in the text, so the item shows no shortcut beside it: once, and the
    // current one.
    QAction* openPalette = add({}, {}, [&commands] { commands.openPalette(); });
    const auto refreshOpenPalette = [openPalette, &state] {
        openPalette->setText(QStringLiteral("Open Palette (") +
                             qtext(state.preferences().openPaletteShortcutDisplayString()) + QStringLiteral(")"));
    };
    refreshOpenPalette();
    QObject::connect(menu, &QMenu::aboutToShow, openPalette, refreshOpenPalette);

    using enum PaletteCommand;
    for (const PaletteCommand command : {newPrompt, run, copy, edit}) addPaletteCommand(command);
    menu->addSeparator();
    add(title(AppCommand::setWorkspace), {}, [&commands] { commands.setWorkspace(); });
    addPaletteCommand(reload);
    menu->addSeparator();

    // Display only: a disabled item reads in the secondary colour.
    QAction* count = menu->addAction(promptsLoadedText(state.prompts().size()));
    count->setEnabled(false);
    QAction* taskbar = menu->addAction(QStringLiteral("Show App in Taskbar"));
    taskbar->setCheckable(true);
    taskbar->setChecked(state.showDockIcon());
    QObject::connect(taskbar, &QAction::triggered, &state, [&state](bool checked) {
        state.setShowDockIcon(checked);
        state.saveShowDockIcon();
    });
    menu->addSeparator();
    addPaletteCommand(settings);
    addPaletteCommand(support);
    menu->addSeparator();
    add(title(AppCommand::quitVelto), shortcutText(ctrl, "Q"), [&commands] { commands.quit(); });

    QObject::connect(&state, &AppState::promptsChanged, count,
                     [count, &state] { count->setText(promptsLoadedText(state.prompts().size())); });
    QObject::connect(&state, &AppState::showDockIconChanged, taskbar, [taskbar, &state] {
        const QSignalBlocker quiet(taskbar);
        taskbar->setChecked(state.showDockIcon());
    });
}

}  // namespace velto::app
