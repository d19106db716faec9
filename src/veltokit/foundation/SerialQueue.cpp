#include "veltokit/foundation/SerialQueue.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace velto {

// Shared by the queue object and its thread, so a queue destroyed from inside its own
// work can let the thread finish on its own.
struct SerialQueue::State {
    struct Job {
        std::function<void()> work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    struct Timed {
        SerialQueue::Clock::time_point due;
        std::uint64_t sequence;  // keeps equal deadlines in submission order
        Job job;
    };

    struct LaterFirst {
        bool operator()(const Timed& a, const Timed& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> ready;
    std::priority_queue<Timed, std::vector<Timed>, LaterFirst> timed;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) {
                return;
            }
            auto now = Clock::now();
            while (!timed.empty() && timed.top().due <= now) {
                // priority_queue::top is const; the job is moved out just before pop.
                ready.push_back(std::move(const_cast<Timed&>(timed.top()).job));
                timed.pop();
            }
            if (!ready.empty()) {
                Job job = std::move(ready.front());
                ready.pop_front();
                // Unlocked while the work runs and while its captures are destroyed: either
                // may call back into the queue.
                lock.unlock();
                if (!job.cancelled->load() && job.work) {
                    job.work();
                }
                job = {};
                lock.lock();
                continue;
            }
            if (timed.empty()) {
                wake.wait(lock);
            } else {
                // A copy: the heap may reallocate while the lock is released.
                const Clock::time_point due = timed.top().due;
                wake.wait_until(lock, due);
            }
        }
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    std::string threadName = label_.substr(0, 15);  // the kernel keeps 15 bytes
    std::lock_guard lock(state->mutex);
    state->thread = std::thread([state, threadName] {
        if (!threadName.empty()) {
            pthread_setname_np(pthread_self(), threadName.c_str());
        }
        state->run();
    });
    state->threadId = state->thread.get_id();
}

SerialQueue::~SerialQueue() {
    std::deque<State::Job> ready;
    decltype(State::timed) timed;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Pending work is destroyed outside the lock: its captures may own anything.
        ready.swap(state_->ready);
        timed.swap(state_->timed);
    }
    state_->wake.notify_all();
    if (std::this_thread::get_id() == state_->threadId) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

WorkItem SerialQueue::async(std::function<void()> work) {
    // Work may destroy the queue as soon as it is enqueued; use only the shared state.
    std::shared_ptr<State> state = state_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) {
            return WorkItem(cancelled);
        }
        state->ready.push_back({std::move(work), cancelled});
    }
    state->wake.notify_one();
    return WorkItem(cancelled);
}

WorkItem SerialQueue::asyncAfter(Clock::duration delay, std::function<void()> work) {
    // Work may destroy the queue as soon as it is enqueued; use only the shared state.
    std::shared_ptr<State> state = state_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) {
            return WorkItem(cancelled);
        }
        state->timed.push({Clock::now() + delay, state->nextSequence++, {std::move(work), cancelled}});
    }
    state->wake.notify_one();
    return WorkItem(cancelled);
}

bool SerialQueue::isCurrent() const noexcept { return std::this_thread::get_id() == state_->threadId; }

}  // namespace velto
