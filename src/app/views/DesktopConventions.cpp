#include "app/views/DesktopConventions.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include "app/model/palette/PaletteCommands.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/WindowPlacement.hpp"

namespace velto::app {

namespace {

constexpr const char* closesOnEscapeProperty = "veltoClosesOnEscape";

// The controls whose value a wheel notch changes.
bool changesValueOnWheel(const QObject* object) {
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Set while the person has chosen the control (clicked it, or come to it or typed in it with
// the keyboard); focus the program hands out (a sheet's first input, a window coming back)
// leaves the wheel to the page.
constexpr const char* wheelArmedProperty = "veltoWheelArmed";

// The control a focus or input event on `object` is about: the control itself or the field
// inside it (an editable drop-down's, a spin box's), in the same window.
QWidget* valueControlOf(QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    for (QWidget* candidate = widget; candidate != nullptr && candidate->window() == widget->window();
         candidate = candidate->parentWidget()) {
        if (changesValueOnWheel(candidate)) return candidate;
        if (candidate != widget) break;  // the direct parent only
    }
    return nullptr;
}

bool isPersonsFocus(Qt::FocusReason reason) {
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

// A pop-up of the control's own (its list) and a trip to another window and back are no
// change of mind: the control stays as the person left it.
bool keepsArming(Qt::FocusReason reason) {
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

// A key that works the control (typing, the arrows), not a modifier on its own, a key that
// leaves it, or a shortcut of the window that happened to reach it.
bool usesControl(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key.key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape: return false;
        default: return true;
    }
}

void trackWheelArming(QObject* watched, QEvent* event) {
    QWidget* control = valueControlOf(watched);
    if (control == nullptr) return;
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (keepsArming(reason)) return;
            // A dialog shown while another window is active announces its focus widget with
            // a made-up Tab focus: only focus the control really holds counts.
            if (event->type() == QEvent::FocusIn && !holdsFocus(control)) return;
            control->setProperty(wheelArmedProperty, event->type() == QEvent::FocusIn && isPersonsFocus(reason));
            return;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: control->setProperty(wheelArmedProperty, true); return;
        case QEvent::KeyPress:
            if (usesControl(*static_cast<QKeyEvent*>(event))) control->setProperty(wheelArmedProperty, true);
            return;
        default: return;
    }
}

bool takesWheel(const QWidget* control) {
    return holdsFocus(control) && control->property(wheelArmedProperty).toBool();
}

// Qt gives such a control the focus under the wheel before any handler sees the event:
// the focus comes from the keyboard or a click only.
void keepWheelFromFocusing(QWidget* widget) {
    const auto strip = [](QWidget* target) {
        if (target->focusPolicy() == Qt::WheelFocus) target->setFocusPolicy(Qt::StrongFocus);
    };
    strip(widget);
    for (QLineEdit* edit : widget->findChildren<QLineEdit*>()) strip(edit);
}

// Qt's scroll area follows Tab only while it moves inside the area: focus that comes from
// outside it (Tab wrapping round from the tab bar, a shortcut, the program) stayed out of
// sight. Every scroll area around the control that took the focus scrolls to it, the
// innermost first. A click needs none (what was clicked is in view, and scrolling to the top
// of a tall field would move the text under the pointer), nor a pop-up closing or the window
// coming back, which move no focus.
void bringIntoView(QObject* watched, const QFocusEvent& focus) {
    const Qt::FocusReason reason = focus.reason();
    if (!watched->isWidgetType() || reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason) {
        return;
    }
    auto* control = static_cast<QWidget*>(watched);
    if (QApplication::focusWidget() != control) return;
    for (QWidget* above = control->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (area && area->widget() && area->widget()->isAncestorOf(control)) area->ensureWidgetVisible(control, 16, 16);
    }
}

constexpr const char* placedProperty = "veltoPlaced";

// closeWindowKey, or the platform's own key for closing.
bool isCloseWindowKey(const QKeyEvent& key) {
    static const QKeyCombination closeWindow =
        QKeySequence::fromString(qtext(closeWindowKey.text()), QKeySequence::PortableText)[0];
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key.key())) == closeWindow ||
           key.matches(QKeySequence::Close);
}

}  // namespace

void DesktopConventions::noteActivated(QWidget* window) {
    std::erase_if(activated_, [window](const QPointer<QWidget>& known) { return known.isNull() || known == window; });
    activated_.emplace_back(window);
}

// A window manager hands the keyboard back to the window a closed one belongs to; a window
// that belongs to none of the application's shown windows (a tool window, whose parent is
// the hidden leader Qt gives it) leaves it with nobody, and the application unreachable by
// Alt+Tab until it is clicked. The window that had it before gets it back, as a closed sheet
// gives it back to the window it was over.
void DesktopConventions::handKeyboardBack(QWidget* closed) {
    QPointer<QWidget> gone(closed);
    // In a later turn: a window that closes another as it opens, or a window manager that
    // already handed the keyboard on, keeps what it did.
    QTimer::singleShot(0, this, [this, gone] {
        const QWidget* active = QApplication::activeWindow();
        if (active && active != gone && active->isVisible()) return;
        if (QApplication::activePopupWidget()) return;
        for (auto window = activated_.rbegin(); window != activated_.rend(); ++window) {
            QWidget* candidate = window->data();
            if (!candidate || candidate == gone || !candidate->isVisible() || candidate->isMinimized()) continue;
            candidate->raise();
            candidate->activateWindow();
            return;
        }
    });
}

bool DesktopConventions::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Polish:
            if (changesValueOnWheel(watched)) keepWheelFromFocusing(static_cast<QWidget*>(watched));
            break;
        case QEvent::Show:
            // Sent before the window reaches the screen: placed then, it opens in its place.
            if (watched->isWidgetType() && !event->spontaneous() && isFramedWindow(static_cast<QWidget*>(watched)) &&
                !watched->property(placedProperty).toBool()) {
                watched->setProperty(placedProperty, true);
                placeOnPointerScreen(static_cast<QWidget*>(watched));
            }
            break;
        case QEvent::WindowActivate:
            if (watched->isWidgetType() && isFramedWindow(static_cast<QWidget*>(watched))) {
                noteActivated(static_cast<QWidget*>(watched));
            }
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            // Only a window that had the keyboard as it was hidden gives it back: one the
            // person left for another application first leaves the keyboard there. Qt takes
            // it from the window as it hides it, or the window system does a moment later.
            // Qt's own deactivation comes as from the window system.
            if (watched->isWidgetType() && (event->type() == QEvent::WindowDeactivate || !event->spontaneous()) &&
                isFramedWindow(static_cast<QWidget*>(watched))) {
                auto* window = static_cast<QWidget*>(watched);
                const bool hadKeyboard = event->type() == QEvent::Hide ? QApplication::activeWindow() == window
                                                                       : window->isHidden();
                if (hadKeyboard) handKeyboardBack(window);
            }
            break;
        case QEvent::FocusIn:
            trackWheelArming(watched, event);
            bringIntoView(watched, *static_cast<QFocusEvent*>(event));
            break;
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: trackWheelArming(watched, event); break;
        case QEvent::Wheel:
            if (changesValueOnWheel(watched) && !takesWheel(static_cast<QWidget*>(watched))) {
                // Ignored, the event goes on to the parents: the page around scrolls.
                event->ignore();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            if (!watched->isWidgetType()) break;
            trackWheelArming(watched, event);
            auto* widget = static_cast<QWidget*>(watched);
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (isCloseWindowKey(key)) {
                // A pop-up (a menu, an open drop-down) is no window of its own to a person.
                QWidget* window = widget->window();
                if (window->windowType() == Qt::Popup) break;
                window->close();
                return true;
            }
            // Reaches the window only when nothing inside took it (a pop-up, a field's own use).
            if (key.key() == Qt::Key_Escape && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                widget->isWindow() && widget->property(closesOnEscapeProperty).toBool()) {
                widget->close();
                return true;
            }
            break;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void closeOnEscape(QWidget* window) { window->setProperty(closesOnEscapeProperty, true); }

}  // namespace velto::app
