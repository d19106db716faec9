#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/model/Scheduler.hpp"

namespace velto::app::testing {

// A clock that moves only when the test advances it: scheduled work runs inside advance(),
// in deadline order (equal deadlines in the order they were scheduled).
class ManualScheduler final : public Scheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Moves the clock forward by `step`, running everything that falls due on the way,
    // including work scheduled by that work.
    void advance(std::chrono::milliseconds step);
    // Runs what is due now (work scheduled with no delay).
    void runDue() { advance(std::chrono::milliseconds(0)); }

    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const { return items_.size(); }

private:
    struct Item {
        std::chrono::milliseconds deadline;
        std::uint64_t order;
        std::function<void()> work;
    };
    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<Item> items_;
};

}  // namespace velto::app::testing
