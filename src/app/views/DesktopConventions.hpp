#pragma once

// What every window of the application does the same way, in one event filter for the whole
// application: a closed drop-down or a spin box takes the mouse wheel only while it has the
// keyboard focus and the person gave it that focus (a click, Tab, a key typed in it), else
// the wheel scrolls what lies around it; a control that takes the focus from the keyboard or
// the program is scrolled into view in every scroll area around it; a window opens wholly on
// the screen under the mouse pointer (placeOnPointerScreen); Ctrl+W (closeWindowKey) closes
// the window it is pressed in, and Escape closes a window marked with closeOnEscape(); a
// window that closes while it has the keyboard gives it back to the application's window
// that had it last and is still shown.

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace velto::app {

// Installed once on the application (main.cpp); it stops filtering when destroyed.
class DesktopConventions final : public QObject {
public:
    explicit DesktopConventions(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteActivated(QWidget* window);
    void handKeyboardBack(QWidget* closed);

    // The framed windows in the order they last had the keyboard, the latest last.
    std::vector<QPointer<QWidget>> activated_;
};

// Escape closes `window` (a top-level widget that is no dialog: a dialog closes on Escape
// by itself) when nothing inside it took the key.
void closeOnEscape(QWidget* window);

}  // namespace velto::app
