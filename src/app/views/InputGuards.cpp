#include "app/views/InputGuards.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QWheelEvent>
#include <QWidget>

namespace velto::app {

namespace {

constexpr const char* closesOnEscapeProperty = "veltoClosesOnEscape";

// A selection nobody owns any more still hands Qt a QMimeData, one without a single format.
bool hasSomethingToPaste(const QMimeData* source) { return source && !source->formats().isEmpty(); }

// The controls whose value a wheel notch changes.
bool changesValueOnWheel(const QObject* object) {
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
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

bool isCloseWindowKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_W && modifiers == Qt::ControlModifier) || key.matches(QKeySequence::Close);
}

}  // namespace

bool PlainTextField::canInsertFromMimeData(const QMimeData* source) const {
    return hasSomethingToPaste(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextField::insertFromMimeData(const QMimeData* source) {
    if (hasSomethingToPaste(source)) QPlainTextEdit::insertFromMimeData(source);
}

bool DesktopConventions::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Polish:
            if (changesValueOnWheel(watched)) keepWheelFromFocusing(static_cast<QWidget*>(watched));
            break;
        case QEvent::Wheel:
            if (changesValueOnWheel(watched) && !holdsFocus(static_cast<QWidget*>(watched))) {
                // Ignored, the event goes on to the parents: the page around scrolls.
                event->ignore();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            if (!watched->isWidgetType()) break;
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
