#include "veltokit/foundation/ParallelFor.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

namespace velto {

std::size_t availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t minimumPerThread) {
    const std::size_t threads =
        std::min(availableCores(), std::max<std::size_t>(1, count / std::max<std::size_t>(1, minimumPerThread)));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }

    // Pieces are handed out in ascending order, a few at a time. A piece at or after the
    // first failure known so far is skipped: only smaller indices can change which
    // failure is the first.
    constexpr std::size_t chunk = 8;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{none};
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::size_t> errorIndex(threads, none);

    auto run = [&](std::size_t self) {
        for (;;) {
            const std::size_t begin = next.fetch_add(chunk);
            if (begin >= count) return;
            const std::size_t end = std::min(count, begin + chunk);
            for (std::size_t i = begin; i < end; ++i) {
                if (i >= firstFailure.load(std::memory_order_relaxed)) return;
                try {
                    work(i);
                } catch (...) {
                    // Pieces of one thread run in ascending order: its first error is its smallest.
                    errors[self] = std::current_exception();
                    errorIndex[self] = i;
                    std::size_t known = firstFailure.load();
                    while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
                    }
                    return;
                }
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run, t);
    } catch (...) {
        // Fewer threads than hoped for: the ones running and this one do the rest.
    }
    run(0);
    for (std::thread& thread : pool) thread.join();

    const std::size_t failed = firstFailure.load();
    if (failed == none) return;
    for (std::size_t t = 0; t < threads; ++t) {
        if (errorIndex[t] == failed) std::rethrow_exception(errors[t]);
    }
}

}  // namespace velto
