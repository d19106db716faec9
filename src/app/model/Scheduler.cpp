#include "app/model/Scheduler.hpp"

#include <QCoreApplication>
#include <QTimer>

namespace velto::app {

EventLoopScheduler::EventLoopScheduler(QObject* context) : context_(context) {}

void EventLoopScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
    QObject* context = context_ ? context_ : QCoreApplication::instance();
    // A precise timer: 100 ms must not become 95 or 105 because of timer coalescing.
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
}

}  // namespace velto::app
