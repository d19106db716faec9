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

const ShortcutModifiers ctrlAltShift{.ctrl = true, .alt = true, .shift = true};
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

}  // namespace

std::string_view commandTitle(AppCommand command) {
    switch (command) {
        case AppCommand::openPalette: return "Open Palette";
        case AppCommand::newPrompt: return "New Prompt";
        case AppCommand::setWorkspace: return "Set Workspace...";
        case AppCommand::reloadPrompts: return "Reload Prompts";
        case AppCommand::runSelectedPrompt: return "Run Selected Prompt";
        case AppCommand::copySelectedPrompt: return "Copy Selected Prompt";
        case AppCommand::editSelectedPrompt: return "Edit Selected Prompt";
        case AppCommand::settings: return "Settings...";
        case AppCommand::support: return "Support...";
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
    } table[] = {
        {AppCommand::openPalette, hotKeyShortcut(context_.state.preferences()), &AppCommands::openPalette},
        {AppCommand::newPrompt, shortcutText(ctrlAltShift, "N"), &AppCommands::newPrompt},
        {AppCommand::setWorkspace, {}, &AppCommands::setWorkspace},
        {AppCommand::reloadPrompts, shortcutText(ctrlAltShift, "R"), &AppCommands::reloadPrompts},
        {AppCommand::settings, shortcutText(ctrl, ","), &AppCommands::openSettings},
        {AppCommand::quitVelto, shortcutText(ctrl, "Q"), &AppCommands::quit},
        {AppCommand::support, shortcutText(ctrl, "?"), &AppCommands::requestSupportWindow},
        {AppCommand::runSelectedPrompt, {}, &AppCommands::runSelectedPrompt},
        {AppCommand::editSelectedPrompt, {}, &AppCommands::editSelectedPrompt},
        {AppCommand::copySelectedPrompt, {}, &AppCommands::copySelectedPrompt},
    };
    for (const auto& entry : table) {
        QAction* action = makeAction(entry.command, entry.shortcut);
        connect(action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        windowActions_.append(action);
    }

    AppState& state = context_.state;
    const auto followWorkspace = [this, &state] {
        action(AppCommand::reloadPrompts)->setEnabled(reloadPromptsEnabled(state));
    };
    const auto followSelection = [this, &state] {
        for (AppCommand command :
             {AppCommand::runSelectedPrompt, AppCommand::copySelectedPrompt, AppCommand::editSelectedPrompt}) {
            action(command)->setEnabled(selectedPromptCommandsEnabled(state));
        }
    };
    // A hot key chosen in Settings replaces the old one here too: the old key must no longer
    // open the palette while a Velto window has the focus.
    context_.notifications.observe(notification::updateGlobalHotKey, this, [this, &state](const UserInfo&) {
        QAction* open = action(AppCommand::openPalette);
        open->setShortcut(QKeySequence::fromString(qtext(hotKeyShortcut(state.preferences())), QKeySequence::PortableText));
    });
    connect(&state, &AppState::workspacePathChanged, this, followWorkspace);
    connect(&state, &AppState::selectedPromptChanged, this, followSelection);
    followWorkspace();
    followSelection();
}

QAction* AppCommands::makeAction(AppCommand command, std::string_view shortcut) {
    auto* action = new QAction(qtext(commandTitle(command)), this);
    setShortcut(action, shortcut, Qt::WindowShortcut);
    actions_[command] = action;
    return action;
}

QAction* AppCommands::action(AppCommand command) const { return actions_.at(command); }

void AppCommands::openPalette() { context_.notifications.post(notification::requestOpenPaletteWindow); }

void AppCommands::newPrompt() {
    dispatchPaletteAction(context_.notifications, context_.scheduler, notification::requestNewPrompt);
}

void AppCommands::setWorkspace() { context_.state.selectWorkspace(); }

void AppCommands::reloadPrompts() { context_.state.loadPrompts(); }

void AppCommands::runSelectedPrompt() {
    dispatchPaletteAction(context_.notifications, context_.scheduler, notification::requestRunSelectedPrompt);
}

void AppCommands::copySelectedPrompt() {
    dispatchPaletteAction(context_.notifications, context_.scheduler, notification::requestCopySelectedPrompt);
}

void AppCommands::editSelectedPrompt() {
    dispatchPaletteAction(context_.notifications, context_.scheduler, notification::requestEditSelectedPrompt);
}

void AppCommands::openSettings() {
    if (const auto& opener = context_.state.services().settingsOpener) opener->openSettings();
}

void AppCommands::requestSupportWindow() { context_.notifications.post(notification::requestOpenSupportWindow); }

void AppCommands::openSupportWindow() { windows_.openWindow(windowid::support); }

void AppCommands::quit() {
    if (quit_) quit_();
}

bool reloadPromptsEnabled(const AppState& state) { return state.workspacePath().has_value(); }

bool selectedPromptCommandsEnabled(const AppState& state) { return state.selectedPrompt().has_value(); }

void populateAppMenu(QMenu* menu, AppCommands& commands) {
    AppState& state = commands.context().state;
    const auto add = [&](const QString& text, std::string_view shortcut, void (AppCommands::*run)()) {
        QAction* action = menu->addAction(text);
        // Shown beside the item; only the open menu answers it.
        setShortcut(action, shortcut, Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, &commands, [&commands, run] { (commands.*run)(); });
        return action;
    };
    const auto title = [](AppCommand command) { return qtext(commandTitle(command)); };

    // The hot key is in the text, so the item shows no shortcut beside it: once, and the
    // current one.
    QAction* openPalette = add({}, {}, &AppCommands::openPalette);
    const auto refreshOpenPalette = [openPalette, &state] {
        openPalette->setText(QStringLiteral("Open Palette (") +
                             qtext(state.preferences().openPaletteShortcutDisplayString()) + QStringLiteral(")"));
    };
    refreshOpenPalette();
    QObject::connect(menu, &QMenu::aboutToShow, openPalette, refreshOpenPalette);

    add(title(AppCommand::newPrompt), {}, &AppCommands::newPrompt);
    QAction* run = add(title(AppCommand::runSelectedPrompt), {}, &AppCommands::runSelectedPrompt);
    QAction* copy = add(title(AppCommand::copySelectedPrompt), {}, &AppCommands::copySelectedPrompt);
    QAction* edit = add(title(AppCommand::editSelectedPrompt), {}, &AppCommands::editSelectedPrompt);
    menu->addSeparator();
    add(title(AppCommand::setWorkspace), {}, &AppCommands::setWorkspace);
    QAction* reload = add(title(AppCommand::reloadPrompts), {}, &AppCommands::reloadPrompts);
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
    add(title(AppCommand::settings), shortcutText(ctrl, ","), &AppCommands::openSettings);
    add(title(AppCommand::support), {}, &AppCommands::openSupportWindow);
    menu->addSeparator();
    add(title(AppCommand::quitVelto), shortcutText(ctrl, "Q"), &AppCommands::quit);

    // Each item follows the state for as long as it exists (a menu may be cleared and filled again).
    for (QAction* action : {run, copy, edit}) {
        const auto follow = [action, &state] { action->setEnabled(selectedPromptCommandsEnabled(state)); };
        follow();
        QObject::connect(&state, &AppState::selectedPromptChanged, action, follow);
    }
    const auto followWorkspace = [reload, &state] { reload->setEnabled(reloadPromptsEnabled(state)); };
    followWorkspace();
    QObject::connect(&state, &AppState::workspacePathChanged, reload, followWorkspace);
    QObject::connect(&state, &AppState::promptsChanged, count,
                     [count, &state] { count->setText(promptsLoadedText(state.prompts().size())); });
    QObject::connect(&state, &AppState::showDockIconChanged, taskbar, [taskbar, &state] {
        const QSignalBlocker quiet(taskbar);
        taskbar->setChecked(state.showDockIcon());
    });
}

}  // namespace velto::app
