#pragma once

// One-shot delayed work on the UI thread. The application uses timers of the event loop;
// tests use a clock they advance by hand, so delays and their order are checked without
// waiting.

#include <chrono>
#include <functional>

class QObject;

namespace velto::app {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` once, `delay` from now, on the UI thread. Work with equal deadlines runs
    // in the order it was scheduled; nothing is cancelled or coalesced.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Timers of the Qt event loop of the thread that owns `context` (the application object
// when none is given). Work scheduled after the context is destroyed never runs.
class EventLoopScheduler final : public Scheduler {
public:
    explicit EventLoopScheduler(QObject* context = nullptr);
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    QObject* context_;
};

}  // namespace velto::app
