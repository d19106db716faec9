#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "veltokit/foundation/ParallelFor.hpp"

namespace velto {
namespace {

// Hands over 0 .. count-1, optionally with a pause now and then, as a folder walk would.
std::function<void(const std::function<void(std::size_t)>&)> numbers(std::size_t count, bool pause = false) {
    return [=](const std::function<void(std::size_t)>& add) {
        for (std::size_t i = 0; i < count; ++i) {
            if (pause && i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            add(i);
        }
    };
}

// Hands over 4096 numbers, then does not return before `mapped` is set (or a generous while
// has passed, and the test fails): the job stays open while helpers start.
void numbersThenWaitFor(const std::function<void(std::size_t)>& add, const std::atomic<bool>& mapped) {
    for (std::size_t i = 0; i < 4096; ++i) add(i);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(MapInParallel, MapsEveryItemOnceAndKeepsTheirOrder) {
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 1000u, 10007u}) {
        for (const bool pause : {false, true}) {
            std::vector<std::atomic<int>> runs(count);
            const std::vector<std::string> results = mapInParallel<std::size_t, std::string>(
                numbers(count, pause),
                [&](std::size_t& i) {
                    runs[i].fetch_add(1);
                    return std::to_string(i);
                },
                16);
            ASSERT_EQ(results.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
                ASSERT_EQ(results[i], std::to_string(i));
            }
        }
    }
}

TEST(MapInParallel, MapsOnOtherThreadsWhileItemsAreStillComing) {
    if (availableCores() < 2) GTEST_SKIP() << "one core";
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> producing{true};
    std::atomic<bool> mappedElsewhereWhileProducing{false};
    mapInParallel<std::size_t, int>(
        [&](const std::function<void(std::size_t)>& add) {
            numbersThenWaitFor(add, mappedElsewhereWhileProducing);
            producing = false;
        },
        [&](std::size_t&) {
            if (producing && std::this_thread::get_id() != caller) mappedElsewhereWhileProducing = true;
            return 0;
        },
        16);
    EXPECT_TRUE(mappedElsewhereWhileProducing);
}

TEST(MapInParallel, AJobOfOneBatchStaysOnTheCallingThread) {
    std::set<std::thread::id> threads;
    mapInParallel<std::size_t, int>(numbers(16), [&](std::size_t&) {
        threads.insert(std::this_thread::get_id());
        return 0;
    }, 16);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Whatever the threads' timing, the error is that of the smallest failing number, and
// every number below it has been mapped.
TEST(MapInParallel, RethrowsTheFirstFailureInItemOrder) {
    for (int round = 0; round < 50; ++round) {
        const std::size_t count = 5000;
        const std::set<std::size_t> failing = {static_cast<std::size_t>(300 + round * 37), 2500, 2501, 4999};
        std::vector<std::atomic<int>> runs(count);
        try {
            mapInParallel<std::size_t, int>(
                numbers(count, round % 2 == 1),
                [&](std::size_t& i) {
                    runs[i].fetch_add(1);
                    if (failing.count(i)) throw std::runtime_error("item " + std::to_string(i));
                    return 0;
                },
                16);
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            const std::size_t first = *failing.begin();
            ASSERT_EQ(std::string(error.what()), "item " + std::to_string(first));
            for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(MapInParallel, KeepsTheExceptionType) {
    struct Custom {
        int code;
    };
    try {
        mapInParallel<std::size_t, int>(numbers(1000), [](std::size_t& i) {
            if (i == 10) throw Custom{42};
            return 0;
        });
        FAIL() << "no error";
    } catch (const Custom& custom) {
        EXPECT_EQ(custom.code, 42);
    }
}

// A producer that fails stops the threads it started and passes its error on.
TEST(MapInParallel, PassesOnAFailureOfTheProducer) {
    std::atomic<int> mapped{0};
    EXPECT_THROW((mapInParallel<std::size_t, int>(
                     [](const std::function<void(std::size_t)>& add) {
                         for (std::size_t i = 0; i < 500; ++i) add(i);
                         throw std::length_error("walk");
                     },
                     [&](std::size_t&) { return mapped.fetch_add(1); }, 16)),
                 std::length_error);
    EXPECT_LE(mapped.load(), 500);
}

// What each thread runs in, as the application's allocator arena is.
thread_local std::uintptr_t threadContext = 0;

// Helpers take over the context of the thread that started the job before they map
// anything, each job its own starter's; without hooks they keep their own.
TEST(MapInParallel, HelpersTakeOverTheContextOfTheThreadThatStartedTheJob) {
    if (availableCores() < 2) GTEST_SKIP() << "one core";
    // The contexts the helpers mapped in. The producer waits until a helper has mapped
    // something.
    const auto helperContexts = [](std::uintptr_t starter) {
        threadContext = starter;
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::set<std::uintptr_t> contexts;
        std::atomic<bool> helped{false};
        mapInParallel<std::size_t, int>(
            [&](const std::function<void(std::size_t)>& add) { numbersThenWaitFor(add, helped); },
            [&](std::size_t&) {
                if (std::this_thread::get_id() == caller) return 0;
                const std::lock_guard lock(mutex);
                contexts.insert(threadContext);
                helped = true;
                return 0;
            });
        threadContext = 0;
        return contexts;
    };
    EXPECT_EQ(helperContexts(7), std::set<std::uintptr_t>{0});

    const HelperThreadHooks before = setHelperThreadHooks(
        {[]() -> std::uintptr_t { return threadContext; }, [](std::uintptr_t context) { threadContext = context; }});
    EXPECT_EQ(helperContexts(7), std::set<std::uintptr_t>{7});
    EXPECT_EQ(helperContexts(9), std::set<std::uintptr_t>{9});
    setHelperThreadHooks(before);
}

}  // namespace
}  // namespace velto
