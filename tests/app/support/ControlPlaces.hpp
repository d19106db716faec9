#pragma once

// Where the controls of a window lie, so that a test can tell that a line coming or going
// moved none of them under the pointer.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRect>
#include <QWidget>

#include <map>
#include <string>

namespace velto::app::testing {

// Every visible field, editor and button of `window`, by its object name (a running number
// for one without), with its rectangle in the window.
inline std::map<std::string, QRect> controlPlaces(QWidget& window) {
    std::map<std::string, QRect> places;
    int unnamed = 0;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                               qobject_cast<QAbstractButton*>(control) ||
                               (qobject_cast<QAbstractScrollArea*>(control) && control->focusPolicy() != Qt::NoFocus);
        if (!isControl || !control->isVisible()) continue;
        const std::string name = control->objectName().isEmpty() ? "#" + std::to_string(unnamed++)
                                                                  : control->objectName().toStdString();
        places[name] = QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
    }
    return places;
}

// Lets the layouts follow what changed.
inline void settleLayout() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

}  // namespace velto::app::testing
