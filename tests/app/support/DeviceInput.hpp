#pragma once

// Input as the window system delivers it, not as QTest sends it: a spontaneous event goes
// through the application's whole path (the focus a wheel may give, the climb to the parents
// of a widget that leaves it), where a sent one reaches its receiver only.

#include <QApplication>
#include <QPoint>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace velto::app::testing {

// `notches` turns of a mouse wheel over the middle of `widget`; negative ones scroll down.
inline void turnWheel(QWidget* widget, int notches) {
    const QPointF local = QRectF(widget->rect()).center();
    const int step = notches < 0 ? -1 : 1;
    for (int i = 0; i != notches; i += step) {
        QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * step), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(widget, &wheel);
    }
}

}  // namespace velto::app::testing
