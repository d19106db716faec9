#pragma once

// A stand-in palette for shell tests: the palette's title and size, a toolbar menu button
// with the tray menu's items, the application's command shortcuts, the requests it received
// (a list named "requests"), and a "New Prompt" dialog for "velto.requestNewPrompt". It
// observes its requests only while it is shown; Escape closes it.

class QWidget;

namespace velto::app {
class AppCommands;
struct AppContext;
}  // namespace velto::app

namespace velto::app::testing {

QWidget* makeRecordingPalette(AppContext& context, AppCommands& commands);

}  // namespace velto::app::testing
