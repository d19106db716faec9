#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velto {

// Token of one scheduled piece of work. Cancelling it before the work starts means the
// work never runs; cancelling later has no effect. Copies share the same work; a
// default-constructed token refers to nothing.
class WorkItem {
public:
    WorkItem() = default;

    void cancel() const noexcept {
        if (cancelled_) {
            cancelled_->store(true);
        }
    }
    bool isCancelled() const noexcept { return cancelled_ && cancelled_->load(); }
    explicit operator bool() const noexcept { return static_cast<bool>(cancelled_); }

private:
    friend class SerialQueue;
    explicit WorkItem(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Runs work one piece at a time, in order, on one thread of its own.
//
// Work given with async() runs in submission order; work given with asyncAfter() joins
// that order when its delay has passed. Both may be called from any thread, also from
// inside the queue's own work. Work must not throw: an exception escaping it ends the
// process, as on any other thread.
//
// Destruction waits for the piece that is running (unless it is destroyed from inside
// that piece) and drops everything still pending, delayed or not, without running it.
class SerialQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return label_; }

    WorkItem async(std::function<void()> work);
    WorkItem asyncAfter(Clock::duration delay, std::function<void()> work);

    // Whether the caller runs on this queue's thread.
    bool isCurrent() const noexcept;

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace velto
