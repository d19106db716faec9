#pragma once

// The application's commands, written once and offered in two forms:
// - AppCommands::windowActions(): the ten commands as QActions with their shortcuts. Linux
//   windows have no global menu bar, so every window of the application adds them
//   (`window->addActions(commands.windowActions())`) and their shortcuts work in it.
// - populateAppMenu(): the items of the tray menu, also the palette's toolbar menu button
//   when the desktop has no tray.
// Both follow AppState live: Reload Prompts is enabled while a workspace is set (an empty
// path counts as set), Run, Copy and Edit Selected Prompt while a prompt is selected.

#include <QList>
#include <QString>
#include <QObject>

#include <functional>
#include <map>
#include <string_view>

#include "app/model/AppContext.hpp"

class QAction;
class QMenu;

namespace velto::app {

class AppState;
class WindowHosting;

enum class AppCommand {
    openPalette,
    newPrompt,
    setWorkspace,
    reloadPrompts,
    runSelectedPrompt,
    copySelectedPrompt,
    editSelectedPrompt,
    settings,
    support,
    quitVelto,
};

// "Open Palette", "New Prompt", "Set Workspace...", "Reload Prompts", "Run Selected Prompt",
// "Copy Selected Prompt", "Edit Selected Prompt", "Settings...", "Support...", "Quit Velto".
std::string_view commandTitle(AppCommand command);

class AppCommands final : public QObject {
    Q_OBJECT

public:
    // `quit` ends the application.
    AppCommands(AppContext& context, WindowHosting& windows, std::function<void()> quit, QObject* parent = nullptr);

    // In the order of the commands' groups: Open Palette (the hot key, as Settings last
    // chose it: Ctrl+Alt+Shift+S unless changed), New Prompt
    // (Ctrl+Alt+Shift+N), Set Workspace..., Reload Prompts (Ctrl+Alt+Shift+R), Settings...
    // (Ctrl+,), Quit Velto (Ctrl+Q); Support... (Ctrl+?); Run Selected Prompt, Edit Selected
    // Prompt; Copy Selected Prompt.
    const QList<QAction*>& windowActions() const { return windowActions_; }
    QAction* action(AppCommand command) const;

    AppContext& context() const { return context_; }

    // The operations behind both forms.
    // Posts "velto.requestOpenPaletteWindow".
    void openPalette();
    // That, then "velto.requestNewPrompt" 0.1 s later.
    void newPrompt();
    void setWorkspace();
    void reloadPrompts();
    // Each: the palette opens, then its request 0.1 s later.
    void runSelectedPrompt();
    void copySelectedPrompt();
    void editSelectedPrompt();
    void openSettings();
    // The commands' Support...: posts "velto.requestOpenSupportWindow".
    void requestSupportWindow();
    // The tray's Support...: opens the support window itself.
    void openSupportWindow();
    void quit();

private:
    QAction* makeAction(AppCommand command, std::string_view shortcut);

    AppContext& context_;
    WindowHosting& windows_;
    std::function<void()> quit_;
    std::map<AppCommand, QAction*> actions_;
    QList<QAction*> windowActions_;
};

// Fills `menu` with the tray menu's items, in order: "Open Palette (<hot key>)" (its text
// read anew each time the menu is about to show, with no shortcut beside it), New Prompt, Run Selected Prompt, Copy
// Selected Prompt, Edit Selected Prompt; Set Workspace..., Reload Prompts; "<n> prompts
// loaded", the toggle "Show App in Taskbar"; Settings..., Support...; Quit Velto, with
// separators between the groups. The items belong to `menu` and follow AppState for as long
// as it exists. The palette's toolbar menu button calls this for its own menu.
void populateAppMenu(QMenu* menu, AppCommands& commands);

// Reload Prompts: while a workspace is set, also an empty path.
bool reloadPromptsEnabled(const AppState& state);
// Run, Copy and Edit Selected Prompt: while a prompt is selected.
bool selectedPromptCommandsEnabled(const AppState& state);

// "<n> prompts loaded", with no singular.
QString promptsLoadedText(std::size_t count);

}  // namespace velto::app
