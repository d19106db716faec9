#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "veltokit/foundation/ParallelFor.hpp"

namespace velto {
namespace {

TEST(ParallelFor, RunsEveryPieceOnce) {
    for (const std::size_t count : {0u, 1u, 7u, 63u, 64u, 1000u, 10007u}) {
        std::vector<std::atomic<int>> runs(count);
        parallelFor(count, [&](std::size_t i) { runs[i].fetch_add(1); }, 16);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
    }
}

TEST(ParallelFor, SpreadsLargeJobsOverThreads) {
    if (availableCores() < 2) GTEST_SKIP() << "one core";
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallelFor(
        4096,
        [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        },
        16);
    EXPECT_GT(threads.size(), 1u);
}

TEST(ParallelFor, SmallJobsStayOnTheCallingThread) {
    std::set<std::thread::id> threads;
    parallelFor(63, [&](std::size_t) { threads.insert(std::this_thread::get_id()); }, 64);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Whatever the threads' timing, the error is that of the smallest failing index, and
// every index below it has run.
TEST(ParallelFor, RethrowsTheFirstFailureInIndexOrder) {
    for (int round = 0; round < 50; ++round) {
        const std::size_t count = 5000;
        const std::set<std::size_t> failing = {static_cast<std::size_t>(300 + round * 37), 2500, 2501, 4999};
        std::vector<std::atomic<int>> runs(count);
        try {
            parallelFor(
                count,
                [&](std::size_t i) {
                    runs[i].fetch_add(1);
                    if (failing.count(i)) throw std::runtime_error("piece " + std::to_string(i));
                },
                16);
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            const std::size_t first = *failing.begin();
            ASSERT_EQ(std::string(error.what()), "piece " + std::to_string(first));
            for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(ParallelFor, KeepsTheExceptionType) {
    struct Custom {
        int code;
    };
    try {
        parallelFor(1000, [](std::size_t i) {
            if (i == 10) throw Custom{42};
        });
        FAIL() << "no error";
    } catch (const Custom& custom) {
        EXPECT_EQ(custom.code, 42);
    }
}

}  // namespace
}  // namespace velto
