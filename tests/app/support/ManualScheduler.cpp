/*
 * Keeps pending work in an unsorted vector; advance() repeatedly takes the earliest deadline, with
 * ties going to the lower scheduling number, runs it, and finally sets the clock to the target.
 */
#include "support/ManualScheduler.hpp"

#include <algorithm>

namespace velto::app::testing {

void ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
    // A negative delay is clamped to zero. The counter gives each item a unique order, so equal
    // deadlines run in the order they were scheduled.
    items_.push_back({now_ + std::max(delay, std::chrono::milliseconds(0)), nextOrder_++, std::move(work)});
}

void ManualScheduler::advance(std::chrono::milliseconds step) {
    const auto target = now_ + step;
    for (;;) {
        auto next = std::min_element(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        if (next == items_.end() || next->deadline > target) break;
        now_ = std::max(now_, next->deadline);
        // The work is moved out and erased before it runs. Anything it schedules is then appended
        // without disturbing `next`, and the next rescan can run it within this same advance.
        auto work = std::move(next->work);
        items_.erase(next);
        work();
    }
    now_ = target;
}

}  // namespace velto::app::testing
