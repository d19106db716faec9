/*
 * Exercises SerialQueue through its public calls: async and asyncAfter submit closures, the
 * returned WorkItem can withdraw one before it runs, and isCurrent tells whether the caller is on
 * the queue's thread. The drain helper queues a closure behind everything already submitted and
 * waits for it, so tests can read state the work wrote without extra locks. Promises and results
 * shared with closures are held through shared_ptr, so they stay valid for work that outlives a
 * timed-out wait or is dropped at destruction. Most waits are bounded by ten seconds, so a hang
 * fails instead of stalling.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "veltokit/foundation/SerialQueue.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until everything given to `queue` so far (not delayed) has run.
// Promises are shared with the work so that neither side can outlive them while
// set_value() is still returning.
void drain(SerialQueue& queue) {
    // Held jointly by the closure and this frame, so set_value() on the queue thread never touches
    // a destroyed promise if the wait below times out and drain returns.
    auto done = std::make_shared<std::promise<void>>();
    queue.async([done] { done->set_value(); });
    // A fatal assertion in a helper returns only from drain, so the caller keeps running after a
    // timeout, though the failure is still recorded.
    ASSERT_EQ(done->get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialQueue, RunsWorkInOrderOneAtATimeOnItsOwnThread) {
    SerialQueue queue("velto.test.queue");
    EXPECT_EQ(queue.label(), "velto.test.queue");
    // The test thread is not the queue's thread, so this is false outside submitted work.
    EXPECT_FALSE(queue.isCurrent());

    // A plain vector written only from the queue thread; reading it after drain() is sound because
    // the work finished before the promise was set.
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> allOnQueue{true};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // running counts closures currently inside their body, so a nonzero value before this
            // increment means two closures overlapped.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            if (!queue.isCurrent()) {
                allOnQueue = false;
            }
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    drain(queue);
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(allOnQueue);
}

TEST(SerialQueue, DelayedWorkWaitsAtLeastItsDelayAndRunsByDeadline) {
    SerialQueue queue("delay");
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    auto lateRan = std::make_shared<std::promise<Clock::time_point>>();
    auto scheduled = Clock::now();
    // Submitted in reverse deadline order (300ms, then 100ms, then immediate), so the expected
    // now, early, late proves the queue orders by deadline, not by submission.
    queue.asyncAfter(300ms, [&, lateRan] {
        note("late");
        lateRan->set_value(Clock::now());
    });
    queue.asyncAfter(100ms, [&] { note("early"); });
    queue.async([&] { note("now"); });

    auto future = lateRan->get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    // scheduled was taken before asyncAfter, so the measured time can only overstate the delay.
    EXPECT_GE(future.get() - scheduled, 300ms);
    std::lock_guard lock(mutex);
    // By the time late runs, now and early have already run on the same serial queue, so all three
    // entries are present; the lock pairs with note().
    EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(SerialQueue, CancelledWorkNeverRunsAndLateCancelIsHarmless) {
    SerialQueue queue("cancel");
    std::atomic<bool> delayedRan{false};
    std::atomic<bool> queuedRan{false};

    WorkItem delayed = queue.asyncAfter(50ms, [&] { delayedRan = true; });
    // Cancelled well before the 50ms deadline.
    delayed.cancel();
    EXPECT_TRUE(delayed.isCancelled());

    // An item waiting behind a busy queue can still be withdrawn.
    std::promise<void> release;
    auto gate = release.get_future().share();
    // This item blocks until release is set, so the next item is still waiting when cancel() is
    // called.
    queue.async([gate] { gate.wait(); });
    WorkItem queued = queue.async([&] { queuedRan = true; });
    queued.cancel();
    release.set_value();

    auto marker = std::make_shared<std::promise<void>>();
    // Its 200ms deadline falls after the 50ms one and it sits behind the gate, so by the time it
    // runs both cancelled items have had their turn.
    queue.asyncAfter(200ms, [marker] { marker->set_value(); });
    ASSERT_EQ(marker->get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(queuedRan);

    std::atomic<int> runs{0};
    WorkItem done = queue.async([&] { ++runs; });
    drain(queue);
    // The item has already run, so cancelling now changes nothing and runs stays 1.
    done.cancel();
    EXPECT_EQ(runs, 1);
    WorkItem().cancel();  // an empty token is fine
}

TEST(SerialQueue, WorkMayScheduleMoreWorkOnItsOwnQueue) {
    SerialQueue queue("nested");
    auto result = std::make_shared<std::promise<std::vector<int>>>();
    auto steps = std::make_shared<std::vector<int>>();
    // queue is captured by reference; the test waits on result before queue leaves scope.
    queue.async([&queue, result, steps] {
        steps->push_back(1);
        queue.asyncAfter(20ms, [result, steps] {
            steps->push_back(3);
            result->set_value(*steps);
        });
        // Submitted after the 20ms item but runs first because it has no delay; steps is touched
        // only on the queue thread, so it needs no lock.
        queue.async([steps] { steps->push_back(2); });
    });
    auto future = result->get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, DestructionWaitsForRunningWorkAndDropsThePending) {
    std::atomic<bool> firstFinished{false};
    std::atomic<bool> pendingRan{false};
    std::atomic<bool> delayedRan{false};
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    auto start = Clock::now();
    {
        SerialQueue queue("shutdown");
        auto started = std::make_shared<std::promise<void>>();
        // started is set before the sleep, so the block is left only once this item is running,
        // and the destructor must then wait out the 100ms.
        queue.async([&, started] {
            started->set_value();
            std::this_thread::sleep_for(100ms);
            firstFinished = true;
        });
        queue.async([&] { pendingRan = true; });
        // After the reset below, this closure holds the only reference to capture, so watch
        // expiring shows the dropped closure was destroyed.
        queue.asyncAfter(30s, [&, capture] { delayedRan = true; });
        capture.reset();
        started->get_future().wait();
    }
    EXPECT_TRUE(firstFinished);
    EXPECT_FALSE(pendingRan);
    EXPECT_FALSE(delayedRan);
    EXPECT_TRUE(watch.expired()) << "dropped work releases what it holds";
    EXPECT_LT(Clock::now() - start, 10s) << "destruction must not wait for delayed work";
}

TEST(SerialQueue, CanBeDestroyedFromInsideItsOwnWork) {
    // Created with new so that its own work can delete it from the queue's thread.
    auto* queue = new SerialQueue("self");
    auto destroyed = std::make_shared<std::promise<void>>();
    queue->async([queue, destroyed] {
        delete queue;
        // Reaching this line shows that delete returned while called from within the queue's own
        // work.
        destroyed->set_value();
    });
    EXPECT_EQ(destroyed->get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace velto
