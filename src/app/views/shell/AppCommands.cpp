/*
 * Builds the application's commands once and offers them in two forms: QActions for every window,
 * and the items of a tray-style menu. ownItems lists the three own commands and the tray-only
 * lines with their tray and window places, and menuItems() merges these with the palette command
 * table's places into one menu's order. The AppCommands constructor makes one window-shortcut
 * action per own command and per palette command with a menu title, then builds the window list
 * from those actions. populateAppMenu() instead creates new items owned by the given menu. In both
 * forms, palette items stay enabled or disabled by AppState through followState().
 */
#include "app/views/shell/AppCommands.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "app/model/Notifications.hpp"
#include "app/model/integration/GlobalHotKey.hpp"
#include "app/model/state/AppPreferences.hpp"
#include "app/model/state/AppState.hpp"
#include "app/views/ViewBasics.hpp"

namespace velto::app {

namespace {

// An empty text leaves the action with no shortcut and its context untouched, so callers pass an
// empty string for "no shortcut".
void setShortcut(QAction* action, std::string_view text, Qt::ShortcutContext context) {
    if (text.empty()) return;
    action->setShortcut(QKeySequence::fromString(qtext(text), QKeySequence::PortableText));
    action->setShortcutContext(context);
}

// The palette's hot key, also as the Open Palette command's shortcut in Velto's windows;
// empty when the stored combination has no modifier or no key, which is not registered.
std::string hotKeyShortcut(const AppPreferences& preferences) {
    // Both checks copy the hot key's registration rules: with no modifier or an unknown key ("?"),
    // the Open Palette action gets no window shortcut either.
    if (!hotKeyHasModifier(preferences.openPaletteModifiers())) return {};
    if (keyCodeToString(preferences.openPaletteKeyCode()) == "?") return {};
    return preferences.openPaletteShortcutDisplayString();
}

// Keeps the action enabled by the command table's rule, for as long as the action exists.
void followState(QAction* action, AppState& state, PaletteCommand command) {
    // Runs once now, then again on each signal listed below. Each connection uses the action as
    // its context object, so it ends when the action is destroyed; a command that needs nothing is
    // set only once.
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

// The tray's lines that are no command.
enum class TrayLine { promptCount, taskbarToggle };
using MenuItem = std::variant<AppCommand, PaletteCommand, TrayLine>;

// The application's own items and their places among the palette commands' (the command
// table's trayMenu and windowMenu).
struct OwnItem {
    MenuItem item;
    PaletteMenuPlace tray;
    PaletteMenuPlace window;
};
// A place is a group and an order within that group, so Open Palette {1, 10} precedes Set
// Workspace... {1, 30} in the window list. The tray lines carry a window place too, but the window
// list only takes AppCommand and PaletteCommand items.
const OwnItem ownItems[] = {
    {AppCommand::openPalette, {1, 10}, {1, 10}},
    {AppCommand::setWorkspace, {2, 10}, {1, 30}},
    {TrayLine::promptCount, {3, 10}, {}},
    {TrayLine::taskbarToggle, {3, 20}, {}},
    {AppCommand::quitVelto, {5, 10}, {1, 60}},
};

struct PlacedItem {
    PaletteMenuPlace place;
    MenuItem item;
};

// One menu's items in order: the own items' and the palette commands' places in it.
std::vector<PlacedItem> menuItems(PaletteMenuPlace OwnItem::*ownPlace, PaletteMenuPlace PaletteCommandInfo::*place) {
    // Own items go in first and the sort is stable, so an own item and a palette command with
    // equal places keep the own item first.
    std::vector<PlacedItem> items;
    for (const OwnItem& own : ownItems) {
        if ((own.*ownPlace).inMenu()) items.push_back({own.*ownPlace, own.item});
    }
    for (const PaletteCommandInfo& info : paletteCommands()) {
        if ((info.*place).inMenu()) items.push_back({info.*place, info.id});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const PlacedItem& a, const PlacedItem& b) { return a.place < b.place; });
    return items;
}

}  // namespace

std::string_view commandTitle(AppCommand command) {
    switch (command) {
        case AppCommand::openPalette: return "Open Palette";
        case AppCommand::setWorkspace: return "Set Workspace...";
        case AppCommand::quitVelto: return "Quit Velto";
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return {};
}

QString promptsLoadedText(std::size_t count) {
    return QString::number(static_cast<qulonglong>(count)) + QStringLiteral(" prompts loaded");
}

AppCommands::AppCommands(AppContext& context, std::function<void()> quit, QObject* parent)
    : QObject(parent), context_(context), quit_(std::move(quit)) {
    // Pairs each own command with its shortcut and the member function it runs. The Open Palette
    // shortcut is read from the preferences as they are at construction time.
    const struct {
        AppCommand command;
        std::string shortcut;
        void (AppCommands::*run)();
    } ownCommands[] = {
        {AppCommand::openPalette, hotKeyShortcut(context_.state.preferences()), &AppCommands::openPalette},
        {AppCommand::setWorkspace, {}, &AppCommands::setWorkspace},
        {AppCommand::quitVelto, quitKey.text(), &AppCommands::quit},
    };
    for (const auto& entry : ownCommands) {
        QAction* action = makeAction(qtext(commandTitle(entry.command)), entry.shortcut);
        // The member pointer is captured by value, so each action calls its own entry's function
        // on this object.
        connect(action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        actions_[entry.command] = action;
    }
    for (const PaletteCommandInfo& info : paletteCommands()) {
        // Palette commands without a menu title get no action, and action(PaletteCommand) for them
        // throws std::out_of_range from map::at.
        if (info.menuTitle.empty()) continue;
        QAction* action = makeAction(qtext(info.menuTitle), info.windowKey.text());
        connect(action, &QAction::triggered, this, [this, command = info.id] { perform(command); });
        paletteActions_[info.id] = action;
    }
    // The window list holds the actions made above, in window-place order; TrayLine items match
    // neither get_if and are skipped.
    for (const PlacedItem& placed : menuItems(&OwnItem::window, &PaletteCommandInfo::windowMenu)) {
        if (const auto* own = std::get_if<AppCommand>(&placed.item)) windowActions_.append(action(*own));
        if (const auto* command = std::get_if<PaletteCommand>(&placed.item)) windowActions_.append(action(*command));
    }

    AppState& state = context_.state;
    // A hot key chosen in Settings replaces the old one here too: the old key must no longer
    // open the palette while a Velto window has the focus.
    context_.notifications.observe(notification::updateGlobalHotKey, this, [this, &state](const UserInfo&) {
        QAction* open = action(AppCommand::openPalette);
        // This sets the shortcut directly instead of through setShortcut(), so an empty result (no
        // modifier, or an unknown key) clears the old shortcut instead of keeping it.
        open->setShortcut(QKeySequence::fromString(qtext(hotKeyShortcut(state.preferences())), QKeySequence::PortableText));
    });
    // Runs after every palette action exists, so each one starts with the current enabled state.
    for (const auto& [command, action] : paletteActions_) followState(action, state, command);
}

QAction* AppCommands::makeAction(const QString& title, std::string_view shortcut) {
    auto* action = new QAction(title, this);
    // Owned by AppCommands; WindowShortcut makes it fire in whichever window it was added to while
    // that window is active.
    setShortcut(action, shortcut, Qt::WindowShortcut);
    return action;
}

QAction* AppCommands::action(AppCommand command) const { return actions_.at(command); }

QAction* AppCommands::action(PaletteCommand command) const { return paletteActions_.at(command); }

void AppCommands::openPalette() { context_.notifications.post(notification::requestOpenPaletteWindow); }

void AppCommands::setWorkspace() { context_.state.selectWorkspace(); }

void AppCommands::perform(PaletteCommand command) { performPaletteCommand(command, context_); }

void AppCommands::quit() {
    if (quit_) quit_();
}

bool appCommandEnabled(const AppState& state, PaletteCommand command) {
    return paletteCommandEnabled(command, state.selectedPrompt().has_value(), state.workspacePath().has_value());
}

void populateAppMenu(QMenu* menu, AppCommands& commands) {
    AppState& state = commands.context().state;
    // Each item is created on the menu and owned by it, and its trigger connection uses the
    // commands object as context, so the connection also ends when AppCommands goes away.
    const auto add = [&](const QString& text, std::string_view shortcut, std::function<void()> run) {
        QAction* action = menu->addAction(text);
        // Shown beside the item; only the open menu answers it.
        setShortcut(action, shortcut, Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, &commands, std::move(run));
        return action;
    };
    const auto addPaletteCommand = [&](PaletteCommand command) {
        const PaletteCommandInfo& info = paletteCommand(command);
        // The window key appears in the tray only where the table asks for it; otherwise the item
        // has no shortcut.
        const std::string shortcut = info.trayShowsWindowKey ? info.windowKey.text() : std::string();
        QAction* action = add(qtext(info.menuTitle), shortcut, [&commands, command] { commands.perform(command); });
        // Each item follows the state for as long as it exists (a menu may be cleared and
        // filled again).
        followState(action, state, command);
    };
    const auto addOwnCommand = [&](AppCommand command) {
        switch (command) {
            case AppCommand::openPalette: {
                // The hot key is in the text, so the item shows no shortcut beside it: once,
                // and the current one.
                QAction* openPalette = add({}, {}, [&commands] { commands.openPalette(); });
                // Reads the display string even when the hot key is not registered, so the text
                // shows the stored combination in any case.
                const auto refreshOpenPalette = [openPalette, &state] {
                    openPalette->setText(QStringLiteral("Open Palette (") +
                                         qtext(state.preferences().openPaletteShortcutDisplayString()) +
                                         QStringLiteral(")"));
                };
                refreshOpenPalette();
                // The item is the context object, so this refresh stops when the item is deleted,
                // even if the menu lives on.
                QObject::connect(menu, &QMenu::aboutToShow, openPalette, refreshOpenPalette);
                break;
            }
            case AppCommand::setWorkspace:
                add(qtext(commandTitle(command)), {}, [&commands] { commands.setWorkspace(); });
                break;
            case AppCommand::quitVelto:
                add(qtext(commandTitle(command)), quitKey.text(), [&commands] { commands.quit(); });
                break;
        }
    };
    const auto addTrayLine = [&](TrayLine line) {
        switch (line) {
            case TrayLine::promptCount: {
                // Display only: a disabled item reads in the secondary colour.
                QAction* count = menu->addAction(promptsLoadedText(state.prompts().size()));
                count->setEnabled(false);
                QObject::connect(&state, &AppState::promptsChanged, count,
                                 [count, &state] { count->setText(promptsLoadedText(state.prompts().size())); });
                break;
            }
            case TrayLine::taskbarToggle: {
                QAction* taskbar = menu->addAction(QStringLiteral("Show App in Taskbar"));
                taskbar->setCheckable(true);
                taskbar->setChecked(state.showDockIcon());
                // A click both changes the live setting and stores it.
                QObject::connect(taskbar, &QAction::triggered, &state, [&state](bool checked) {
                    state.setShowDockIcon(checked);
                    state.saveShowDockIcon();
                });
                QObject::connect(&state, &AppState::showDockIconChanged, taskbar, [taskbar, &state] {
                    // Blocks the item's own signals while it follows a change made elsewhere, such
                    // as Settings.
                    const QSignalBlocker quiet(taskbar);
                    taskbar->setChecked(state.showDockIcon());
                });
                break;
            }
        }
    };

    // Starting at 0 means no separator above the first item. For example, tray groups 1, 1, 2, 3
    // give a separator before the first item of group 2 and another before group 3.
    int group = 0;
    for (const PlacedItem& placed : menuItems(&OwnItem::tray, &PaletteCommandInfo::trayMenu)) {
        if (group != 0 && placed.place.group != group) menu->addSeparator();
        group = placed.place.group;
        if (const auto* command = std::get_if<PaletteCommand>(&placed.item)) addPaletteCommand(*command);
        if (const auto* own = std::get_if<AppCommand>(&placed.item)) addOwnCommand(*own);
        if (const auto* line = std::get_if<TrayLine>(&placed.item)) addTrayLine(*line);
    }
}

}  // namespace velto::app
