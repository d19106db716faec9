#pragma once

// Independent pieces of work spread over the processor's cores, with the outcome of
// doing them one after another: the caller sees the results in order and the error of
// the first failing piece, never a race between threads.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velto {

// The cores this process may run on (at least 1).
std::size_t availableCores();

// What a job's helper threads take over from the thread that started the job, before they
// map anything: `capture` runs on that thread, `adopt` on each helper with what it returned.
// The application keeps what a job allocates with what the thread that asked for it allocates
// (its allocator arena). Unset, helpers take over nothing. Returns the hooks it replaces.
struct HelperThreadHooks {
    std::uintptr_t (*capture)() = nullptr;
    void (*adopt)(std::uintptr_t) = nullptr;
};
HelperThreadHooks setHelperThreadHooks(HelperThreadHooks hooks);
HelperThreadHooks helperThreadHooks();

namespace detail {

inline constexpr std::size_t noItem = std::numeric_limits<std::size_t>::max();

template <class Item, class Result>
struct MapBatch {
    std::size_t first = 0;  // the number of its first item
    std::vector<Item> items;
    std::vector<Result> results;
    std::exception_ptr error;
    std::size_t failed = noItem;
};

}  // namespace detail

// Calls produce(add) on the calling thread. The items it hands to `add` are numbered
// in order and mapped by `work` on up to availableCores() threads while `produce` is
// still running (a walk of folders, say, overlaps with reading what it found); the
// calling thread joins the work once `produce` returns. Returns the results in item
// order. When items throw, rethrows the exception of the smallest failing number,
// after every smaller one has been mapped; larger ones may have been mapped or not.
// Items are handed over `batchSize` at a time, and a job of one batch or less runs on
// the calling thread alone, so small jobs start no thread.
template <class Item, class Result>
std::vector<Result> mapInParallel(const std::function<void(const std::function<void(Item)>&)>& produce,
                                  const std::function<Result(Item&)>& work, std::size_t batchSize = 16) {
    constexpr std::size_t none = detail::noItem;
    using Batch = detail::MapBatch<Item, Result>;

    batchSize = std::max<std::size_t>(1, batchSize);
    std::vector<std::unique_ptr<Batch>> batches;  // every batch, in item order
    std::deque<Batch*> pending;
    std::mutex mutex;
    std::condition_variable ready;
    bool finished = false;
    std::atomic<std::size_t> firstFailure{none};

    auto map = [&](Batch& batch) {
        batch.results.reserve(batch.items.size());
        for (std::size_t k = 0; k < batch.items.size(); ++k) {
            const std::size_t number = batch.first + k;
            // Only smaller numbers can change which failure is the first.
            if (number >= firstFailure.load(std::memory_order_relaxed)) return;
            try {
                batch.results.push_back(work(batch.items[k]));
            } catch (...) {
                batch.error = std::current_exception();
                batch.failed = number;
                std::size_t known = firstFailure.load();
                while (number < known && !firstFailure.compare_exchange_weak(known, number)) {
                }
                return;
            }
        }
    };
    auto serve = [&] {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !pending.empty() || finished; });
                if (pending.empty()) return;
                batch = pending.front();
                pending.pop_front();
            }
            map(*batch);
        }
    };

    // One core stays with `produce`; it joins the others when done.
    const std::size_t helpers = availableCores() - 1;
    const HelperThreadHooks hooks = helperThreadHooks();
    std::uintptr_t context = 0;
    bool captured = false;
    std::vector<std::thread> threads;
    auto stopThreads = [&] {
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        ready.notify_all();
        for (std::thread& thread : threads) thread.join();
    };

    auto current = std::make_unique<Batch>();
    std::size_t count = 0;
    auto handOver = [&] {
        Batch* batch = current.get();
        {
            const std::lock_guard lock(mutex);
            batches.push_back(std::move(current));
            pending.push_back(batch);
        }
        ready.notify_one();
        if (threads.size() < helpers) {
            if (!captured && hooks.capture) context = hooks.capture();
            captured = true;
            try {
                threads.emplace_back([&serve, adopt = hooks.adopt, context] {
                    if (adopt) adopt(context);
                    serve();
                });
            } catch (...) {
                // Fewer threads than hoped for: the ones running and this one do the rest.
            }
        }
        current = std::make_unique<Batch>();
        current->first = count;
    };

    try {
        produce([&](Item item) {
            // A full batch is handed over only when another item follows it, so that a job
            // of exactly one batch stays on this thread too.
            if (current->items.size() == batchSize) handOver();
            current->items.push_back(std::move(item));
            ++count;
        });
        if (!current->items.empty()) {
            if (batches.empty()) {
                map(*current);  // a small job: no thread
                batches.push_back(std::move(current));
            } else {
                handOver();
            }
        }
    } catch (...) {
        stopThreads();
        throw;
    }
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    ready.notify_all();
    serve();
    for (std::thread& thread : threads) thread.join();

    const std::size_t failed = firstFailure.load();
    std::vector<Result> results;
    if (failed != none) {
        for (const auto& batch : batches) {
            if (batch->failed == failed) std::rethrow_exception(batch->error);
        }
    }
    results.reserve(count);
    for (const auto& batch : batches) {
        for (Result& result : batch->results) results.push_back(std::move(result));
    }
    return results;
}

}  // namespace velto
