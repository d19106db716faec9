#pragma once

// Stand-ins for the palette, support and Settings windows until their own views exist: the
// right titles and sizes, the application's command shortcuts, and visible answers to the
// requests each window takes, so the shell can be used and tested end to end. Each observes
// its requests only while it is shown.

class QWidget;

namespace velto::app {

class AppCommands;
struct AppContext;

// "Velto", 600×400: a toolbar menu button with the tray menu's items, the requests it
// received, a "New Prompt" sheet for "velto.requestNewPrompt"; Escape closes it.
QWidget* makePlaceholderPalette(AppContext& context, AppCommands& commands);
// "Support", 600×700: shows the route of the last "velto.requestSupportContext".
QWidget* makePlaceholderSupport(AppContext& context, AppCommands& commands);
// "Settings": the four tabs, following AppState's selected tab.
QWidget* makePlaceholderSettings(AppContext& context, AppCommands& commands);

}  // namespace velto::app
