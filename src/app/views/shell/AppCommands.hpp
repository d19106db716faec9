#pragma once

// The application's commands, written once and offered in two forms:
// - AppCommands::windowActions(): the ten commands as QActions with their shortcuts. Linux
//   windows have no global menu bar, so every window of the application adds them
//   (`window->addActions(commands.windowActions())`) and their shortcuts work in it.
// - populateAppMenu(): the items of the tray menu, also the palette's toolbar menu button
//   when the desktop has no tray.
// Three are the application's own (Open Palette, Set Workspace..., Quit Velto); the others
// are palette commands, whose titles, window shortcuts and enabled rules come from the
// palette's command table. Both forms follow AppState live: Reload Prompts is enabled while
// a workspace is set (an empty path counts as set), Run, Copy and Edit Selected Prompt
// while a prompt is selected.

#include <QList>
#include <QString>
#include <QObject>

#include <functional>
#include <map>
#include <string_view>

#include "app/model/AppContext.hpp"
#include "app/model/palette/PaletteCommands.hpp"

class QAction;
class QMenu;

namespace velto::app {

class AppState;
class WindowHosting;

// The application's own commands, beside the palette's.
enum class AppCommand { openPalette, setWorkspace, quitVelto };

// "Open Palette", "Set Workspace...", "Quit Velto".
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
    QAction* action(PaletteCommand command) const;

    AppContext& context() const { return context_; }

    // The operations behind both forms.
    // Posts "velto.requestOpenPaletteWindow".
    void openPalette();
    void setWorkspace();
    // A palette command with a request in the command table: the palette opens, then the
    // request follows 0.1 s later ("velto.requestNewPrompt", "velto.requestRunSelectedPrompt",
    // ...). Reload Prompts loads the prompts, Settings... opens Settings, and the commands'
    // Support... posts "velto.requestOpenSupportWindow".
    void perform(PaletteCommand command);
    // The tray's Support...: opens the support window itself.
    void openSupportWindow();
    void quit();

private:
    QAction* makeAction(const QString& title, std::string_view shortcut);

    AppContext& context_;
    WindowHosting& windows_;
    std::function<void()> quit_;
    std::map<AppCommand, QAction*> actions_;
    std::map<PaletteCommand, QAction*> paletteActions_;
    QList<QAction*> windowActions_;
};

// Fills `menu` with the tray menu's items, in order: "Open Palette (<hot key>)" (its text
// read anew each time the menu is about to show, with no shortcut beside it), New Prompt,
// Run Selected Prompt, Copy Selected Prompt, Edit Selected Prompt; Set Workspace..., Reload Prompts; "<n> prompts
// loaded", the toggle "Show App in Taskbar"; Settings..., Support...; Quit Velto, with
// separators between the groups. The items belong to `menu` and follow AppState for as long
// as it exists. The palette's toolbar menu button calls this for its own menu.
void populateAppMenu(QMenu* menu, AppCommands& commands);

// A palette command in the application's forms, by the command table's rule: a selected
// prompt is AppState's, a workspace is set also with an empty path.
bool appCommandEnabled(const AppState& state, PaletteCommand command);

// "<n> prompts loaded", with no singular.
QString promptsLoadedText(std::size_t count);

}  // namespace velto::app
