#pragma once

// The application's commands, written once and offered in two forms:
// - AppCommands::windowActions(): the commands as QActions with their shortcuts. Linux
//   windows have no global menu bar, so every window of the application adds them
//   (`window->addActions(commands.windowActions())`) and their shortcuts work in it.
// - populateAppMenu(): the items of the tray menu, also the palette's toolbar menu button
//   when the desktop has no tray.
// Three are the application's own (Open Palette, Set Workspace..., Quit Velto); the others
// are palette commands, whose titles, places, window shortcuts, enabled rules and
// operations come from the palette's command table. Both forms follow AppState live: Reload
// Prompts is enabled while a workspace is set (an empty path counts as set), Run, Copy and
// Edit Selected Prompt while a prompt is selected.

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

// The application's own commands, beside the palette's.
enum class AppCommand { openPalette, setWorkspace, quitVelto };

// "Open Palette", "Set Workspace...", "Quit Velto".
std::string_view commandTitle(AppCommand command);

class AppCommands final : public QObject {
    Q_OBJECT

public:
    // `quit` ends the application.
    AppCommands(AppContext& context, std::function<void()> quit, QObject* parent = nullptr);

    // In the order of their window places: the palette commands' from the command table,
    // Open Palette (the hot key, as Settings last chose it: Ctrl+Alt+Shift+S unless
    // changed), Set Workspace... and Quit Velto (Ctrl+Q) among them.
    const QList<QAction*>& windowActions() const { return windowActions_; }
    QAction* action(AppCommand command) const;
    QAction* action(PaletteCommand command) const;

    AppContext& context() const { return context_; }

    // The operations behind both forms.
    // Posts "velto.requestOpenPaletteWindow".
    void openPalette();
    void setWorkspace();
    // A palette command, through the command table (performPaletteCommand): the
    // application's own operation, or the palette opens and the command's request follows
    // 0.1 s later.
    void perform(PaletteCommand command);
    void quit();

private:
    QAction* makeAction(const QString& title, std::string_view shortcut);

    AppContext& context_;
    std::function<void()> quit_;
    std::map<AppCommand, QAction*> actions_;
    std::map<PaletteCommand, QAction*> paletteActions_;
    QList<QAction*> windowActions_;
};

// Fills `menu` with the tray menu's items in the order of their tray places, separators
// between the groups: the palette commands' from the command table, and among them "Open
// Palette (<hot key>)" (its text read anew each time the menu is about to show, with no
// shortcut beside it), Set Workspace..., "<n> prompts loaded", the toggle "Show App in
// Taskbar" and Quit Velto. The items belong to `menu` and follow AppState for as long as it
// exists. The palette's toolbar menu button calls this for its own menu.
void populateAppMenu(QMenu* menu, AppCommands& commands);

// A palette command in the application's forms, by the command table's rule: a selected
// prompt is AppState's, a workspace is set also with an empty path.
bool appCommandEnabled(const AppState& state, PaletteCommand command);

// "<n> prompts loaded", with no singular.
QString promptsLoadedText(std::size_t count);

}  // namespace velto::app
